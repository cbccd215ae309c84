/*
 * Finds FUSE mounts left behind by processes that have exited and detaches them.
 * RemoveOrphanedFuseMounts reads /proc/self/mountinfo through FuseMountsOf, which keeps only
 * "fuse" and "fuse.*" types and marks a mount as ours when its super-options hold user_id equal to
 * the effective user id. A mount qualifies only if its path is the prefix followed by nothing but
 * a decimal pid that ProcessGone finds absent. Unmount then detaches it lazily and the folder is
 * removed. IsFuseMount answers for one folder through statfs.
 */
#include "platform/FuseMounts.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so the helper inherits this process's environment.
extern char** environ;

namespace platform {
namespace {

// A mount table's path, whose blanks and other special characters stand as octal escapes ("\040").
std::string Unescaped(const std::string& field)
{
    std::string path;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            // Each of the three characters after the backslash counts as one octal digit, so
            // "\040" gives (0<<6)|(4<<3)|0 = 32, a blank.
            path += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

struct FuseMount
{
    std::string path;
    bool ours = false;
};

std::vector<FuseMount> FuseMountsOf(std::istream& table)
{
    std::vector<FuseMount> mounts;
    // Comparing against the effective uid leaves other users' FUSE mounts unmarked.
    std::string expectedOwner = "user_id=" + std::to_string(geteuid());
    for (std::string line; std::getline(table, line);) {
        // "id parent major:minor root point options [optional...] - type source super-options"
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // The number of optional fields varies, so type, source and super-options are read after
        // the " - " separator rather than by position.
        size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        if (type != "fuse" && type.rfind("fuse.", 0) != 0)
            continue;
        bool ours = false;
        std::istringstream list(options);
        // Once any comma-separated option matches, ours stays true; a line with no super-options
        // leaves it false.
        for (std::string option; std::getline(list, option, ',');)
            ours = ours || option == expectedOwner;
        mounts.push_back({Unescaped(point), ours});
    }
    return mounts;
}

bool ProcessGone(std::string_view digits)
{
    int pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Signal 0 only probes. ESRCH means no such process, while EPERM counts as alive. Trailing
    // characters, "0" or overflow give false, so "4711" can qualify but "4711a" cannot.
    return ec == std::errc() && end == digits.data() + digits.size() && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}

void Unmount(const std::string& path)
{
    // As root the kernel detaches the mount directly, and MNT_DETACH lets this proceed while files
    // are still open. Other users go through the fusermount3 helper, with -u to unmount and -z to
    // do it lazily.
    if (geteuid() == 0) {
        umount2(path.c_str(), MNT_DETACH);
        return;
    }
    std::string program = "fusermount3";
    std::string lazy = "-uz";
    std::string target = path;
    // posix_spawnp takes non-const char pointers, so writable copies of each argument are used.
    char* argv[] = {program.data(), lazy.data(), target.data(), nullptr};
    pid_t pid = -1;
    // Blocking until the helper exits lets the rmdir that follows run after the unmount; the exit
    // status is ignored.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) == 0)
        waitpid(pid, nullptr, 0);
}

} // namespace

bool IsFuseMount(const std::string& folder)
{
    constexpr long kFuseMagic = 0x65735546;
    struct statfs fs {};
    return statfs(folder.c_str(), &fs) == 0 && fs.f_type == kFuseMagic;
}

void RemoveOrphanedFuseMounts(const std::string& prefix)
{
    std::ifstream table("/proc/self/mountinfo");
    for (const FuseMount& mount : FuseMountsOf(table)) {
        // With prefix "/run/x-", the path "/run/x-4711" leaves "4711" to check. A path equal to
        // the prefix, or one not starting with it, is skipped.
        if (!mount.ours || mount.path.size() <= prefix.size() || mount.path.compare(0, prefix.size(), prefix) != 0 ||
            !ProcessGone(std::string_view(mount.path).substr(prefix.size())))
            continue;
        Unmount(mount.path);
        // rmdir removes the folder only when it is empty, and its failure is ignored.
        rmdir(mount.path.c_str());
    }
}

} // namespace platform
