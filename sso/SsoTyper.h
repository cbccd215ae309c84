#pragma once

#include "platform/KeyTyper.h"

#include <QObject>
#include <QTimer>
#include <mutex>

#include <memory>
#include <string>

// Types single-sign-on texts into the window that has the focus: each tick of a 50 ms timer types the
// characters up to and including the next control character (Tab, Enter, ...), so that a log-on form
// can move its focus before the next characters arrive. A text queued while another is typed follows it.
// The pending text is kept under the window lock.
class SsoTyper : public QObject
{
    Q_OBJECT
public:
    SsoTyper(std::mutex& windowLock, std::unique_ptr<platform::KeyTyper> keys, QObject* parent = nullptr);

    // Queues the text of an entry value (Base64 of UTF-8) and (re)starts the ticks.
    void TypeText(const std::string& value);
    // One tick; true when nothing is left to type.
    bool TypePendingText();
    bool Typing() const { return m_timer.isActive(); }

signals:
    // The last pending character has been typed.
    void Finished();

private:
    void OnTick();

    std::mutex& m_windowLock;
    std::unique_ptr<platform::KeyTyper> m_keys;
    std::u16string m_pending;
    QTimer m_timer; // 1026
};
