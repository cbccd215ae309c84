#include "platform/linux/ProcNetTcp.h"

#include <arpa/inet.h>
#include <charconv>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

constexpr unsigned kTcpListen = 0x0A; // TCP_LISTEN in the kernel's state numbering

template <typename T>
bool ParseHex(std::string_view text, T& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

// "host:port" in the kernel's hex notation -> address and port.
bool ParseEndpoint(std::string_view text, uint32_t& address, uint16_t& port)
{
    if (text.size() < 10 || text[8] != ':')
        return false;
    uint32_t raw = 0;
    if (!ParseHex(text.substr(0, 8), raw) || !ParseHex(text.substr(9), port))
        return false;
    // The kernel prints the address as the native integer over network-order bytes.
    address = ntohl(raw);
    return true;
}

// "   0: 0100007F:5212 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000  0 4711 ..."
// -> addresses, ports, state, owner and inode.
bool ParseLine(std::string_view line, TcpTableRow& row)
{
    std::istringstream in{std::string(line)};
    std::string slot, local, remote, state, queues, timer, retransmits;
    if (!(in >> slot >> local >> remote >> state) || slot.empty() || slot.back() != ':')
        return false;
    unsigned stateCode = 0;
    if (!ParseEndpoint(local, row.localAddress, row.localPort) ||
        !ParseEndpoint(remote, row.remoteAddress, row.remotePort) || !ParseHex(std::string_view(state), stateCode))
        return false;
    row.listening = stateCode == kTcpListen;
    // Owner and inode are optional for the callers that only need the addresses.
    uint64_t timeout = 0;
    if (in >> queues >> timer >> retransmits >> row.uid >> timeout >> row.inode)
        return true;
    row.uid = 0;
    row.inode = 0;
    return true;
}

} // namespace

std::vector<TcpTableRow> ParseProcNetTcp(std::string_view text)
{
    std::vector<TcpTableRow> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        TcpTableRow row;
        if (ParseLine(text.substr(start, end - start), row))
            rows.push_back(row);
        start = end + 1;
    }
    return rows;
}

std::optional<std::vector<TcpTableRow>> ReadTcpTable()
{
    std::ifstream file("/proc/net/tcp");
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return ParseProcNetTcp(text.str());
}

} // namespace platform
