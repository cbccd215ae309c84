#include "ProgramPictures.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>

#include <mutex>

// Resources of a static library are registered by hand, once.
static void RegisterPictures()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(pictures); });
}

namespace ProgramPictures {

QByteArray LoadingAnimation()
{
    RegisterPictures();
    QFile file(QStringLiteral(":/pictures/loading.gif"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QIcon ApplicationIcon()
{
    QIcon icon;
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

} // namespace ProgramPictures
