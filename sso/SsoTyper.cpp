#include "SsoTyper.h"

#include <mutex>

#include "SsoText.h"

namespace {

constexpr int kTickMs = 50;

} // namespace

SsoTyper::SsoTyper(std::mutex& windowLock, std::unique_ptr<platform::KeyTyper> keys, QObject* parent)
    : QObject(parent), m_windowLock(windowLock), m_keys(std::move(keys))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SsoTyper::OnTick);
}

void SsoTyper::TypeText(const std::string& value)
{
    if (value.empty()) return;
    std::u16string text = SsoText::EntryText(value);
    {
        std::scoped_lock guard(m_windowLock);
        m_pending += text;
    }
    m_timer.start(kTickMs);
}

bool SsoTyper::TypePendingText()
{
    std::scoped_lock guard(m_windowLock);
    if (m_pending.empty()) return true;
    for (const SsoText::KeyStroke& stroke : SsoText::TakeTick(m_pending)) {
        if (stroke.control)
            m_keys->PressControlKey(static_cast<char16_t>(stroke.character));
        else
            m_keys->TypeCharacter(stroke.character);
    }
    return m_pending.empty();
}

void SsoTyper::OnTick()
{
    if (TypePendingText()) {
        m_timer.stop();
        emit Finished();
    }
}
