#pragma once

// Disconnect reasons of the remote desktop control.
namespace DisconnectReason {

inline constexpr int Local = 1;                // Disconnect was called, or the window closed
inline constexpr int RemoteByUser = 2;          // the user disconnected or logged off in the session
inline constexpr int RemoteByServer = 3;        // an administrator, a time-out or another connection
inline constexpr int DnsLookupFailed = 0x104;
inline constexpr int OutOfMemory = 0x106;
inline constexpr int ConnectionTimedOut = 0x108;
inline constexpr int SocketConnectFailed = 0x204;
inline constexpr int SocketRecvFailed = 0x404;
inline constexpr int InvalidAddress = 0x308;    // an address that is no address
inline constexpr int InvalidServerName = 0x804; // a server text that names nothing
inline constexpr int LoginFailed = 0x807;
inline constexpr int LicensingFailed = 0x808;
inline constexpr int SocketClosed = 0x904;      // the connection was lost
inline constexpr int NoSuchUser = 0xA07;
inline constexpr int AccountDisabled = 0xB07;
inline constexpr int AccountRestricted = 0xC07;
inline constexpr int AccountLockedOut = 0xD07;
inline constexpr int AccountExpired = 0xE07;
inline constexpr int PasswordExpired = 0xF07;
inline constexpr int PasswordMustChange = 0x1207;
inline constexpr int SecurityError = 0x906;

// True for the reasons after which a window gives up instead of connecting again: the session was
// ended on purpose, the address is no address, or the log-on cannot succeed with the same values.
bool IsFinal(int reason);

// The pause before reconnect attempt `attempt` (0 for the first after a disconnect): at once, then 1, 2,
// 4, 8 and at most 10 seconds, so that a server that is down is neither flooded nor given up on.
int ReconnectDelayMs(int attempt);

} // namespace DisconnectReason
