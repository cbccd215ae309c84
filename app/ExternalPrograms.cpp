/*
 * Builds the argument lists and command lines for the programs the window starts, and starts them
 * through the platform process call. The builders quote each value, SplitCommandLine turns a line
 * back into arguments, and RunHidden hands those to StartProcess and closes the handle at once
 * without waiting.
 */
#include "ExternalPrograms.h"

#include "Diagnostics.h"
#include "common/CommandLine.h"
#include "common/SecretText.h"
#include "platform/Process.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ExternalPrograms {
namespace {

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Characters that an address never holds as they are.
bool NeedsEncoding(unsigned char c)
{
    return c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
}

} // namespace

std::string NormalizeUrl(const std::string& url)
{
    if (url.empty())
        return "about:blank";
    std::string head = url.substr(0, 4);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string normal = head == "http" ? url : "http://" + url;
    std::string encoded;
    encoded.reserve(normal.size());
    for (unsigned char c : normal) {
        if (!NeedsEncoding(c)) {
            encoded += static_cast<char>(c);
            continue;
        }
        char escape[4];
        // Each escape is a percent sign and two upper-case hex digits, so the four-byte buffer
        // holds it with its terminating zero.
        std::snprintf(escape, sizeof escape, "%%%02X", c);
        encoded += escape;
    }
    return encoded;
}

std::vector<std::string> OpenUrlArguments(const std::string& url, const std::string& netApp)
{
    // Every leading and trailing quote is stripped, so "\"/opt/web/browser\"" gives
    // /opt/web/browser; an empty setting, or one made only of quotes, finds no other character and
    // falls back to xdg-open.
    size_t first = netApp.find_first_not_of('"');
    size_t last = netApp.find_last_not_of('"');
    std::string browser = first == std::string::npos ? "" : netApp.substr(first, last - first + 1);
    return {browser.empty() ? "xdg-open" : browser, NormalizeUrl(url)};
}

std::string StartDetachedCommandLine(const std::string& path)
{
    return Quoted("xdg-open") + " " + QuoteArgument(path);
}

std::string ShareDiskCommandLine(const std::string& hostFolder, const DiskRequest& r)
{
    return Quoted(hostFolder + "/trovent_con.sh") + " " + QuoteArgument(r.path) + " " + QuoteArgument(r.user1) + " " +
           QuoteArgument(r.user2) + " " + QuoteArgument(r.passwd.text());
}

void RunShareDisk(const std::string& hostFolder, const DiskRequest& request)
{
    // The script's arguments hold the share's password: the texts made for the start are overwritten
    // once it has started.
    std::string line = ShareDiskCommandLine(hostFolder, request);
    std::vector<std::string> arguments = SplitCommandLine(line);
    // The joined line is wiped as soon as it is split; the argument copies are wiped after the
    // start.
    WipeSecret(line);
    RunHidden(arguments);
    for (std::string& argument : arguments)
        WipeSecret(argument);
}

std::string PrintCommandLine(const std::string& hostFolder, const std::string& path, const std::string& printer)
{
    return Quoted(hostFolder + "/public/OrvPdfPrinter") + " " + QuoteArgument(path) + " " + QuoteArgument(printer);
}

void RunHidden(const std::string& commandLine)
{
    RunHidden(SplitCommandLine(commandLine));
}

void RunHidden(const std::vector<std::string>& arguments)
{
    platform::ProcessHandle process = platform::StartProcess(arguments);
    if (process == platform::kNoProcess)
        qCWarning(lcCommands) << "could not start" << arguments.front().c_str();
    platform::CloseProcessHandle(process);
}

} // namespace ExternalPrograms
