#pragma once

#include "WindowFrame.h"

#include <QObject>
#include <QPoint>

#include <functional>

class QMouseEvent;
class QWidget;

// Moves and resizes a window that has no frame of its own. The window says what lies under the pointer
// (caption, border or inside); a press on a border resizes it (by the window manager), a press on the
// caption and a drag of a few pixels moves it (the window follows the pointer).
class FramelessMover : public QObject
{
    Q_OBJECT
public:
    using HitTest = std::function<WindowFrame::HitArea(QPoint cursor)>;

    // Follows `window`'s mouse events (and those its children pass on) from now on.
    FramelessMover(QWidget& window, HitTest hitTest);

    // What a window with the main window's frame at `geometry` has under `cursor` (screen coordinates).
    static WindowFrame::HitArea MainFrameHit(const QRect& geometry, QPoint cursor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool OnPress(QMouseEvent* event);
    bool OnMove(QMouseEvent* event);
    void StartMove(QPoint cursor);

    QWidget& m_window;
    HitTest m_hitTest;
    bool m_pressed = false;   // a press on the caption that may become a move
    bool m_following = false; // the window follows the pointer itself
    QPoint m_pressPoint;      // where the press was, screen coordinates
    QPoint m_grabOffset;      // from the window's corner to the pointer
};
