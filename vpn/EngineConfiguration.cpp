#include "EngineConfiguration.h"

#include "common/CommandLine.h"
#include "common/TextCodec.h"
#include "platform/Random.h"

#include <algorithm>
#include <cctype>
#include <vector>
#include <fstream>
#include <sstream>

namespace EngineConfiguration {

std::string ServerText(const std::string& entry)
{
    std::string server = entry;
    std::replace(server.begin(), server.end(), ':', ' ');
    return server;
}

namespace {

bool IsDigits(const std::string& text, size_t maxDigits)
{
    return !text.empty() && text.size() <= maxDigits &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsHostName(const std::string& host)
{
    return !host.empty() && host.size() <= 253 && host.front() != '-' && host.front() != '.' &&
           std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

// What the arguments of an allowed option may be.
enum class Argument
{
    Number,  // a small decimal number
    Verbosity, // a log level that writes neither key material (7 and up) nor packets (5 and up)
    Action,  // accept, ignore or reject
    Text,    // any text without control characters that the engine cannot take for an option
    Retry,   // a number or "infinite"
};

struct AllowedOption
{
    const char* name;
    std::vector<Argument> required;
    std::vector<Argument> optional;
};

// The engine writes packet traces from log level 5 on and key material from 7.
constexpr int kMaxVerbosity = 4;

const std::vector<AllowedOption>& AllowedOptions()
{
    using enum Argument;
    static const std::vector<AllowedOption> options = {
        {"--verb", {Verbosity}, {}},
        {"--mute", {Number}, {}},
        {"--mute-replay-warnings", {}, {}},
        {"--connect-retry", {Number}, {Number}},
        {"--connect-retry-max", {Number}, {}},
        {"--connect-timeout", {Number}, {}},
        {"--server-poll-timeout", {Number}, {}},
        {"--resolv-retry", {Retry}, {}},
        {"--hand-window", {Number}, {}},
        {"--ping", {Number}, {}},
        {"--ping-restart", {Number}, {}},
        {"--remote-random", {}, {}},
        {"--auth-nocache", {}, {}},
        {"--pull-filter", {Action, Text}, {}},
    };
    return options;
}

bool Fits(Argument kind, const std::string& value)
{
    switch (kind) {
    case Argument::Number: return IsDigits(value, 6);
    case Argument::Verbosity: return IsDigits(value, 2) && std::stoi(value) <= kMaxVerbosity;
    case Argument::Action: return value == "accept" || value == "ignore" || value == "reject";
    case Argument::Text: return !HasControlCharacters(value) && value.rfind("--", 0) != 0;
    case Argument::Retry: return value == "infinite" || IsDigits(value, 6);
    }
    return false;
}

} // namespace

bool IsValidEntry(const std::string& entry)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = entry.find(':', start);
        parts.push_back(entry.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() > 3 || !IsHostName(parts[0]))
        return false;
    if (parts.size() >= 2 && (!IsDigits(parts[1], 5) || std::stoi(parts[1]) < 1 || std::stoi(parts[1]) > 65535))
        return false;
    static const char* const kProtocols[] = {"udp", "tcp", "udp4", "tcp4", "udp6", "tcp6", "tcp-client"};
    return parts.size() < 3 || std::find(std::begin(kProtocols), std::end(kProtocols), parts[2]) != std::end(kProtocols);
}

bool IsAllowedExtra(const std::string& extra)
{
    // Split the way the whole option text is split when the engine is started.
    std::vector<std::string> words = SplitCommandLine("x " + extra);
    words.erase(words.begin());
    return AreAllowedExtraWords(words);
}

bool AreAllowedExtraWords(const std::vector<std::string>& words)
{
    const auto& allowed = AllowedOptions();
    for (size_t i = 0; i < words.size();) {
        auto option = std::find_if(allowed.begin(), allowed.end(), [&](const AllowedOption& o) { return words[i] == o.name; });
        if (option == allowed.end())
            return false;
        ++i;
        for (Argument kind : option->required) {
            if (i >= words.size() || !Fits(kind, words[i]))
                return false;
            ++i;
        }
        for (Argument kind : option->optional) {
            if (i >= words.size() || words[i].rfind("--", 0) == 0)
                break;
            if (!Fits(kind, words[i]))
                return false;
            ++i;
        }
    }
    return true;
}

bool HasControlCharacters(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::string Options(const std::string& logPath, const std::string& managementSocket, const std::string& passwordFile,
                    const std::string& extra)
{
    // The engine here has no interactive service to wait for ("--service"); it is ended with a signal,
    // and it reads the management password from a private file instead of standard input.
    return "--log \"" + logPath + "\"" +
           " --config \"client.ovpn\""
           " --setenv IV_GUI_VER \"OpenVPN GUI 11\""
           " --auth-retry interact"
           " --management \"" + managementSocket + "\" unix \"" + passwordFile + "\"" +
           " --management-query-passwords"
           " --management-hold"
           " --management-query-remote"
           " " + extra;
}

namespace {

constexpr const char* kGuiVersion = "OpenVPN GUI 11";

// The fixed options after the log, as the engine's words; `passwordSource` is where it reads the
// management password.
std::vector<std::string> FixedOptionWords(const std::string& managementSocket, const std::string& passwordSource)
{
    return {"--config", "client.ovpn", "--setenv", "IV_GUI_VER", kGuiVersion, "--auth-retry", "interact",
            "--management", managementSocket, "unix", passwordSource,
            "--management-query-passwords", "--management-hold", "--management-query-remote"};
}

// Where the management socket stands among the fixed option words.
constexpr size_t kManagementSocketWord = 8;

bool IsAbsolutePath(const std::string& path)
{
    return !path.empty() && path.front() == '/' && !HasControlCharacters(path);
}

} // namespace

std::string ServiceSocketPath()
{
    std::optional<std::string> chosen = ProcessEnvironment("ORVANTA_VPN_SERVICE_SOCKET");
    return chosen && !chosen->empty() ? *chosen : kServiceSocket;
}

std::string ServiceManagementFolder(const std::string& serviceSocket)
{
    size_t slash = serviceSocket.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "" : serviceSocket.substr(0, slash);
    return folder + "/management";
}

std::string ServiceManagementSocket(const std::string& serviceSocket, uint32_t user)
{
    return ServiceManagementFolder(serviceSocket) + "/" + std::to_string(user) + ".sock";
}

std::string ServiceOptions(const std::string& logPath, const std::string& managementSocket, const std::string& extra)
{
    return "--log " + QuoteArgument(logPath) +
           " --config \"client.ovpn\""
           " --setenv IV_GUI_VER \"OpenVPN GUI 11\""
           " --auth-retry interact"
           " --management " + QuoteArgument(managementSocket) + " unix stdin"
           " --management-query-passwords"
           " --management-hold"
           " --management-query-remote"
           " " + extra;
}

std::optional<ServiceOptionValues> ReadServiceOptions(const std::string& options)
{
    // Split as the client's whole option text is split for a direct start.
    std::vector<std::string> words = SplitCommandLine("x " + options);
    words.erase(words.begin());
    if (words.size() < 2 + kManagementSocketWord + 1)
        return std::nullopt;
    const std::string& log = words[1];
    const std::string& socket = words[2 + kManagementSocketWord];
    std::vector<std::string> fixed = FixedOptionWords(socket, "stdin");
    if (words.size() < 2 + fixed.size() || words[0] != "--log" || !std::equal(fixed.begin(), fixed.end(), words.begin() + 2))
        return std::nullopt;
    if (!IsAbsolutePath(log) || !IsAbsolutePath(socket))
        return std::nullopt;
    return ServiceOptionValues{log, socket, std::vector<std::string>(words.begin() + 2 + fixed.size(), words.end())};
}

std::vector<std::string> ServiceEngineArguments(const std::string& managementSocket, const std::string& userName,
                                                const std::vector<std::string>& extra)
{
    // "stdin" would make the engine ask a terminal; the same standard input read as a file does not.
    std::vector<std::string> arguments{"openvpn"};
    for (std::string& word : FixedOptionWords(managementSocket, "/dev/fd/0"))
        arguments.push_back(std::move(word));
    arguments.insert(arguments.end(), {"--management-client-user", userName});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::string UpdateRemoteLine(const std::string& content, const std::string& server)
{
    const std::string line = "remote " + server;
    size_t found = content.find("remote ");
    if (found == std::string::npos)
        return line + "\n" + content;
    size_t end = content.find('\n', found);
    return content.substr(0, found) + line + (end == std::string::npos ? "" : content.substr(end));
}

void UpdateRemoteLineInFile(const std::string& path, const std::string& server)
{
    std::ifstream in(path);
    if (!in)
        return;
    std::stringstream content;
    content << in.rdbuf();
    in.close();
    std::string updated = UpdateRemoteLine(content.str(), server);
    std::ofstream out(path, std::ios::trunc);
    if (out)
        out << updated;
}

std::string ServiceStartMessage(const std::string& workingFolder, const std::string& options,
                                const std::string& managementPassword)
{
    std::string message;
    for (const std::string& field : {workingFolder, options, managementPassword + "\n"}) {
        for (char16_t unit : TextCodec::AnsiToUtf16(field)) {
            message += static_cast<char>(unit & 0xFF);
            message += static_cast<char>(unit >> 8);
        }
        message.append(2, '\0');
    }
    return message;
}

std::string MakeManagementPassword()
{
    std::string password = platform::RandomBytes(15);
    for (char& c : password)
        c = static_cast<char>((static_cast<unsigned char>(c) & 0x5D) + 33);
    return password;
}

} // namespace EngineConfiguration
