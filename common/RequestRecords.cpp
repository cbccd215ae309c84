/*
 * Builds the portal's command records from query texts: the query is parsed into an argument map,
 * each record type fills its fields from the map through a table of member pointers, and the
 * result is wrapped in a PortalCommand with a comma-joined list of the keys seen. The query copy
 * and the map's values are wiped once the record holds what it needs, since any of them may be a
 * password.
 */
#include "RequestRecords.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

template <typename Record>
using FieldTable = std::initializer_list<std::pair<const char*, std::string Record::*>>;

template <typename Record>
void FillFields(Record& record, const ArgumentMap& arguments, FieldTable<Record> table)
{
    // A key missing from the map leaves its field at the record's default; map keys not in the
    // table are ignored.
    for (const auto& [key, member] : table) {
        auto it = arguments.find(key);
        if (it != arguments.end())
            record.*member = it->second;
    }
}

Secret SecretOf(const ArgumentMap& arguments, const char* key)
{
    auto it = arguments.find(key);
    // A missing key gives a default-constructed Secret.
    return it != arguments.end() ? Secret(std::string(it->second)) : Secret();
}

// Reads a decimal number as atol does with a 32-bit long: leading blanks and a sign allowed, trailing
// text ignored, out-of-range values held at the limit, no number at all is 0.
int32_t ReadPortNumber(const char* text)
{
    long long value = std::strtoll(text, nullptr, 10);
    // strtoll stops at the first non-digit, so "3390abc" reads 3390 and "" or "abc" reads 0.
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

template <typename Record>
PortalCommand Make(const ArgumentMap& arguments)
{
    std::string keys;
    // Only the names are joined, never the values, in the map's order: arguments ip and user give
    // "ip,user".
    for (const auto& [key, value] : arguments)
        keys.append(keys.empty() ? "" : ",").append(key);
    return PortalCommand{Record::FromArguments(arguments), keys};
}

// The argument map's values may be passwords: overwritten before the map goes.
void WipeValues(ArgumentMap& arguments)
{
    for (auto& [key, value] : arguments)
        WipeSecret(value);
}

} // namespace

VpnRequest VpnRequest::FromArguments(const ArgumentMap& arguments)
{
    VpnRequest r;
    FillFields<VpnRequest>(r, arguments,
                           {{"entry", &VpnRequest::entry},
                            {"user", &VpnRequest::user},
                            {"mask", &VpnRequest::mask},
                            {"gateway", &VpnRequest::gateway},
                            {"maskmode", &VpnRequest::maskmode}});
    r.passwd = SecretOf(arguments, "passwd");
    return r;
}

DiskRequest DiskRequest::FromArguments(const ArgumentMap& arguments)
{
    DiskRequest r;
    FillFields<DiskRequest>(r, arguments,
                            {{"path", &DiskRequest::path}, {"user1", &DiskRequest::user1}, {"user2", &DiskRequest::user2}});
    r.passwd = SecretOf(arguments, "passwd");
    return r;
}

OpenAppRequest OpenAppRequest::FromArguments(const ArgumentMap& arguments)
{
    OpenAppRequest r;
    FillFields<OpenAppRequest>(r, arguments,
                               {{"path", &OpenAppRequest::path},
                                {"ip", &OpenAppRequest::ip},
                                {"user", &OpenAppRequest::user},
                                {"size", &OpenAppRequest::size},
                                {"app", &OpenAppRequest::app},
                                {"param", &OpenAppRequest::param},
                                {"depth", &OpenAppRequest::depth},
                                {"clip", &OpenAppRequest::clip},
                                {"drive", &OpenAppRequest::drive},
                                {"printer", &OpenAppRequest::printer},
                                {"usb", &OpenAppRequest::usb}});
    r.passwd = SecretOf(arguments, "passwd");
    size_t colon = r.ip.find(':');
    if (colon != std::string::npos) {
        int32_t port = ReadPortNumber(r.ip.c_str() + colon + 1);
        r.ip.erase(colon);
        if (port != 0)
            r.port = port;
    }
    return r;
}

RemoteAppRequest RemoteAppRequest::FromArguments(const ArgumentMap& arguments)
{
    RemoteAppRequest r;
    // The fields come from an open-app request; assigning through the base reference fills them
    // and leaves anything RemoteAppRequest adds at its default.
    static_cast<OpenAppRequest&>(r) = OpenAppRequest::FromArguments(arguments);
    return r;
}

SsoInfoRequest SsoInfoRequest::FromArguments(const ArgumentMap& arguments)
{
    SsoInfoRequest r;
    for (const auto& [name, value] : arguments)
        r.entries.emplace(name, Secret(std::string(value)));
    return r;
}

CommandCode PortalCommand::Code() const
{
    // Each record type carries its own kCode, so the code follows from which alternative the
    // variant holds.
    return std::visit([](const auto& r) { return std::decay_t<decltype(r)>::kCode; }, record);
}

std::optional<PortalCommand> CommandFromQuery(CommandCode code, std::string query)
{
    // The query is taken by value so that this copy can be wiped once it has been parsed.
    ArgumentMap arguments = ParseArguments(query);
    WipeSecret(query);
    std::optional<PortalCommand> command;
    switch (code) {
    case CommandCode::OpenVpn: command = Make<VpnRequest>(arguments); break;
    case CommandCode::CreateDisk: command = Make<DiskRequest>(arguments); break;
    case CommandCode::OpenApp: command = Make<OpenAppRequest>(arguments); break;
    case CommandCode::RemoteApp: command = Make<RemoteAppRequest>(arguments); break;
    case CommandCode::OpenUrl: command = Make<OpenUrlRequest>(arguments); break;
    case CommandCode::Loginout: command = Make<LoginoutRequest>(arguments); break;
    case CommandCode::WebHomepage: command = Make<WebHomepageRequest>(arguments); break;
    case CommandCode::WebApppage: command = Make<WebApppageRequest>(arguments); break;
    case CommandCode::Browser: command = Make<BrowserRequest>(arguments); break;
    case CommandCode::SsoInfo: command = Make<SsoInfoRequest>(arguments); break;
    // An unknown code leaves the result empty; the map is wiped either way.
    default: break;
    }
    // Make has copied what it needed into the record, so the map's values are no longer needed.
    WipeValues(arguments);
    return command;
}

PortalCommand FileReadyCommand(CommandCode code, const std::string& path)
{
    switch (code) {
    case CommandCode::ExecuteFileReady: return {ExecuteFileReady{path}, "path"};
    case CommandCode::UpdateFileReady: return {UpdateFileReady{path}, "path"};
    // Any code other than the execute and update ones, not only the print one, gives
    // PrintFileReady.
    default: return {PrintFileReady{path}, "path"};
    }
}
