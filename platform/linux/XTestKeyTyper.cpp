#include "platform/KeyTyper.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <list>
#include <map>
#include <vector>

namespace platform {
namespace {

// The keys that the control characters 8..31 stand for; 0 where there is none.
KeySym ControlKeySym(char16_t c)
{
    switch (c) {
    case 8:
        return XK_BackSpace;
    case 9:
        return XK_Tab;
    case 12:
        return XK_Clear;
    case 13:
        return XK_Return;
    case 16:
        return XK_Shift_L;
    case 17:
        return XK_Control_L;
    case 18:
        return XK_Alt_L;
    case 19:
        return XK_Pause;
    case 20:
        return XK_Caps_Lock;
    case 21:
        return XK_Hangul;
    case 23:
        return XK_Hangul_Jeonja;
    case 25:
        return XK_Kanji;
    case 27:
        return XK_Escape;
    case 28:
        return XK_Henkan;
    case 29:
        return XK_Muhenkan;
    case 31:
        return XK_Mode_switch;
    default:
        return 0;
    }
}

// The key symbol of a character: Latin-1 characters have their own, every other one the Unicode range.
KeySym CharacterKeySym(char32_t c)
{
    return (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff) ? static_cast<KeySym>(c) : 0x01000000 | c;
}

// Types through XTest. A character is put on a key code the keyboard does not use, both of its levels,
// so neither the layout nor a held Shift or Caps Lock changes it. The spare codes are used in turn and
// a character keeps its code while it can: a code is mapped again only when all have been used, long
// after the program that receives the keys has read the previous mapping.
class XTestKeyTyper : public KeyTyper
{
public:
    XTestKeyTyper() : m_display(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (m_display == nullptr || !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            Close();
            return;
        }
        FindSpareCodes();
    }
    ~XTestKeyTyper() override
    {
        // The spare codes go back to having nothing on them.
        if (m_display != nullptr)
            for (const auto& entry : m_codeOf) {
                KeySym none[2] = {NoSymbol, NoSymbol};
                XChangeKeyboardMapping(m_display, entry.second, 2, none, 1);
            }
        Close();
    }

    void TypeCharacter(char32_t character) override
    {
        if (m_display == nullptr) return;
        if (KeyCode code = SpareCodeFor(CharacterKeySym(character))) Press(code);
    }

    void PressControlKey(char16_t character) override
    {
        KeySym sym = ControlKeySym(character);
        if (m_display == nullptr || sym == 0) return;
        KeyCode code = XKeysymToKeycode(m_display, sym);
        if (code == 0) code = SpareCodeFor(sym);
        if (code != 0) Press(code);
    }

private:
    void Close()
    {
        if (m_display != nullptr) XCloseDisplay(m_display);
        m_display = nullptr;
    }

    void FindSpareCodes()
    {
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(m_display, &first, &last);
        KeySym* map = XGetKeyboardMapping(m_display, static_cast<KeyCode>(first), last - first + 1, &perCode);
        if (map == nullptr) return;
        for (int code = first; code <= last; ++code) {
            const KeySym* syms = map + (code - first) * perCode;
            if (std::all_of(syms, syms + perCode, [](KeySym s) { return s == NoSymbol; }))
                m_spare.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
    }

    KeyCode SpareCodeFor(KeySym sym)
    {
        auto known = m_codeOf.find(sym);
        if (known != m_codeOf.end()) {
            m_recent.remove(sym);
            m_recent.push_back(sym);
            return known->second;
        }
        if (m_spare.empty() && m_recent.empty()) return 0;
        KeyCode code;
        if (!m_spare.empty()) {
            code = m_spare.back();
            m_spare.pop_back();
        } else {
            // The code whose character was typed longest ago takes the new one.
            KeySym oldest = m_recent.front();
            m_recent.pop_front();
            code = m_codeOf[oldest];
            m_codeOf.erase(oldest);
        }
        KeySym syms[2] = {sym, sym};
        XChangeKeyboardMapping(m_display, code, 2, syms, 1);
        XSync(m_display, False);
        m_codeOf[sym] = code;
        m_recent.push_back(sym);
        return code;
    }

    void Press(KeyCode code)
    {
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XSync(m_display, False);
    }

    Display* m_display;
    std::vector<KeyCode> m_spare;
    std::map<KeySym, KeyCode> m_codeOf;
    std::list<KeySym> m_recent;
};

} // namespace

std::unique_ptr<KeyTyper> KeyTyper::Create()
{
    return std::make_unique<XTestKeyTyper>();
}

} // namespace platform
