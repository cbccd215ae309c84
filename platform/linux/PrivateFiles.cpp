/*
 * Keeps files in a private subfolder of the user's runtime folder. WritePrivateFile creates the
 * folder with mode 0700 if needed, checks that it is a real folder owned by this user with no
 * group or other permission bits, replaces any file of that name with a new 0600 file, and returns
 * its path. It returns an empty string on any failure. RemoveOrphanedPrivateFiles deletes files
 * whose names embed the pid of a process that no longer exists.
 */
#include "platform/PrivateFiles.h"

#include "platform/linux/RuntimeFolder.h"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string RuntimeFilePath(const std::string& name)
{
    std::string folder = UserRuntimeFolder();
    // With no runtime folder the result is empty. The later opendir, mkdir and lstat calls on it
    // then fail, so nothing is read or written.
    return folder.empty() ? std::string() : folder + "/" + name;
}

namespace {

std::string PrivateFolder()
{
    return RuntimeFilePath("orvanta-private");
}

// The process id in `name` = prefix + digits + suffix, or 0.
int ProcessIdIn(std::string_view name, std::string_view prefix, std::string_view suffix)
{
    // The name must be longer than prefix and suffix together so that at least one digit remains.
    // With "s-" and ".sock", "s-42.sock" gives 42 and "s-4x.sock" gives 0.
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
        return 0;
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    int pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return ec == std::errc() && end == digits.data() + digits.size() ? pid : 0;
}

} // namespace

void RemoveOrphanedPrivateFiles(const std::string& prefix, const std::string& suffix)
{
    std::string folder = PrivateFolder();
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        int pid = ProcessIdIn(entry->d_name, prefix, suffix);
        // Only ESRCH counts as gone, so a process of another user (EPERM) keeps its file. "." and
        // ".." yield 0 and are skipped.
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
            unlink((folder + "/" + entry->d_name).c_str());
    }
    closedir(dir);
}

std::string WritePrivateFile(const std::string& name, const std::string& contents)
{
    std::string folder = PrivateFolder();
    mkdir(folder.c_str(), 0700);
    struct stat st {};
    // lstat rather than stat makes a symlink in place of the folder fail the check.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    std::string path = folder + "/" + name;
    // The old file is removed so that O_EXCL can create a new one. O_EXCL together with O_NOFOLLOW
    // refuses anything still at the path.
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {};
    bool written = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
    // close runs even after a short write, and a failed close also counts as failure and removes
    // the file.
    written = close(fd) == 0 && written;
    if (!written) {
        unlink(path.c_str());
        return {};
    }
    return path;
}

void RemoveFile(const std::string& path)
{
    if (!path.empty())
        unlink(path.c_str());
}

bool ClaimPrivateFolder(const std::string& folder)
{
    // mkdir's result is ignored: an existing folder is fine, and IsPrivateFolder decides the
    // outcome.
    mkdir(folder.c_str(), 0700);
    return IsPrivateFolder(folder);
}

} // namespace platform
