#pragma once

#include <memory>

namespace platform {

// Sends keystrokes to whichever window has the keyboard focus, as if the user typed them.
class KeyTyper
{
public:
    // The display's typer; without a display its keys go nowhere.
    static std::unique_ptr<KeyTyper> Create();
    virtual ~KeyTyper() = default;

    // One character, key down then up, whatever the keyboard layout has on its keys.
    virtual void TypeCharacter(char32_t character) = 0;
    // The key a control character 8..31 stands for (8 Backspace, 9 Tab, 13 Enter, 27 Escape, ...), down
    // then up; one without a key is not sent.
    virtual void PressControlKey(char16_t character) = 0;
};

} // namespace platform
