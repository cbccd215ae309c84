/*
 * Turns how a session ended into one of the control's disconnect reasons. Two tables map library
 * codes to reasons, and DisconnectReasonFor consults them in a fixed order. A local Disconnect
 * comes first, then the server's error information, then the licensing range, then the client
 * library's last error. The silent endings come last, and any case left over gives 0.
 */
#include "DisconnectMapping.h"

#include "rdp/DisconnectReasons.h"

#include <freerdp/error.h>

namespace {

// One table row: a code as the library reports it, and the DisconnectReason it stands for.
struct ReasonRow
{
    uint32_t code;
    int reason;
};

// What the server said when it ended the session (its error information), first.
constexpr ReasonRow kServerReasons[] = {
    {ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER, DisconnectReason::RemoteByUser},
    {ERRINFO_LOGOFF_BY_USER, DisconnectReason::RemoteByUser},
    {ERRINFO_RPC_INITIATED_DISCONNECT, DisconnectReason::RemoteByServer},
    {ERRINFO_RPC_INITIATED_LOGOFF, DisconnectReason::RemoteByServer},
    {ERRINFO_IDLE_TIMEOUT, DisconnectReason::RemoteByServer},
    {ERRINFO_LOGON_TIMEOUT, DisconnectReason::RemoteByServer},
    {ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION, DisconnectReason::RemoteByServer},
    {ERRINFO_SERVER_DENIED_CONNECTION, DisconnectReason::RemoteByServer},
    {ERRINFO_SERVER_INSUFFICIENT_PRIVILEGES, DisconnectReason::RemoteByServer},
    {ERRINFO_OUT_OF_MEMORY, DisconnectReason::OutOfMemory},
};

// Then what went wrong on the client's side.
constexpr ReasonRow kClientReasons[] = {
    {FREERDP_ERROR_CONNECT_CANCELLED, DisconnectReason::Local},
    {FREERDP_ERROR_DNS_ERROR, DisconnectReason::DnsLookupFailed},
    {FREERDP_ERROR_DNS_NAME_NOT_FOUND, DisconnectReason::DnsLookupFailed},
    {FREERDP_ERROR_CONNECT_FAILED, DisconnectReason::SocketConnectFailed},
    {FREERDP_ERROR_AUTHENTICATION_FAILED, DisconnectReason::LoginFailed},
    {FREERDP_ERROR_CONNECT_LOGON_FAILURE, DisconnectReason::LoginFailed},
    {FREERDP_ERROR_CONNECT_WRONG_PASSWORD, DisconnectReason::LoginFailed},
    {FREERDP_ERROR_CONNECT_NO_OR_MISSING_CREDENTIALS, DisconnectReason::LoginFailed},
    {FREERDP_ERROR_CONNECT_ACCESS_DENIED, DisconnectReason::LoginFailed},
    {FREERDP_ERROR_CONNECT_LOGON_TYPE_NOT_GRANTED, DisconnectReason::LoginFailed},
    {FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED, DisconnectReason::AccountDisabled},
    {FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION, DisconnectReason::AccountRestricted},
    {FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT, DisconnectReason::AccountLockedOut},
    {FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED, DisconnectReason::AccountExpired},
    {FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED, DisconnectReason::PasswordExpired},
    {FREERDP_ERROR_CONNECT_PASSWORD_CERTAINLY_EXPIRED, DisconnectReason::PasswordExpired},
    {FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE, DisconnectReason::PasswordMustChange},
    {FREERDP_ERROR_TLS_CONNECT_FAILED, DisconnectReason::SecurityError},
    {FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, DisconnectReason::SecurityError},
    {FREERDP_ERROR_CONNECT_ACTIVATION_TIMEOUT, DisconnectReason::ConnectionTimedOut},
};

// Linear search in a table: the first row with the code wins, and a code found in no row gives
// null.
template <size_t N>
const ReasonRow* Find(const ReasonRow (&rows)[N], uint32_t code)
{
    for (const ReasonRow& row : rows) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

} // namespace

int DisconnectReasonFor(bool local, bool wasConnected, uint32_t lastError, uint32_t errorInfo)
{
    // A Disconnect call wins over whatever error came with it, so the user's own ending is never
    // reported as a failure.
    if (local)
        return DisconnectReason::Local;
    // Checked before the client's error, so when both are set, the server's account of the ending
    // is the one reported.
    if (const ReasonRow* row = Find(kServerReasons, errorInfo))
        return row->reason;
    // Any error information from ERRINFO_LICENSE_INTERNAL to
    // ERRINFO_LICENSE_NO_REMOTE_CONNECTIONS, both included, is a licensing failure, without a row
    // for each.
    if (errorInfo >= ERRINFO_LICENSE_INTERNAL && errorInfo <= ERRINFO_LICENSE_NO_REMOTE_CONNECTIONS)
        return DisconnectReason::LicensingFailed;
    if (const ReasonRow* row = Find(kClientReasons, lastError))
        return row->reason;
    // The socket went away, or the session ended without a word: a lost connection once the session
    // was up, a refused one before.
    if (lastError == FREERDP_ERROR_SUCCESS || lastError == FREERDP_ERROR_CONNECT_TRANSPORT_FAILED)
        return wasConnected ? DisconnectReason::SocketClosed : DisconnectReason::SocketConnectFailed;
    // Any other combination has no reason of its own and gives 0.
    return 0;
}
