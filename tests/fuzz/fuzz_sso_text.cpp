// A single-sign-on entry's value from the portal: its Base64, its text, and the ticks it is typed in.
#include "sso/SsoText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string value(reinterpret_cast<const char*>(data), size);
    std::string restored = SsoText::RestorePlusSigns(value);
    if (restored.size() != value.size())
        std::abort();
    std::string bytes = SsoText::DecodeBase64(restored);
    if (bytes.size() > restored.size() / 4 * 3)
        std::abort(); // four characters give at most three bytes
    std::u16string pending = SsoText::EntryText(restored);
    // Every tick takes something, and the ticks take the whole text.
    size_t ticks = 0;
    const size_t length = pending.size();
    while (!pending.empty()) {
        size_t before = pending.size();
        std::vector<SsoText::KeyStroke> tick = SsoText::TakeTick(pending);
        if (tick.empty() || pending.size() >= before)
            std::abort();
        for (size_t i = 0; i + 1 < tick.size(); ++i) {
            if (tick[i].control)
                std::abort(); // a control key ends its tick
        }
        if (++ticks > length)
            std::abort();
    }
    return 0;
}
