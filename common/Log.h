#pragma once

#include <string>

// Diagnostics of the libraries that do not use Qt: a warning for a failure that nothing else tells of, a
// debug line for what happens. The programs route them to their Qt logging categories, "orvanta." and
// the area; without a route nothing is written. No message may hold a password.
enum class LogLevel
{
    Debug,
    Warning,
};

using LogRoute = void (*)(const char* area, LogLevel level, const std::string& message);

// Where the messages of this copy of the library go (each shared library has its own copy).
void SetLogRoute(LogRoute route);

void LogWarning(const char* area, const std::string& message);
void LogDebug(const char* area, const std::string& message);
