#pragma once

#include "FramelessMover.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QTimer>

class MiniButton;

// The mini window that stands in for the main window while that one is put away: a 48 x 48 icon on top
// of every window, slightly transparent, showing whether the SSL VPN is connected. The pointer over it
// unfolds a panel with the "SSO" button; a double click brings the main window (its parent) back, a
// right click asks for the tray menu. It can be dragged by any point.
class OrvMiniDlg : public QDialog
{
    Q_OBJECT
public:
    explicit OrvMiniDlg(QWidget* parent = nullptr);

    // 0 shows the connected icon, any other value the not-connected one (the choice at start).
    void SetIconChoice(int choice);
    int IconChoice() const { return m_iconChoice; }

    bool IsUnfolded() const { return m_unfolded; }
    const QRegion& Shape() const { return m_shape; }
    MiniButton* SsoButton() const { return m_ssoButton; }

    // The pixels of `bitmap` that are not white (alpha aside), row by row as runs of whole pixels; an
    // image that cannot be read gives nothing.
    static QRegion ShapeFromBitmap(const QImage& bitmap);

signals:
    void SsoRequested();
    // The right button went up over the window: the tray menu belongs at the cursor.
    void TrayMenuRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void PlaceSsoButton();
    void ApplyShape(const QRegion& shape);
    void Fold();
    void Unfold();
    void CheckPointer();
    void RestoreMainWindow();

    QRegion m_shape;
    MiniButton* m_ssoButton = nullptr;
    QPixmap m_icons[2]; // connected, not connected
    int m_iconChoice = 1;
    bool m_unfolded = false;
    QTimer m_foldTimer{this}; // "foldTimer": checks every 200 ms whether the pointer has left
    FramelessMover m_mover;
};
