// The caller rule of the control server: any header texts must give an answer, and an origin, once
// taken from an address, must stay the same when taken again.
#include "control/CallerPolicy.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string origin = OriginOf(input);
    if (!origin.empty() && OriginOf(origin) != origin)
        std::abort();

    // The input split at line feeds: portal address, Origin, Referer, Host.
    std::string parts[4];
    size_t part = 0;
    for (char c : input) {
        if (c == '\n' && part < 3)
            ++part;
        else
            parts[part] += c;
    }
    CallerPolicy policy;
    policy.SetPortalAddress([&] { return parts[0]; });
    policy.SetExtraOrigins({parts[1]});
    RequestCaller caller;
    caller.origin = parts[1];
    caller.referer = parts[2];
    caller.host = parts[3];
    caller.fromBrowser = size % 2 == 1;
    // The administrator allows exactly the origin this request names; a loopback host is then enough.
    bool loopback = IsLoopbackHost(parts[3]);
    if (!OriginOf(parts[1]).empty() && OriginOf(parts[2]) == OriginOf(parts[1]) && policy.MayDrive(caller) != loopback)
        std::abort();
    // Whatever the pages say, a request that names another host never drives the client.
    if (!loopback && policy.MayDrive(caller))
        std::abort();
    return 0;
}
