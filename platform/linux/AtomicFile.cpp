/*
 * Replaces a file's contents by writing a uniquely named temporary file beside it, syncing that
 * file, and renaming it over the target. Readers therefore see either the whole old file or the
 * whole new one. The folder is then synced so that the rename itself lasts.
 * RemoveReplacementLeftovers deletes temporaries a crash left behind, matched by the mark and the
 * exact length of the random part, and only when they are regular files owned by this user.
 */
#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Temporary files are named so that the leftovers of a crash can be told from anything else.
constexpr std::string_view kTemporaryMark = ".orvtmp-";
// This is the count of X's that mkostemp replaces, and RemoveReplacementLeftovers matches names on
// the same length.
constexpr size_t kRandomPart = 6;

bool WriteAll(int fd, std::string_view contents)
{
    while (!contents.empty()) {
        ssize_t n = write(fd, contents.data(), contents.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin for ever.
        if (n <= 0)
            return false;
        contents.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void SyncFolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // For example, "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt" gives ".".
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

} // namespace

bool ReplaceFileContents(const std::string& path, std::string_view contents)
{
    std::string temporary = path + std::string(kTemporaryMark) + std::string(kRandomPart, 'X');
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp makes 0600: keep the old file's permissions, or give a new one the usual 0644.
    struct stat old {};
    fchmod(fd, stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
    bool written = WriteAll(fd, contents) && fsync(fd) == 0;
    // The close result is checked as well, since a failed close can report a lost write, and the
    // close happens even after a failed write so the descriptor is not left open.
    written = close(fd) == 0 && written;
    // On any failure the temporary file is unlinked, and the target is never touched.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolderOf(path);
    return true;
}

void RemoveReplacementLeftovers(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + std::string(kTemporaryMark);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() != prefix.size() + kRandomPart || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string leftover = folder + "/" + std::string(name);
        struct stat st {};
        if (lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid())
            unlink(leftover.c_str());
    }
    closedir(dir);
}

} // namespace platform
