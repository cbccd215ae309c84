/*
 * Finds the program's own folder, or a test override, and picks the folder the program writes to
 * and the settings file a new user's config starts from; a mutex guards the override for readers
 * and writers on any thread.
 */
#include "HostFolder.h"

#include "platform/ProgramFile.h"
#include "platform/UserFolders.h"

#include <filesystem>
#include <mutex>

namespace {
std::mutex g_mutex;
std::string g_override;
} // namespace

std::string ModuleDirectory()
{
    {
        std::scoped_lock guard(g_mutex);
        // An empty override means none, so setting "" restores the program's own path.
        if (!g_override.empty()) return g_override;
    }
    std::string path = platform::RunningProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/opt/orvanta/bin/app" gives "/opt/orvanta/bin", "/app" gives "/", and a path with no slash
    // gives ".".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

void SetModuleDirectoryForTesting(const std::string& folder)
{
    std::scoped_lock guard(g_mutex);
    g_override = folder;
}

std::string ChooseStateDirectory(const std::string& hostFolder, bool hostWritable,
                                 const std::string& userData)
{
    if (hostWritable) return hostFolder;
    return userData.empty() ? std::string() : userData + "/orvanta";
}

std::string StateDirectory()
{
    std::string host = ModuleDirectory();
    std::string state =
        ChooseStateDirectory(host, platform::CanWriteFolder(host), platform::UserDataFolder());
    if (state.empty() || !platform::MakeFolders(state))
        return host; // nowhere else to go: writes fail there and say so
    return state;
}

std::string PresetSettingsPath(const std::string& hostFolder, const std::string& stateFolder,
                               const std::string& siteSettings)
{
    // The error_code overloads keep a missing or unreadable file from throwing; such a file then
    // counts as absent.
    std::error_code ec;
    if (stateFolder == hostFolder) return {};
    if (std::filesystem::is_regular_file(hostFolder + "/config.xml", ec)) return hostFolder + "/config.xml";
    if (std::filesystem::is_regular_file(siteSettings, ec)) return siteSettings;
    return {};
}
