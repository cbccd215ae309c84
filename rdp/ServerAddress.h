#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The server text of a connection: a host name, an IPv4 address or an IPv6 address in brackets,
// optionally followed by ":" and a port.
struct ServerAddress
{
    std::string host;
    std::optional<uint32_t> port;
};

// The host and the port of a server text (a text with more colons and no brackets is an IPv6 address
// without a port).
ServerAddress SplitServerAddress(const std::string& server);

// 0 when the text can name a server; otherwise the disconnect reason it gets without any attempt:
// InvalidServerName for an empty text or characters no host name holds, InvalidAddress for a numeric
// address that is no address.
int ServerAddressProblem(const std::string& server);
