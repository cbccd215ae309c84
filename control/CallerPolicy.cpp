#include "CallerPolicy.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A host name or IPv4 address (letters, digits, ".", "-", "_"; an international name in its encoded
// form), or an IPv6 address in brackets.
bool IsHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return std::all_of(host.begin() + 1, host.end() - 1,
                           [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == '_'; });
}

} // namespace

bool IsLoopbackHost(std::string_view host)
{
    std::string name = Lower(host);
    // A port follows the last ":" outside the brackets of an IPv6 literal.
    size_t colon = name.rfind(':');
    // A ']' after the last ':' means that colon belongs to an IPv6 literal, so "[::1]" keeps its
    // colons while "[::1]:8080" loses ":8080". A port of more than five digits, or one with a
    // non-digit, refuses the host.
    if (colon != std::string::npos && name.find(']', colon) == std::string::npos) {
        if (!AllDigits(std::string_view(name).substr(colon + 1)) || colon + 1 + 5 < name.size())
            return false;
        name.resize(colon);
    }
    return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

std::string OriginOf(std::string_view address)
{
    size_t schemeEnd = address.find("://");
    if (schemeEnd == std::string_view::npos)
        return {};
    std::string scheme = Lower(address.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https")
        return {};
    std::string_view rest = address.substr(schemeEnd + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // Everything up to the last '@' is user information and is dropped.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A port follows the last ":" that is not inside an IPv6 literal.
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    std::string_view host = authority;
    std::string_view port;
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!port.empty() && (!AllDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535))
            return {};
    }
    if (!IsHost(host))
        return {};
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix(1);
    bool defaultPort = port.empty() || (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
    std::string origin = scheme + "://" + Lower(host);
    if (!defaultPort)
        origin.append(":").append(port);
    return origin;
}

void CallerPolicy::SetPortalAddress(std::function<std::string()> portalAddress)
{
    m_portalAddress = std::move(portalAddress);
}

void CallerPolicy::SetExtraOrigins(std::vector<std::string> origins)
{
    // Origins that OriginOf rejects are dropped; the rest are stored normalized, ready for plain
    // string comparison.
    m_extraOrigins.clear();
    for (const std::string& origin : origins) {
        std::string normal = OriginOf(origin);
        if (!normal.empty())
            m_extraOrigins.push_back(normal);
    }
}

bool CallerPolicy::IsAllowed(std::string_view address) const
{
    std::string origin = OriginOf(address);
    if (origin.empty())
        return false;
    // The portal's address is read afresh on each call and normalized the same way as the
    // caller's.
    if (m_portalAddress && origin == OriginOf(m_portalAddress()))
        return true;
    return std::find(m_extraOrigins.begin(), m_extraOrigins.end(), origin) != m_extraOrigins.end();
}

const char* CallerPolicy::WhyRefused(const RequestCaller& caller) const
{
    // The Host check comes first, and no embedded-browser answer can override it.
    if (!caller.host || !IsLoopbackHost(*caller.host))
        return "the request did not name the loopback as its host";
    const char* refusal = nullptr;
    // A foreign Origin or Referer refuses, and so does a browser-marked request that carries
    // neither. A request with no browser marks and neither header passes.
    if ((caller.origin && !IsAllowed(*caller.origin)) || (caller.referer && !IsAllowed(*caller.referer)))
        refusal = "the request came from a page of another site";
    else if (caller.fromBrowser && !caller.origin && !caller.referer)
        refusal = "a page sent the request without telling where it came from";
    // The embedded-browser check, which inspects the connection's peer, runs only when a refusal
    // is pending.
    if (refusal != nullptr && caller.fromEmbeddedBrowser && caller.fromEmbeddedBrowser())
        return nullptr;
    return refusal;
}

std::vector<std::string> CallerPolicy::ReadPolicyFile(const std::string& path)
{
    std::vector<std::string> origins;
    std::ifstream file(path);
    int lines = 0;
    // A policy file is a few lines; a huge one is read no further than this.
    for (std::string line; lines < 10000 && std::getline(file, line); ++lines) {
        std::istringstream words(line);
        std::string key, value, more;
        // Only lines of exactly two words with the key allow-origin are used. A missing or
        // unreadable file ends the loop at once and yields an empty list.
        if (!(words >> key) || key[0] == '#' || key != "allow-origin" || !(words >> value) || (words >> more))
            continue;
        std::string origin = OriginOf(value);
        if (!origin.empty())
            origins.push_back(origin);
    }
    return origins;
}
