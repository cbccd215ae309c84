/*
 * Keeps the process's settings in step with config.xml in the state directory. Loading first seeds
 * a missing user file from a site preset. Saving logs a failed write. The portal address changes
 * only after a trial copy of the settings passes the file's fit test, and the change is made under
 * the lock its readers take.
 */
#include "OrvantaHandler.h"

#include "SettingsFile.h"
#include "common/HostFolder.h"
#include "common/Log.h"
#include "common/TextCodec.h"
#include "platform/UserFolders.h"

std::string OrvantaHandler::SettingsPath()
{
    return StateDirectory() + "/config.xml";
}

void OrvantaHandler::LoadSettings()
{
    // A user's first settings start from the site's, when the program is installed for many users.
    std::string preset = PresetSettingsPath(ModuleDirectory(), StateDirectory());
    if (!preset.empty()) platform::CopyFileIfMissing(preset, SettingsPath());
    SettingsFile::Load(SettingsPath(), m_settings);
}

void OrvantaHandler::SaveSettings()
{
    // The portal is not told; the administrator can read why.
    if (!SettingsFile::Save(SettingsPath(), m_settings))
        LogWarning("settings", "config.xml could not be written at " + SettingsPath());
}

bool OrvantaHandler::SetLoginAddress(const std::u16string& address)
{
    // The test runs on a copy, so a rejected address leaves both m_settings and the file
    // untouched.
    Settings changed = m_settings;
    changed.NetLink = address;
    if (!SettingsFile::Fits(changed)) return false;
    {
        // The lock is held only while the address is stored; the save that follows runs outside
        // it.
        std::scoped_lock guard(m_addressLock);
        m_settings.NetLink = address;
    }
    SaveSettings();
    return true;
}

std::string OrvantaHandler::ReadLoginAddressUtf8() const
{
    std::scoped_lock guard(m_addressLock);
    return TextCodec::Utf16ToUtf8(m_settings.NetLink);
}

std::string OrvantaHandler::InitialPageUrl() const
{
    // An empty address, including one never set, selects the failure page.
    return ReadLoginAddressUtf8().empty() ? "kepnar://client/failed.html" : "kepnar://client/Splash.html";
}
