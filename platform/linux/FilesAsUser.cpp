#include "platform/FilesAsUser.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <fstream>
#include <linux/magic.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// In the forked child: becomes the user and opens the file. Only system calls from here on.
[[noreturn]] void OpenAsUserAndSend(const UserIdentity& user, const std::vector<gid_t>& groups,
                                    const std::string& path, int channel)
{
    // The raw calls change this (single-threaded) child only, and fail rather than half-succeed.
    if (syscall(SYS_setgroups, groups.size(), groups.data()) != 0 ||
        syscall(SYS_setresgid, user.group, user.group, user.group) != 0 ||
        syscall(SYS_setresuid, user.user, user.user, user.user) != 0)
        _exit(1);
    // Not blocking: a named pipe in the log's place is refused at once instead of waiting for a reader.
    // Not emptied yet: that waits until the file system is known to keep files.
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat status{};
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
        _exit(1);
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    _exit(SendDescriptor(channel, file) ? 0 : 1);
}

// The kernel's own file systems, whose files are switches and windows into the system rather than
// stored data, by the names the mount table gives them.
bool IsKernelFileSystem(const std::string& type)
{
    static const char* const kTypes[] = {"proc", "sysfs", "devtmpfs", "devpts", "debugfs", "tracefs", "securityfs",
                                         "cgroup", "cgroup2", "bpf", "configfs", "pstore", "efivarfs", "selinuxfs",
                                         "smackfs", "binfmt_misc", "fusectl", "mqueue", "hugetlbfs", "nsfs",
                                         "autofs", "rpc_pipefs", "nfsd"};
    for (const char* kernel : kTypes)
        if (type == kernel) return true;
    return false;
}

// The type of the file system the open file lies on, from the mount table (the device numbers name the
// mount); empty when it is not found.
std::string FileSystemTypeOf(int file)
{
    struct stat status{};
    if (fstat(file, &status) != 0)
        return {};
    const std::string device = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    std::ifstream table("/proc/self/mountinfo");
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue"
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        if (!(fields >> id >> parent >> numbers) || numbers != device)
            continue;
        size_t separator = line.find(" - ");
        if (separator == std::string::npos)
            continue;
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return {};
}

// Why the open file is no place for a log, or empty.
std::string WhyNotStoredFile(int file)
{
    struct statfs system{};
    if (fstatfs(file, &system) != 0)
        return "its file system cannot be examined";
    // The two that matter most are told by their magic numbers as well, should the table fail.
    if (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC)
        return "it lies on a file system of the kernel";
    std::string type = FileSystemTypeOf(file);
    if (type.empty())
        return "its file system is not in the mount table";
    if (IsKernelFileSystem(type))
        return "it lies on the kernel's file system " + type;
    return {};
}

} // namespace

Descriptor CreateFileAs(const UserIdentity& user, const std::string& path, std::string* why)
{
    auto refuse = [why](const std::string& reason) {
        if (why != nullptr) *why = reason;
        return Descriptor{};
    };
    if (path.empty() || path.find('\0') != std::string::npos)
        return refuse("no path");
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0)
        return {};
    Descriptor ours(channel[0]);
    Descriptor theirs(channel[1]);
    // Made before the fork: the child of a process with threads makes only system calls.
    const std::vector<gid_t> groups(user.groups.begin(), user.groups.end());
    pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0)
        OpenAsUserAndSend(user, groups, path, theirs.get());
    theirs.reset();
    // The child opens one local file, or ends (which closes its end); it has a generous while before
    // it counts as stuck.
    Descriptor file = ReceiveDescriptor(ours.get(), 10000);
    if (!file.valid())
        kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!file.valid())
        return refuse("the user may not write it, or it is no regular file");
    std::string notStored = WhyNotStoredFile(file.get());
    if (!notStored.empty())
        return refuse(notStored);
    if (ftruncate(file.get(), 0) != 0)
        return refuse("it cannot be emptied");
    return file;
}

std::optional<std::string> UserNameOf(uint32_t user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    return std::string(found->pw_name);
}

void MakeAdministratorsFolder(const std::string& path)
{
    mkdir(path.c_str(), 0755);
}

std::string ResolvedPath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string text = resolved;
    free(resolved);
    return text;
}

std::string WhyNotAdministratorsOnly(const std::string& path)
{
    std::string current = ResolvedPath(path);
    if (current.empty())
        return path + " does not exist";
    bool first = true;
    for (;;) {
        struct stat status{};
        if (lstat(current.c_str(), &status) != 0)
            return current + " cannot be examined";
        if (status.st_uid != 0)
            return current + " does not belong to the administrator";
        bool othersWrite = (status.st_mode & S_IWOTH) != 0 || ((status.st_mode & S_IWGRP) != 0 && status.st_gid != 0);
        bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
        if (othersWrite && (first || !sticky))
            return current + " may be changed by other users";
        if (current == "/")
            return {};
        size_t slash = current.rfind('/');
        current = slash == 0 ? "/" : current.substr(0, slash);
        first = false;
    }
}

} // namespace platform
