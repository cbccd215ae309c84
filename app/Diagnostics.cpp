/*
 * Sends log messages from the Qt-free libraries into Qt's logging categories. Each message carries
 * an area name, a fixed table maps that name to a category, and the message is written only when
 * its level is enabled there.
 */
#include "Diagnostics.h"

#include "OrvExtern.h"
#include "common/Log.h"

#include <cstring>

Q_LOGGING_CATEGORY(lcCommands, "orvanta.commands", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "orvanta.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStartup, "orvanta.app", QtWarningMsg)

namespace {

Q_LOGGING_CATEGORY(lcControl, "orvanta.control", QtWarningMsg)
Q_LOGGING_CATEGORY(lcTransfer, "orvanta.transfer", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLibrary, "orvanta.library", QtWarningMsg)

const QLoggingCategory& CategoryOf(const char* area)
{
    struct Row
    {
        const char* area;
        const QLoggingCategory& (*category)();
    };
    static const Row kAreas[] = {{"control", lcControl}, {"transfer", lcTransfer}, {"library", lcLibrary},
                                 {"settings", lcSettings}, {"commands", lcCommands}};
    for (const Row& row : kAreas) {
        if (std::strcmp(row.area, area) == 0)
            return row.category();
    }
    // An area missing from the table is logged under the commands category.
    return lcCommands();
}

void Route(const char* area, LogLevel level, const std::string& message)
{
    const QLoggingCategory& category = CategoryOf(area);
    // Only warnings and debug lines pass and any other level writes nothing; the message goes in
    // as a %s argument so that percent signs in it are not read as format directives.
    if (level == LogLevel::Warning && category.isWarningEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).warning("%s", message.c_str());
    else if (level == LogLevel::Debug && category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug("%s", message.c_str());
}

} // namespace

namespace Diagnostics {

void RouteLibraryMessages()
{
    SetLogRoute(Route);
    OrvExtern::SetLogRoute(Route);
}

} // namespace Diagnostics
