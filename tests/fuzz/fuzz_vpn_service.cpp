// The VPN service's reading of a start message and of the options it carries: what a caller sends
// the root service.
#include "tools/vpnservice/StartMessage.h"
#include "vpn/EngineConfiguration.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto message = ReadStartMessage(bytes);
    if (size > EngineConfiguration::kMaxServiceStartMessage && std::holds_alternative<StartMessage>(message))
        std::abort();
    // The options text on its own, as a message would carry it.
    auto options = EngineConfiguration::ReadServiceOptions(std::string(bytes));
    if (options) {
        if (options->logPath.empty() || options->logPath.front() != '/' || options->managementSocket.empty() ||
            options->managementSocket.front() != '/')
            std::abort();
        EngineConfiguration::AreAllowedExtraWords(options->extra);
        EngineConfiguration::ServiceEngineArguments(options->managementSocket, "user", options->extra);
    }
    return 0;
}
