/*
 * Lists the folders shown as local drives. These are the cloud disk folder under home, the home
 * folder, and each mount point lying directly inside a removable-media folder. Home comes from
 * HOME and falls back to the password database. Mount points are read from /proc/self/mounts with
 * octal escapes decoded. Each media drive is labelled with the last component of its path.
 */
#include "platform/LocalDrives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0')
        return home;
    const passwd* entry = getpwuid(getuid());
    // An empty result makes IsFolder fail on stat of "", so the Home drive is left out.
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string UserName()
{
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// /proc/self/mounts writes blanks and a few other characters as three octal digits after a "\".
std::string Unescaped(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape is decoded only when three octal digits follow. "\040" is parsed by stoi in
        // base 8 as 32, a blank, while "\09" or "\ab" is copied as written. This check also keeps
        // stoi from throwing.
        bool escape = field[i] == '\\' && i + 3 < field.size() &&
                      std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; });
        if (escape) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The mount point lies directly in one of the folders where removable media are mounted.
bool IsMediaMount(const std::string& mountPoint, const std::vector<std::string>& mediaFolders)
{
    size_t slash = mountPoint.rfind('/');
    // Paths with no slash, and paths ending in one such as "/mnt/", are rejected. For
    // "/media/u/USB" the parent is "/media/u".
    if (slash == std::string::npos || slash + 1 >= mountPoint.size())
        return false;
    std::string parent = mountPoint.substr(0, slash);
    for (const std::string& folder : mediaFolders) {
        // Only an exact parent match counts, so "/media/u/USB/part" is not listed. A mount at
        // "/media/u" itself matches through "/media".
        if (parent == folder)
            return true;
    }
    return false;
}

} // namespace

std::string CloudDiskFolder()
{
    return HomeFolder() + "/OrvantaDisk";
}

std::vector<LocalDrive> LocalDrives()
{
    std::vector<LocalDrive> drives;
    if (IsFolder(CloudDiskFolder()))
        drives.push_back({"X:\\", CloudDiskFolder()});
    std::string home = HomeFolder();
    if (IsFolder(home))
        drives.push_back({"Home", home});

    std::string user = UserName();
    // If the user name is empty, the first two entries end in "/", and no parent taken before the
    // last slash ever equals them.
    const std::vector<std::string> mediaFolders = {"/run/media/" + user, "/media/" + user, "/media", "/mnt"};
    std::ifstream mounts("/proc/self/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        if (!(fields >> device >> mountPoint))
            continue;
        mountPoint = Unescaped(mountPoint);
        // Skipping home keeps a home folder mounted under, say, /mnt from being listed twice.
        if (!IsMediaMount(mountPoint, mediaFolders) || mountPoint == home)
            continue;
        // For example, "/run/media/u/STICK" is labelled "STICK".
        drives.push_back({mountPoint.substr(mountPoint.rfind('/') + 1), mountPoint});
    }
    return drives;
}

} // namespace platform
