// Draws the program's icon for the package: orv_render_icon FOLDER SIZE... writes
// FOLDER/SIZExSIZE/apps/orvanta.png for each size, laid out as the hicolor icon theme is.
#include "widgets/ProgramPictures.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: orv_render_icon FOLDER SIZE...\n");
        return 2;
    }
    const QIcon icon = ProgramPictures::ApplicationIcon();
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        bool number = false;
        const int size = arguments[i].toInt(&number);
        if (!number || size <= 0 || size > 1024) {
            std::fprintf(stderr, "orv_render_icon: not a size: %s\n", qPrintable(arguments[i]));
            return 2;
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[1]).arg(size);
        const QString file = folder + QStringLiteral("/orvanta.png");
        if (!QDir().mkpath(folder) || !icon.pixmap(size, size).save(file, "PNG")) {
            std::fprintf(stderr, "orv_render_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
