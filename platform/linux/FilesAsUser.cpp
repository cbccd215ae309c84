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
#include <sys/socket.h>
#include <sys/stat.h>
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
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat status{};
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
        _exit(1);
    fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK);
    _exit(SendDescriptor(channel, file) ? 0 : 1);
}

} // namespace

Descriptor CreateFileAs(const UserIdentity& user, const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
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
    return file;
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
