#pragma once

#include "SessionObserver.h"

#include <QImage>
#include <QRect>

#include <mutex>

struct rdp_context;
struct rdp_freerdp;

// The remote desktop's picture and the pointer's shape. The library draws into its own surface (on the
// session thread, or on its drawing thread for the graphics pipeline); what changed is copied into an
// image that the window's thread reads.
class SessionDisplay
{
public:
    explicit SessionDisplay(SessionObserver& observer) : m_observer(observer) {}

    // Once connected: the drawing surface, and the library's painting and pointer calls to this.
    bool Attach(rdp_context* context);
    void Detach(rdp_freerdp* instance);

    // The picture. The callable gets the image (under the picture's lock) and must not keep it.
    template <typename Use>
    void ReadPicture(Use use) const
    {
        std::scoped_lock guard(m_pictureLock);
        use(m_picture);
    }
    // The area changed since the last call, and the size of the remote desktop.
    QRect TakeChanges(QSize& desktopSize);

private:
    friend struct DisplayCallbacks;

    void Resize(int width, int height);
    void CopyChanges(rdp_context* context);

    SessionObserver& m_observer;
    // Guards the picture and what changed; the only lock here, never held while telling the observer.
    mutable std::mutex m_pictureLock;
    QImage m_picture;
    QRect m_changes;
    bool m_changeTold = false;
};
