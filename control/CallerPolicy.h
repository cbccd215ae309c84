#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a request tells about the page or program that sent it. The texts point into the request and
// are valid while it is handled.
struct RequestCaller
{
    std::optional<std::string_view> host;    // the Host header
    std::optional<std::string_view> origin;  // the Origin header
    std::optional<std::string_view> referer; // the Referer header
    // True when the request carries a browser's Sec-Fetch-* marks: a page sent it.
    bool fromBrowser = false;
    // Whether the program's own browser sent it; asked only when the headers alone would refuse.
    std::function<bool()> fromEmbeddedBrowser;

    // A program of the user's that names 127.0.0.1 and sends no browser marks.
    static RequestCaller LocalProgram()
    {
        RequestCaller caller;
        caller.host = "127.0.0.1";
        return caller;
    }
};

// "scheme://host[:port]" of an http or https address, scheme and host in lower case, a default port
// left out; empty for anything else (including the Origin value "null").
std::string OriginOf(std::string_view address);

// True for a Host header that names the loopback: 127.0.0.1, localhost or [::1], with or without a port.
// A page that reaches 127.0.0.1 through a name of its own (DNS rebinding) sends that name instead.
bool IsLoopbackHost(std::string_view host);

// Decides who may drive the control server's commands. Any web page the user visits can send requests
// to 127.0.0.1, so a request must name the loopback as its host, and a request that a browser marks as
// coming from a page is accepted only with an Origin or Referer of the portal's own origin or of an
// origin the administrator allows, or from the program's own browser. Requests without a browser's
// marks (local programs of the user) are accepted. Who the user is, is not decided here.
class CallerPolicy
{
public:
    // The portal's address as it is now; read for every decision, since the portal can change it.
    void SetPortalAddress(std::function<std::string()> portalAddress);
    // Further origins an administrator allows.
    void SetExtraOrigins(std::vector<std::string> origins);

    bool MayDrive(const RequestCaller& caller) const { return WhyRefused(caller) == nullptr; }
    // Why the caller may not drive the client, or null when it may.
    const char* WhyRefused(const RequestCaller& caller) const;

    // The origins listed in a policy file: one "allow-origin ORIGIN" per line; blank lines and lines
    // starting with "#" are skipped, and so is anything that is not an http or https origin. A missing
    // file lists none.
    static std::vector<std::string> ReadPolicyFile(const std::string& path);

private:
    bool IsAllowed(std::string_view address) const;

    std::function<std::string()> m_portalAddress;
    std::vector<std::string> m_extraOrigins;
};
