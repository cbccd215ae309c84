// orvanta-vpnservice [--socket PATH]: the VPN service. Runs as the system's administrator and starts
// the VPN engine for the users whose client asks over its socket (see VpnService.h). Takes the
// listening socket from the service manager when started through its socket unit; otherwise makes it
// at PATH (by default the path the client tries). Ends every engine it started when asked to stop.
#include "VpnService.h"

#include "common/HostFolder.h"
#include "platform/ProcessGuards.h"
#include "platform/TerminationSignals.h"
#include "vpn/EngineConfiguration.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string socketPath = EngineConfiguration::kServiceSocket;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--socket") == 0 && i + 1 < argc) {
            socketPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: orvanta-vpnservice [--socket PATH]\n");
            return 2;
        }
    }
    if (geteuid() != 0) {
        std::fprintf(stderr, "orvanta-vpnservice: runs as root only: it starts the VPN engine for other users\n");
        return 1;
    }
    // Start messages carry management passwords.
    platform::ForbidMemoryInspection();
    int stop = platform::TerminationSignals::Install();
    platform::ServiceListener listener;
    if (!listener.TakeFromServiceManager() && !listener.Listen(socketPath)) {
        std::fprintf(stderr, "orvanta-vpnservice: cannot listen on %s\n", socketPath.c_str());
        return 1;
    }
    const std::string host = ModuleDirectory();
    VpnService service({host + "/orvanta_sslvpn/bin/orvanta_sslvpn", {host + "/orvanta_sslvpn/config", "/etc/orvanta/vpn"},
                        socketPath});
    // Without it every start is refused, with the reason; the service still answers.
    service.PrepareManagementFolder();
    std::fprintf(stderr, "orvanta-vpnservice: listening\n");
    service.Serve(listener, stop);
    std::fprintf(stderr, "orvanta-vpnservice: stopping; every engine is ended\n");
    return 0;
}
