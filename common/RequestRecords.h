#pragma once

#include "ArgumentList.h"
#include "CommandCode.h"
#include "SecretText.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The portal's commands as typed records, one for each, decoded once from the request's query (texts in
// UTF-8) and carried as they are to the main window. Unknown keys are ignored and absent keys leave
// their field empty; passwords are Secrets, moved along and never copied.

struct VpnRequest // "/openvpn", command 1
{
    static constexpr CommandCode kCode = CommandCode::OpenVpn;
    std::string entry;
    std::string user;
    Secret passwd;
    std::string mask;
    std::string gateway;
    std::string maskmode;

    static VpnRequest FromArguments(const ArgumentMap& arguments);
};

struct DiskRequest // "/createdisk", command 2
{
    static constexpr CommandCode kCode = CommandCode::CreateDisk;
    std::string path;
    std::string user1;
    std::string user2;
    Secret passwd;

    static DiskRequest FromArguments(const ArgumentMap& arguments);
};

struct OpenAppRequest // "/openapp", command 3
{
    static constexpr CommandCode kCode = CommandCode::OpenApp;
    static constexpr int32_t kDefaultPort = 3389;

    std::string path;
    std::string ip;
    std::string user;
    Secret passwd;
    std::string size;
    std::string app;
    std::string param;
    std::string depth;
    std::string clip;
    std::string drive;
    std::string printer;
    std::string usb;
    int32_t port = kDefaultPort;

    // "ip" may carry ":port"; the port is read like atol and 0 keeps 3389.
    static OpenAppRequest FromArguments(const ArgumentMap& arguments);
};

// "/remoteapp", command 4: the same values, for a program in an embedded session.
struct RemoteAppRequest : OpenAppRequest
{
    static constexpr CommandCode kCode = CommandCode::RemoteApp;
    static RemoteAppRequest FromArguments(const ArgumentMap& arguments);
};

// The commands that take one value, the one under the smallest key: none when the portal sent none.
template <CommandCode Code>
struct SingleValueRequest
{
    static constexpr CommandCode kCode = Code;
    std::optional<std::string> value;
    static SingleValueRequest FromArguments(const ArgumentMap& arguments) { return {FirstValue(arguments)}; }
};
using OpenUrlRequest = SingleValueRequest<CommandCode::OpenUrl>;         // "/openurl", command 5
using WebHomepageRequest = SingleValueRequest<CommandCode::WebHomepage>; // "/web-homepage", 10
using WebApppageRequest = SingleValueRequest<CommandCode::WebApppage>;   // "/web-apppage", 11

// The commands that carry nothing the main window reads.
template <CommandCode Code>
struct PlainRequest
{
    static constexpr CommandCode kCode = Code;
    static PlainRequest FromArguments(const ArgumentMap&) { return {}; }
};
using LoginoutRequest = PlainRequest<CommandCode::Loginout>; // "/loginout", command 6
using BrowserRequest = PlainRequest<CommandCode::Browser>;   // "/browser", command 13

// A file a fetch has brought into Data/: to print (7), to open (8), to install (9).
template <CommandCode Code>
struct FileReady
{
    static constexpr CommandCode kCode = Code;
    std::string path;
};
using PrintFileReady = FileReady<CommandCode::PrintFileReady>;
using ExecuteFileReady = FileReady<CommandCode::ExecuteFileReady>;
using UpdateFileReady = FileReady<CommandCode::UpdateFileReady>;

// "/SSOInfo", command 14: entry name -> the Base64 of the text to type.
struct SsoInfoRequest
{
    static constexpr CommandCode kCode = CommandCode::SsoInfo;
    std::map<std::string, Secret> entries;
    static SsoInfoRequest FromArguments(const ArgumentMap& arguments);
};

using PortalRecord = std::variant<VpnRequest, DiskRequest, OpenAppRequest, RemoteAppRequest, OpenUrlRequest,
                                  LoginoutRequest, PrintFileReady, ExecuteFileReady, UpdateFileReady,
                                  WebHomepageRequest, WebApppageRequest, BrowserRequest, SsoInfoRequest>;

// One queued command: its record, and for diagnostics the names of the values the portal sent (never
// the values).
struct PortalCommand
{
    PortalRecord record;
    std::string keys;

    CommandCode Code() const;
};

// The command of a queueing endpoint from its query (URL-decoded, UTF-8); the query's texts are
// overwritten once read. Nothing for a code that no endpoint queues.
std::optional<PortalCommand> CommandFromQuery(CommandCode code, std::string query);

// A fetched file's command (7, 8 or 9).
PortalCommand FileReadyCommand(CommandCode code, const std::string& path);
