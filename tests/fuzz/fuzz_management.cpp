// What the engine (or whatever holds its management channel) sends, cut into reads of any size, to a
// dialogue that goes on from each pause as soon as it asks.
#include "vpn/ManagementDialogue.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::function<void()> paused;
    size_t commands = 0;
    ManagementDialogue dialogue({
        [&](const std::string& bytes) {
            if (bytes.empty() || bytes.back() != '\n')
                std::abort(); // every command is one whole line
            ++commands;
        },
        [](int state) {
            if (state < ManagementDialogue::Stopped || state > ManagementDialogue::Reconnecting)
                std::abort();
        },
        [&](int, std::function<void()> resume) { paused = std::move(resume); },
    });
    dialogue.Begin("mgmt-secret", "vpn.example.com", "ann", "pass \"word\\");
    // The first byte is the size of each read (0: all at once).
    size_t piece = data[0] == 0 ? size : data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t left = size - 1;
    while (left > 0) {
        size_t n = piece < left ? piece : left;
        dialogue.Receive(text, n);
        text += n;
        left -= n;
        while (paused) {
            auto resume = std::move(paused);
            paused = nullptr;
            resume();
        }
    }
    // At most the password's answer and three commands per line the input could hold.
    if (commands > 1 + 3 * (size / 2 + 1))
        std::abort();
    return 0;
}
