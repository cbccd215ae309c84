#include "ClientCommandLine.h"

#include "common/CommandLine.h"

#include <cstdlib>
#include <cstring>

namespace ClientCommandLine {
namespace {

// Null texts are written as empty ones.
const char* Text(const char* text)
{
    return text != nullptr ? text : "";
}

bool Present(const char* text)
{
    return text != nullptr && *text != '\0';
}

// A value that holds a blank or a quote goes in quotes, escaped as the client's command line is read,
// so that it arrives as one value and cannot add switches of its own. Plain values stay as they are.
std::string Whole(const char* text)
{
    std::string value = Text(text);
    return value.find_first_of(" \t\"") == std::string::npos ? value : QuoteArgument(value);
}

void AppendOptional(std::string& out, const char* name, const char* value)
{
    if (Present(value))
        out.append(name).append(value);
}

} // namespace

void ParseSize(const char* size, int& width, int& height)
{
    width = height = 0;
    if (size == nullptr)
        return;
    const char* x = std::strchr(size, 'x');
    if (x == nullptr)
        return;
    width = std::atoi(std::string(size, x).c_str());
    height = std::atoi(x + 1);
}

std::string OpenAppArguments(const OpenAppRequest& r, const std::string& title)
{
    int width = 0, height = 0;
    ParseSize(r.size.c_str(), width, height);
    std::string out;
    out.append(" /u:").append(Whole(r.user.c_str()));
    out.append(" /v:").append(Whole(r.ip.c_str()));
    out.append(" /t:\"").append(title).append("\"");
    out.append(" /w:").append(std::to_string(width));
    out.append(" /h:").append(std::to_string(height));
    out.append(" /port:").append(std::to_string(r.port));
    out.append(" /bpp:").append(r.depth);
    AppendOptional(out, " /cliprdr:", r.clip.c_str());
    AppendOptional(out, " /drive:", r.drive.c_str());
    AppendOptional(out, " /printer:", r.printer.c_str());
    AppendOptional(out, " /usb:", r.usb.c_str());
    if (!r.app.empty())
        out.append(" /shell:\\\"").append(r.app).append("\\\"");
    return out;
}

std::string RemoteAppArguments(const char* ip, const char* user, const char* app,
                               const char* depth, const char* clip, const char* drive, const char* printer,
                               const char* usb)
{
    std::string out;
    out.append(" /u:").append(Text(user));
    out.append(" /v:").append(Text(ip));
    out.append(" /t:\"Orvanta RemoteApp\"");
    out.append(" /w:0 /h:0");
    out.append(" /bpp:").append(depth != nullptr ? depth : "32");
    AppendOptional(out, " /cliprdr:", clip);
    AppendOptional(out, " /driver:", drive);
    AppendOptional(out, " /printer:", printer);
    AppendOptional(out, " /usb:", usb);
    AppendOptional(out, " /shell:", app);
    return out;
}

} // namespace ClientCommandLine
