/*
 * Forwards each message to the current route, held in an atomic pointer; with none set, the
 * message is dropped.
 */
#include "Log.h"

#include <atomic>

namespace {
std::atomic<LogRoute> g_route{nullptr};
} // namespace

void SetLogRoute(LogRoute route)
{
    g_route = route;
}

void LogWarning(const char* area, const std::string& message)
{
    // The route is loaded once, so a concurrent SetLogRoute cannot clear it between the test and
    // the call.
    if (LogRoute route = g_route)
        route(area, LogLevel::Warning, message);
}

void LogDebug(const char* area, const std::string& message)
{
    if (LogRoute route = g_route)
        route(area, LogLevel::Debug, message);
}
