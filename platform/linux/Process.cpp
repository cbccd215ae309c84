/*
 * Starts programs with posix_spawnp and represents each child by a pidfd, a descriptor that polls
 * readable when the process ends. Waiting, signalling, duplicating and closing all act on that
 * descriptor, and ReapIfEnded collects exit statuses through waitid on it. Closing the handle of a
 * child that still runs hands the descriptor to the ProcessReaper singleton, which reaps the child
 * later so that it is not left as a zombie. A separate path signals a process whose id is recorded
 * in a pid file, after checking that its command line holds a marker.
 */
#include "platform/Process.h"

#include "platform/linux/ProcessReaper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef P_PIDFD
// waitid's id type for a pidfd, defined here when the system headers lack it.
#define P_PIDFD 3
#endif

extern char** environ;

namespace platform {
namespace {

// Returns a new pidfd for `pid`, or -1 with errno set when the kernel refuses.
int PidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// True when the process has ended; reaps it if it was still a zombie.
bool ReapIfEnded(ProcessHandle process)
{
    siginfo_t info{};
    // WNOHANG makes this a check, not a wait: while the child still runs, si_pid keeps the 0 of
    // the zeroed info.
    if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(process), &info, WEXITED | WNOHANG) != 0)
        return errno == ECHILD; // reaped already (by another handle) or not our child
    return info.si_pid != 0;
}

} // namespace

// With default options, arguments[0] is both the program that is run and the child's argv[0].
ProcessHandle StartProcess(const std::vector<std::string>& arguments)
{
    return StartProcess(arguments, StartOptions{});
}

ProcessHandle StartProcess(const std::vector<std::string>& arguments, const StartOptions& options)
{
    // Fails without spawning when there is no argument list or no program name to run.
    if (arguments.empty() || (arguments[0].empty() && options.program.empty()))
        return kNoProcess;
    // options.program chooses the file to run, while arguments[0] stays the name that the child
    // sees as argv[0].
    const std::string& program = options.program.empty() ? arguments[0] : options.program;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.standardInput >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.standardInput, 0);
    if (options.standardOutput >= 0) {
        // One descriptor serves as both standard output and standard error.
        posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 1);
        posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 2);
    }
    if (options.passedDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.passedDescriptor, 3);
    // File actions run in order, so the dup2 calls above take effect first; everything from 3 (or
    // from 4 when descriptor 3 is passed) is then closed, leaving the child only what was set up
    // here.
    posix_spawn_file_actions_addclosefrom_np(&actions, options.passedDescriptor >= 0 ? 4 : 3);
    if (options.discardOutput) {
        // This comes after standardOutput, so discarding wins: /dev/null is opened on 1 and then
        // copied to 2.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, handled;
    sigemptyset(&none);
    sigemptyset(&handled);
    sigaddset(&handled, SIGPIPE);
    sigaddset(&handled, SIGINT);
    sigaddset(&handled, SIGTERM);
    // The child starts with no blocked signals and default handling of SIGPIPE, SIGINT and
    // SIGTERM, whatever the parent blocks or ignores, since both would otherwise carry over
    // through exec.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &handled);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> environment;
    // An added entry replaces an inherited one of the same name.
    auto replaced = [&options](const char* entry) {
        for (const std::string& added : options.addedEnvironment) {
            size_t nameEnd = added.find('=');
            if (std::strncmp(entry, added.c_str(), nameEnd + 1) == 0)
                return true;
        }
        return false;
    };
    // Inherited entries are copied only when adding to the parent's environment; with
    // ownEnvironment the child gets exactly options.environment.
    if (!options.ownEnvironment && !options.addedEnvironment.empty())
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (!replaced(*entry))
                environment.push_back(*entry);
    for (const std::string& entry : options.ownEnvironment ? options.environment : options.addedEnvironment)
        environment.push_back(const_cast<char*>(entry.c_str()));
    environment.push_back(nullptr);
    // With neither own nor added entries, the parent's environ is passed on unchanged.
    bool ownList = options.ownEnvironment || !options.addedEnvironment.empty();

    pid_t pid = -1;
    // rc is an error number, not -1 with errno; on failure no child exists.
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(),
                          ownList ? environment.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return kNoProcess;
    // Not reaped yet, so the id still names our child even if it has ended already.
    int pidfd = PidfdOpen(pid);
    // Without a pidfd the child could not be tracked, so it is killed and reaped at once.
    if (pidfd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return kNoProcess;
    }
    fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    return pidfd;
}

// True when the process ended within timeoutMs (a negative value waits without limit); it is
// reaped, but the handle stays open until CloseProcessHandle.
bool WaitForProcess(ProcessHandle process, int timeoutMs)
{
    if (process < 0)
        return false;
    pollfd p{process, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR && timeoutMs < 0);
    if (n <= 0)
        return false;
    // Reaping now keeps a zombie from lingering until the handle is closed.
    ReapIfEnded(process);
    return true;
}

int ExitDescriptor(ProcessHandle process)
{
    return process; // a pidfd polls readable when its process ends
}

void TerminateProcess(ProcessHandle process)
{
    if (process >= 0)
        syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
}

void AskProcessToExit(ProcessHandle process)
{
    if (process >= 0)
        syscall(SYS_pidfd_send_signal, process, SIGTERM, nullptr, 0);
}

bool AskRecordedProcessToExit(const std::string& pidFile, const std::string& marker)
{
    std::ifstream file(pidFile);
    int pid = 0;
    // Ids of 1 or less are refused, so neither init nor a process group (0 or negative ids for
    // kill) is ever signalled.
    if (!(file >> pid) || pid <= 1)
        return false;
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    // The kernel gives the arguments separated by NUL bytes; a process that has ended leaves the
    // text empty, so a non-empty marker cannot match it.
    std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (text.find(marker) == std::string::npos)
        return false;
    return kill(pid, SIGTERM) == 0;
}

ProcessHandle DuplicateProcessHandle(ProcessHandle process)
{
    if (process < 0)
        return kNoProcess;
    // The copy gets the lowest free number from 3 up, is close-on-exec, refers to the same
    // process, and must itself go through CloseProcessHandle.
    return fcntl(process, F_DUPFD_CLOEXEC, 3);
}

void CloseProcessHandle(ProcessHandle process)
{
    if (process < 0)
        return;
    // An ended child is reaped here and its handle closed; for a running one the reaper thread
    // owns the descriptor from now on.
    if (ReapIfEnded(process))
        close(process);
    else
        ProcessReaper::Instance().Adopt(process);
}

int ProcessIdOf(ProcessHandle process)
{
    // The kernel's fdinfo for a pidfd carries a "Pid:" line; -1 comes back when it cannot be read.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(process));
    std::string key;
    while (info >> key) {
        if (key == "Pid:") {
            int pid = -1;
            info >> pid;
            return pid;
        }
    }
    return -1;
}

} // namespace platform
