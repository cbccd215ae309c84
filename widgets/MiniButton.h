#pragma once

#include <QAbstractButton>
#include <QRegion>

// The mini window's "SSO" button: a rounded button that leaves out whatever the mini window's icon
// covers, its text right-aligned and moved by a pixel while it is pressed.
class MiniButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MiniButton(QWidget* parent = nullptr);

    // Gives the button its outline: its rounded rectangle at `origin` in the owner, less the owner's
    // `ownerShape` (both in the owner's coordinates).
    void SetShape(const QRegion& ownerShape, QPoint origin);

    // The outline SetShape gives a button of `size` at `origin`, in the button's coordinates.
    static QRegion ShapeFor(QSize size, QPoint origin, const QRegion& ownerShape);

    // A rectangle with corners rounded by ellipses of `ellipse` x `ellipse` pixels, as whole pixels.
    static QRegion RoundedRegion(const QRect& rect, int ellipse);

protected:
    void paintEvent(QPaintEvent* event) override;
};
