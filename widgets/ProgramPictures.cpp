#include "ProgramPictures.h"

#include <QFile>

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

} // namespace ProgramPictures
