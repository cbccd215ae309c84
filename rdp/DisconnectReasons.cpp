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

} // namespace DisconnectReason
