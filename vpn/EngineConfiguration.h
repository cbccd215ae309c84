#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the engine is started with: its options, and the remote line of its configuration file.
namespace EngineConfiguration {

// The management channel is a Unix socket that only the engine's user can reach, one per engine: no
// TCP port that every user of the machine could take first or listen on.
// Where a directly started engine listens: in the user's private runtime folder.
inline constexpr const char* kManagementSocketName = "orvanta-management.sock";

// The entry "host:port" as the engine's server text: every ":" becomes a blank.
std::string ServerText(const std::string& entry);

// True when `entry` names a server and nothing else: a host name or IPv4 address, then optionally ":"
// and a port, then optionally ":" and a protocol. No blank, control character or line break can pass,
// so the entry can never add a line to the configuration or a word to the management conversation.
bool IsValidEntry(const std::string& entry);

// True when every option of `extra` (split like the rest of the options) is one of the harmless client
// options the portal may add (log level, retries and time-outs, the random remote, no cached password,
// filters of pushed options) with arguments of the right form. Nothing that runs a script, loads a
// plugin, names a file or changes the management interface passes.
bool IsAllowedExtra(const std::string& extra);
// The same for the extra text already split into its words.
bool AreAllowedExtraWords(const std::vector<std::string>& words);

// True when `text` holds a control character (a line break among them).
bool HasControlCharacters(const std::string& text);

// The engine's options, in their fixed order. `managementSocket` is where it listens for the management
// connection, `passwordFile` names the file it reads the management password from; `extra` (the
// portal's gateway value) is appended verbatim after a blank.
std::string Options(const std::string& logPath, const std::string& managementSocket, const std::string& passwordFile,
                    const std::string& extra);

// `content` with its first "remote " line replaced by "remote " + server (up to the line end), or with
// that line put first when there is none.
std::string UpdateRemoteLine(const std::string& content, const std::string& server);

// The same on a file; a file that cannot be read or written is left as it is.
void UpdateRemoteLineInFile(const std::string& path, const std::string& server);

// Where the VPN service (orvanta-vpnservice) listens. ORVANTA_VPN_SERVICE_SOCKET names another path,
// for a service started by hand somewhere else.
inline constexpr const char* kServiceSocket = "/run/orvanta/openvpn-service.sock";
std::string ServiceSocketPath();

// Where the service's engine for `user` listens for the management connection: a folder beside the
// service's socket that only the administrator may change, one socket per user.
std::string ServiceManagementFolder(const std::string& serviceSocket);
std::string ServiceManagementSocket(const std::string& serviceSocket, uint32_t user);

// The options of a start through the service: the same fixed options, with the management password
// on the engine's standard input ("stdin") instead of in a file.
std::string ServiceOptions(const std::string& logPath, const std::string& managementSocket, const std::string& extra);

// A service start's options read back: where the log goes, where the engine is to listen, and the
// extra words.
struct ServiceOptionValues
{
    std::string logPath;
    std::string managementSocket;
    std::vector<std::string> extra;
};
// Nothing unless `options` are the fixed options of a service start in their order, with an absolute
// log path and management socket, followed by extra words (which are not judged here).
std::optional<ServiceOptionValues> ReadServiceOptions(const std::string& options);

// The arguments the service starts the engine with: the fixed options and `extra`, except the log,
// which is the engine's standard output, with the management password read from standard input, and
// the management socket open to `userName` alone.
std::vector<std::string> ServiceEngineArguments(const std::string& managementSocket, const std::string& userName,
                                                const std::vector<std::string>& extra);

// The largest start message the service takes (1024 UTF-16 units).
inline constexpr size_t kMaxServiceStartMessage = 2048;

// The service's start message: working folder, options and the password line, each as UTF-16LE text
// ending in a zero unit.
std::string ServiceStartMessage(const std::string& workingFolder, const std::string& options,
                                const std::string& managementPassword);

// 15 printable characters from the system's random generator: each byte b becomes (b AND 0x5D) + 33.
std::string MakeManagementPassword();

} // namespace EngineConfiguration
