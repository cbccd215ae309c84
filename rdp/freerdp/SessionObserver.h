#pragma once

#include "RemoteClipboardSource.h"
#include "RemoteWindowState.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

// What a session tells its control, on the session's threads (the session thread, or the library's
// drawing thread for the picture). Each call must return quickly: the receiver passes it on to its own
// thread.
class SessionObserver
{
public:
    virtual ~SessionObserver() = default;
    virtual void SessionConnected() = 0;
    // The last call; the thread ends after it.
    virtual void SessionEnded(int reason) = 0;
    // Parts of the picture changed (see SessionDisplay::TakeChanges); told once until they are taken.
    virtual void PictureChanged() = 0;
    // The server's clipboard holds something new: the local clipboard reads it from `source` on paste.
    virtual void RemoteClipboardOffered(std::shared_ptr<RemoteClipboardSource> source) = 0;
    // The server pastes: the local clipboard's `kind` is wanted, answered with
    // FreeRdpSession::AnswerLocalClipboard(request, ...).
    virtual void LocalClipboardWanted(uint64_t request, ClipboardKind kind) = 0;
    // The pointer's picture (a null image hides the pointer; `arrow` asks for the usual arrow).
    virtual void PointerChanged(const QImage& image, int hotX, int hotY, bool arrow) = 0;
    // Remote programs (remote-application mode): the server's answer to a start, and its windows.
    virtual void RemoteProgramResult(const std::u16string& program, int result) = 0;
    virtual void RemoteWindowChanged(const RemoteWindowState& window) = 0;
    virtual void RemoteWindowDeleted(uint32_t id) = 0;
    virtual void RemoteWindowIcon(uint32_t id, const QImage& icon) = 0;
    // The server shows a desktop of no remote program, a log-on or password screen (true), or its
    // programs again (false).
    virtual void RemoteDesktopShown(bool shown) = 0;
    // The server asks to move or size a window with the pointer (its own caption was grabbed).
    virtual void RemoteWindowMoveSize(uint32_t id, bool start, int type, int x, int y) = 0;
};
