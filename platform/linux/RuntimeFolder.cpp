#include "platform/linux/RuntimeFolder.h"

#include "platform/UserFolders.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool IsPrivateFolder(const std::string& folder)
{
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string UserRuntimeFolder(std::string* why)
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat xdgStat {};
    if (xdg != nullptr && *xdg == '/' && stat(xdg, &xdgStat) == 0 && S_ISDIR(xdgStat.st_mode))
        return xdg;
    // Anyone may make this name first: it is used only when it is ours alone.
    std::string shared = "/tmp/orvanta-" + std::to_string(geteuid());
    mkdir(shared.c_str(), 0700);
    if (IsPrivateFolder(shared))
        return shared;
    std::string state = UserStateFolder();
    if (!state.empty()) {
        std::string own = state + "/orvanta";
        MakeFolders(own);
        struct stat st {};
        // The user's own folder, made wider by hand, is made private again.
        if (lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
            chmod(own.c_str(), 0700);
        if (IsPrivateFolder(own))
            return own;
    }
    if (why != nullptr)
        *why = "no private runtime folder: XDG_RUNTIME_DIR is not set, " + shared +
               " is not a private folder of this user's, and " + (state.empty() ? "there is no home folder" : state + "/orvanta cannot be made");
    return {};
}

} // namespace platform
