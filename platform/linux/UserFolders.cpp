#include "platform/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace platform {

bool CanWriteFolder(const std::string& folder)
{
    return !folder.empty() && access(folder.c_str(), W_OK | X_OK) == 0;
}

namespace {

// $`variable` when it is an absolute path, else `underHome` below the user's home folder (from $HOME,
// or from the user database when $HOME is unset); empty when there is no home at all.
std::string XdgFolder(const char* variable, const char* underHome)
{
    const char* chosen = std::getenv(variable);
    if (chosen != nullptr && chosen[0] == '/') return chosen;
    const char* home = std::getenv("HOME");
    std::string folder = home != nullptr ? home : "";
    if (folder.empty()) {
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
            folder = entry->pw_dir;
    }
    return folder.empty() ? std::string() : folder + underHome;
}

} // namespace

std::string UserDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string UserStateFolder()
{
    return XdgFolder("XDG_STATE_HOME", "/.local/state");
}

bool MakeFolders(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path(folder);
    if (fs::is_directory(path, ec)) return true;
    if (path.has_parent_path() && path.parent_path() != path && !MakeFolders(path.parent_path().string()))
        return false;
    fs::create_directory(path, ec);
    if (!ec) fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
    return fs::is_directory(path, ec);
}

bool CopyFileIfMissing(const std::string& from, const std::string& to)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(to, ec)) return true;
    fs::copy_file(from, to, fs::copy_options::skip_existing, ec);
    return fs::exists(to, ec);
}

} // namespace platform
