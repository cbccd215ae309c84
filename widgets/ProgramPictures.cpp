/*
 * Reads the loading GIF from the compiled-in resources and draws the program's other pictures with
 * QPainter. Only LoadingAnimation needs the resources, so only it registers them first. The other
 * pictures are drawn afresh on every call.
 */
#include "ProgramPictures.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

#include <mutex>

// Resources of a static library are registered by hand, once.
static void RegisterPictures()
{
    static std::once_flag once;
    // call_once registers the resources on the first call only, even when several threads call at
    // the same moment.
    std::call_once(once, [] { Q_INIT_RESOURCE(pictures); });
}

namespace ProgramPictures {

QByteArray LoadingAnimation()
{
    RegisterPictures();
    QFile file(QStringLiteral(":/pictures/loading.gif"));
    // An unopenable resource gives an empty array; CPictureEx::Load then finds no frames and
    // returns false.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QIcon ApplicationIcon()
{
    QIcon icon;
    // One pixmap per size lets QIcon choose the closest size rather than scale a single image. At
    // 32 px, the corner radius is 6.4 and the ring pen is 3.84 px wide.
    for (int size : {16, 32, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(kProgramColour);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.2, size * 0.2);
        painter.setPen(QPen(Qt::white, size * 0.12));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(size * 0.22, size * 0.22, size * 0.56, size * 0.56));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QImage MiniWindowShape()
{
    // RGB32 has no alpha, so outside is marked by white. With the centre at 23.5, pixel (0, 23)
    // lies inside (552.5 ≤ 576), while corner pixel (0, 0) lies outside (1104.5).
    QImage shape(48, 48, QImage::Format_RGB32);
    shape.fill(Qt::white);
    // Whole pixels whose centres lie in the circle, so the outline is the same on every side.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if ((x - 23.5) * (x - 23.5) + (y - 23.5) * (y - 23.5) <= 24.0 * 24.0)
                shape.setPixel(x, y, kProgramColour.rgb());
    return shape;
}

QPixmap MiniWindowIcon(bool vpnConnected)
{
    QPixmap icon(48, 48);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kProgramColour);
    painter.drawEllipse(QRectF(0, 0, 48, 48));
    painter.setPen(QPen(Qt::white, 5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(12, 12, 22, 22));
    // The badge: a check mark when connected, a bar when not.
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(vpnConnected ? kVpnConnectedColour : kVpnNotConnectedColour);
    // The white outline separates the badge from the ring and circle beneath it. The badge reaches
    // 43 on both axes, inside the 48-pixel image.
    painter.drawEllipse(QPointF(35, 35), 8, 8);
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (vpnConnected)
        painter.drawPolyline(QPolygonF({QPointF(31, 35), QPointF(34, 38), QPointF(39, 32)}));
    else
        painter.drawLine(QPointF(31, 35), QPointF(39, 35));
    return icon;
}

} // namespace ProgramPictures
