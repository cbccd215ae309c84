/*
 * Checks, over a table of server texts, how SplitServerAddress divides a text into a host and an
 * optional port, and which disconnect reason ServerAddressProblem gives, where zero means no
 * problem. Each AddressCase row holds the input, the expected host and port and the expected
 * reason.
 */
#include "rdp/DisconnectReasons.h"
#include "rdp/ServerAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase
{
    std::string server;
    std::string host;
    std::optional<uint32_t> port;
    int problem;
};

// gtest calls this overload to print a parameter, so a failing row is shown by its server text
// instead of its raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.server;
}

class ServerAddressTest : public testing::TestWithParam<AddressCase>
{
};

TEST_P(ServerAddressTest, SplitsThePortAndRefusesWhatIsNoAddress)
{
    ServerAddress address = SplitServerAddress(GetParam().server);
    EXPECT_EQ(address.host, GetParam().host);
    EXPECT_EQ(address.port, GetParam().port);
    EXPECT_EQ(ServerAddressProblem(GetParam().server), GetParam().problem);
}

constexpr int kName = DisconnectReason::InvalidServerName;
constexpr int kAddress = DisconnectReason::InvalidAddress;

// A numeric port outside 1 to 65535 is still split off but refused. A non-numeric suffix is not
// split, so host:port keeps its whole text as the host.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerAddressTest,
    testing::Values(AddressCase{"host1", "host1", std::nullopt, 0},
                    AddressCase{"10.0.0.5:3390", "10.0.0.5", 3390u, 0},
                    AddressCase{"rdp.example.com", "rdp.example.com", std::nullopt, 0},
                    AddressCase{"[fe80::1]:3389", "fe80::1", 3389u, 0}, AddressCase{"fe80::1", "fe80::1", std::nullopt, 0},
                    AddressCase{"\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8", "\xe6\x9c\x8d\xe5\x8a\xa1\xe5\x99\xa8", std::nullopt, 0},
                    AddressCase{"", "", std::nullopt, kName}, AddressCase{"host:0", "host", 0u, kName},
                    AddressCase{"host:70000", "host", 70000u, kName}, AddressCase{"bad host", "bad host", std::nullopt, kName},
                    AddressCase{"-x", "-x", std::nullopt, kName}, AddressCase{"a/b", "a/b", std::nullopt, kName},
                    AddressCase{"999.1.1.1", "999.1.1.1", std::nullopt, kAddress},
                    AddressCase{"10.0.0", "10.0.0", std::nullopt, kAddress},
                    AddressCase{"0.0.0.0", "0.0.0.0", std::nullopt, kAddress},
                    AddressCase{"fe80::1::2", "fe80::1::2", std::nullopt, kAddress},
                    AddressCase{"host:port", "host:port", std::nullopt, kName}));

} // namespace
