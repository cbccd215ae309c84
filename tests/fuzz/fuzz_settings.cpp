// The config.xml reader: any bytes of at most 1024, and a written file must read back the same, whatever
// its values hold.
#include "app/SettingsFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > SettingsFile::kMaxFileSize)
        return 0;
    Settings settings;
    SettingsFile::Read(std::string_view(reinterpret_cast<const char*>(data), size), settings);
    std::string written = SettingsFile::Write(settings);
    Settings reread;
    SettingsFile::Read(written, reread);
    if (!(reread == settings))
        std::abort();
    return 0;
}
