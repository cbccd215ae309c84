/*
 * Tests DisconnectReasonFor, which turns whether the disconnect was local, whether a session had
 * been established, the library's last error and the server's error info into one reason code. The
 * table also tests IsFinal on a few of those codes.
 */
#include "rdp/DisconnectReasons.h"
#include "rdp/freerdp/DisconnectMapping.h"

#include <freerdp/error.h>

#include <gtest/gtest.h>

namespace {

struct MappingCase
{
    const char* name;
    bool local;
    bool wasConnected;
    uint32_t lastError;
    uint32_t errorInfo;
    // The expected DisconnectReason value; 0 is what an unmapped error gives.
    int reason;
};

// Lets gtest name a failing case by its name field.
void PrintTo(const MappingCase& c, std::ostream* os)
{
    *os << c.name;
}

// TEST_P needs a fixture type even when it adds nothing.
class DisconnectMappingTest : public testing::TestWithParam<MappingCase>
{
};

TEST_P(DisconnectMappingTest, GivesTheControlsReason)
{
    const MappingCase& c = GetParam();
    // Each row is checked independently of the others.
    EXPECT_EQ(DisconnectReasonFor(c.local, c.wasConnected, c.lastError, c.errorInfo), c.reason);
}

using namespace DisconnectReason;

// A local disconnect beats any error. A transport failure means refused before a connection and
// lost after one. Success with no error info after connecting counts as a closed socket.
INSTANTIATE_TEST_SUITE_P(
    Table, DisconnectMappingTest,
    testing::Values(
        MappingCase{"our own disconnect, whatever the library says", true, true, FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, 0, Local},
        MappingCase{"cancelled", false, false, FREERDP_ERROR_CONNECT_CANCELLED, 0, Local},
        MappingCase{"the user logged off", false, true, FREERDP_ERROR_SUCCESS, ERRINFO_LOGOFF_BY_USER, RemoteByUser},
        MappingCase{"the user disconnected", false, true, 0, ERRINFO_RPC_INITIATED_DISCONNECT_BY_USER, RemoteByUser},
        MappingCase{"an administrator", false, true, 0, ERRINFO_RPC_INITIATED_DISCONNECT, RemoteByServer},
        MappingCase{"idle time-out", false, true, 0, ERRINFO_IDLE_TIMEOUT, RemoteByServer},
        MappingCase{"another connection", false, true, 0, ERRINFO_DISCONNECTED_BY_OTHER_CONNECTION, RemoteByServer},
        MappingCase{"licensing", false, true, 0, ERRINFO_LICENSE_NO_LICENSE, LicensingFailed},
        MappingCase{"wrong password", false, false, FREERDP_ERROR_AUTHENTICATION_FAILED, 0, LoginFailed},
        MappingCase{"logon failure", false, false, FREERDP_ERROR_CONNECT_LOGON_FAILURE, 0, LoginFailed},
        MappingCase{"account disabled", false, false, FREERDP_ERROR_CONNECT_ACCOUNT_DISABLED, 0, AccountDisabled},
        MappingCase{"account restricted", false, false, FREERDP_ERROR_CONNECT_ACCOUNT_RESTRICTION, 0, AccountRestricted},
        MappingCase{"account locked", false, false, FREERDP_ERROR_CONNECT_ACCOUNT_LOCKED_OUT, 0, AccountLockedOut},
        MappingCase{"account expired", false, false, FREERDP_ERROR_CONNECT_ACCOUNT_EXPIRED, 0, AccountExpired},
        MappingCase{"password expired", false, false, FREERDP_ERROR_CONNECT_PASSWORD_EXPIRED, 0, PasswordExpired},
        MappingCase{"password must change", false, false, FREERDP_ERROR_CONNECT_PASSWORD_MUST_CHANGE, 0, PasswordMustChange},
        MappingCase{"unknown host", false, false, FREERDP_ERROR_DNS_NAME_NOT_FOUND, 0, DnsLookupFailed},
        MappingCase{"refused", false, false, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, 0, SocketConnectFailed},
        MappingCase{"lost", false, true, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, 0, SocketClosed},
        MappingCase{"closed without a word", false, true, FREERDP_ERROR_SUCCESS, 0, SocketClosed},
        MappingCase{"no agreement on security", false, false, FREERDP_ERROR_SECURITY_NEGO_CONNECT_FAILED, 0, SecurityError},
        MappingCase{"anything else", false, false, FREERDP_ERROR_MCS_CONNECT_INITIAL_ERROR, 0, 0}));

// A failed authentication is final, while a lost connection and a failed DNS lookup are not.
TEST(DisconnectMappingTest, OnlyEndsOnPurposeAndHopelessLogonsAreFinal)
{
    EXPECT_TRUE(IsFinal(DisconnectReasonFor(false, false, FREERDP_ERROR_AUTHENTICATION_FAILED, 0)));
    EXPECT_FALSE(IsFinal(DisconnectReasonFor(false, true, FREERDP_ERROR_CONNECT_TRANSPORT_FAILED, 0)));
    EXPECT_FALSE(IsFinal(DisconnectReasonFor(false, false, FREERDP_ERROR_DNS_NAME_NOT_FOUND, 0)));
}

} // namespace
