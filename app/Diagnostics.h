#pragma once

#include <QLoggingCategory>

// The program's logging categories ("orvanta." and the area). Debug lines are off unless
// QT_LOGGING_RULES turns them on.
Q_DECLARE_LOGGING_CATEGORY(lcCommands)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcStartup)

namespace Diagnostics {

// Sends the messages of the Qt-free libraries (the program's own and the session helper library's) to
// the categories of their areas.
void RouteLibraryMessages();

} // namespace Diagnostics
