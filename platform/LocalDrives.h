#pragma once

#include <string>
#include <vector>

namespace platform {

// A local folder that a remote session may see as a drive, under the name it shows there.
struct LocalDrive
{
    std::string name;
    std::string path;
};

// The folder the share-disk script mounts the portal's network disk on; it stands for the drive "X:\"
// of other systems.
std::string CloudDiskFolder();

// The user's drives: the cloud disk as "X:\" when it exists, the home folder, and every file system
// mounted where the desktop mounts removable media (/run/media/USER, /media/USER, /media, /mnt), each
// named after its folder.
std::vector<LocalDrive> LocalDrives();

} // namespace platform
