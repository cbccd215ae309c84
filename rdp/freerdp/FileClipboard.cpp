/*
 * Hands out the process's one file-clipboard context of the client library. Take claims a
 * process-wide flag and, once per process, removes dead FUSE mounts left by this user's earlier
 * clients. It then makes the mount folder private, and only after that creates the library's
 * context; each failure gives the flag back. The destructor frees the context and clears the flag,
 * so a later session can take it.
 */
#include "FileClipboard.h"

#include "platform/FuseMounts.h"
#include "platform/PrivateFiles.h"
#include "rdp/RdpLog.h"

#include <freerdp/client/client_cliprdr_file.h>
#include <winpr/path.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

// True while a FileClipboard exists or a Take is under way. exchange makes the claim a single step
// across sessions' threads.
std::atomic<bool> g_taken{false};

// The folder the library mounts in: the temp folder's "com.freerdp.client.cliprdr.<process id>".
std::string LibraryMountFolder()
{
    std::string name = "com.freerdp.client.cliprdr." + std::to_string(getpid());
    // The library's string is released with free. A null result gives an empty folder, which Take
    // refuses.
    char* path = GetKnownSubPath(KNOWN_PATH_TEMP, name.c_str());
    std::string folder = path != nullptr ? path : "";
    std::free(path);
    return folder;
}

} // namespace

std::unique_ptr<FileClipboard> FileClipboard::Take(void* owner)
{
    if (g_taken.exchange(true))
        return nullptr;
    std::string folder = LibraryMountFolder();
    // Mounts of this user's clients that were killed answer every access with an error; they go first.
    static std::once_flag swept;
    std::call_once(swept, [&] {
        // Cuts off the trailing process id, so ".../com.freerdp.client.cliprdr.1234" becomes the
        // prefix every process's folder shares. An empty folder gives npos and sweeps nothing.
        size_t digits = folder.find_last_not_of("0123456789");
        if (digits != std::string::npos)
            platform::RemoveOrphanedFuseMounts(folder.substr(0, digits + 1));
    });
    if (folder.empty() || !platform::ClaimPrivateFolder(folder)) {
        qCWarning(lcRdp) << "copied files do not travel: the folder" << folder.c_str()
                         << "is not a private folder of this user's";
        // The claim is given back on each failure, so a later Take can try again.
        g_taken = false;
        return nullptr;
    }
    CliprdrFileContext* context = cliprdr_file_context_new(owner);
    if (context == nullptr) {
        qCWarning(lcRdp) << "copied files do not travel: the library's file clipboard could not be set up";
        g_taken = false;
        return nullptr;
    }
    return std::unique_ptr<FileClipboard>(new FileClipboard(context, folder));
}

FileClipboard::~FileClipboard()
{
    cliprdr_file_context_free(m_context); // unmounts, and removes the folder
    g_taken = false;
}

bool FileClipboard::Mounted() const
{
    return platform::IsFuseMount(m_folder);
}
