/*
 * Splits a server text into host and optional port, then classifies the host without any name
 * lookup. Numeric IPv6 and IPv4 forms are checked with inet_pton. Other hosts are judged by their
 * characters alone.
 */
#include "ServerAddress.h"

#include "DisconnectReasons.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>

namespace {

bool AllDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

ServerAddress SplitServerAddress(const std::string& server)
{
    ServerAddress address{server, std::nullopt};
    // The last colon is the only one that can start a port.
    size_t colon = server.rfind(':');
    if (colon == std::string::npos)
        return address;
    bool bracketed = !server.empty() && server.front() == '[';
    // "fe80::1" has its first colon before its last and no bracket, so the whole text stays the
    // host.
    if (!bracketed && server.find(':') != colon)
        return address; // an IPv6 address without a port
    std::string port = server.substr(colon + 1);
    // A port needs all digits, at most five of them, and inside brackets a ']' right before its
    // colon. "[::1]:3389" gives host "[::1]" and port 3389, while "[::1" is not split at all.
    if (AllDigits(port) && port.size() <= 5 && (!bracketed || server[colon - 1] == ']')) {
        address.host = server.substr(0, colon);
        address.port = static_cast<uint32_t>(std::stoul(port));
    }
    // Brackets go whether or not a port was found, so "[::1]" yields "::1".
    if (bracketed && address.host.size() >= 2 && address.host.back() == ']')
        address.host = address.host.substr(1, address.host.size() - 2);
    return address;
}

int ServerAddressProblem(const std::string& server)
{
    ServerAddress address = SplitServerAddress(server);
    const std::string& host = address.host;
    // Five digits allow up to 99999, so the range is checked here, and port 0 is refused too.
    if (host.empty() || (address.port && (*address.port == 0 || *address.port > 65535)))
        return DisconnectReason::InvalidServerName;
    unsigned char buffer[16];
    // A colon left in the host is read as IPv6. "12::g" holds a non-hex letter and counts as a bad
    // name, while "1::2::3" looks numeric and counts as a bad address.
    if (host.find(':') != std::string::npos) {
        if (inet_pton(AF_INET6, host.c_str(), buffer) == 1)
            return 0;
        bool looksNumeric = std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
        return looksNumeric ? DisconnectReason::InvalidAddress : DisconnectReason::InvalidServerName;
    }
    bool numeric = std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
    if (numeric) {
        if (inet_pton(AF_INET, host.c_str(), buffer) != 1)
            return DisconnectReason::InvalidAddress;
        // inet_pton accepts both, so they are refused by their text.
        bool unusable = host == "0.0.0.0" || host == "255.255.255.255";
        return unusable ? DisconnectReason::InvalidAddress : 0;
    }
    bool nameCharacters = std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c >= 0x80;
    });
    // Bytes from 0x80 up pass, so UTF-8 names are allowed. "-host" or ".host" are refused.
    return nameCharacters && host.front() != '-' && host.front() != '.' ? 0 : DisconnectReason::InvalidServerName;
}
