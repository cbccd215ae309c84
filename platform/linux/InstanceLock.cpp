/*
 * Lets only one instance per name run by taking a non-blocking exclusive flock on "<name>.lock" in
 * the user's runtime folder. Acquire returns an Attempt in one of three forms: why is set when the
 * folder or file is unavailable, heldByAnother is set when another open file holds the lock, or
 * lock is set and owns the descriptor. Destroying the lock closes the descriptor and so releases
 * the flock.
 */
#include "platform/InstanceLock.h"

#include "platform/linux/RuntimeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

// An exclusive flock on a file in the user's runtime folder; the kernel drops it when the process ends.
class FileInstanceLock : public InstanceLock
{
public:
    explicit FileInstanceLock(int fd) : m_fd(fd) {}
    ~FileInstanceLock() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }

private:
    int m_fd;
};

} // namespace

InstanceLock::Attempt InstanceLock::Acquire(const std::string& name)
{
    Attempt attempt;
    std::string folder = UserRuntimeFolder(&attempt.why);
    if (folder.empty())
        return attempt;
    std::string path = folder + "/" + name + ".lock";
    // O_NOFOLLOW refuses a symlink at the path. O_CLOEXEC keeps executed children from inheriting
    // the descriptor, and with it the lock.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        attempt.why = "the lock file " + path + " cannot be opened: " + std::strerror(errno);
        return attempt;
    }
    // LOCK_NB makes a held lock fail at once instead of waiting. Any flock failure is reported as
    // heldByAnother.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        attempt.heldByAnother = true;
        return attempt;
    }
    attempt.lock = std::make_unique<FileInstanceLock>(fd);
    return attempt;
}

} // namespace platform
