#pragma once

#include <string>

// The host folder: the folder of the running program file, without a trailing "/". The helper programs,
// the scripts and the VPN engine lie below it.
std::string ModuleDirectory();

// The state folder: where the program keeps what it writes (config.xml, Data/, cache/, the VPN engine's
// config/ and log/). The host folder when this user may write it (a build tree, a portable copy), else
// the user's own "orvanta" folder in the user's data folder, made when missing.
std::string StateDirectory();

// The choice behind StateDirectory(): the host folder when writable, else `userData` + "/orvanta"; empty
// when neither can be had.
std::string ChooseStateDirectory(const std::string& hostFolder, bool hostWritable,
                                 const std::string& userData);

// The settings a user's first config.xml starts from, when the state folder is not the host folder: an
// administrator's config.xml in the host folder, else `siteSettings` (/etc/orvanta/config.xml); empty
// when there is none or the state folder is the host folder.
std::string PresetSettingsPath(const std::string& hostFolder, const std::string& stateFolder,
                               const std::string& siteSettings = "/etc/orvanta/config.xml");

// Tests point the program at a folder of their own.
void SetModuleDirectoryForTesting(const std::string& folder);
