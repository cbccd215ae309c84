/*
 * Decides when a lost session stops reconnecting and how long each retry waits. IsFinal only
 * checks membership in a fixed list of reasons, and any reason not in that list allows another
 * attempt.
 */
#include "DisconnectReasons.h"

#include <algorithm>
#include <iterator>

namespace DisconnectReason {

bool IsFinal(int reason)
{
    static const int kFinal[] = {Local,           RemoteByUser,    RemoteByServer,    InvalidAddress,
                                 InvalidServerName, LoginFailed,   NoSuchUser,        AccountDisabled,
                                 AccountRestricted, AccountLockedOut, AccountExpired, PasswordExpired,
                                 PasswordMustChange};
    return std::find(std::begin(kFinal), std::end(kFinal), reason) != std::end(kFinal);
}

int ReconnectDelayMs(int attempt)
{
    if (attempt <= 0)
        return 0;
    // Attempt 1 gives 1000 << 0 = 1000 and attempt 3 gives 4000. Attempt 5 gives 16000, which is
    // capped to 10000. The shift itself stops at 4, so attempt 40 cannot overflow and still gives
    // 10000.
    return std::min(1000 << std::min(attempt - 1, 4), 10000);
}

} // namespace DisconnectReason
