/*
 * Tests the VPN adapter tool in four parts: reading its metric argument, picking the adapter by
 * description, building the command line for the metric script, and running the real program in a
 * private network namespace. The namespace test copies the tool, and a recording program named
 * updateMetric.sh, into a temporary folder. Every script start is logged in that folder's log
 * directory, and the test reads the entries back in order.
 */
#include "common/CommandLine.h"
#include "fixtures/RequiredPeers.h"
#include "fixtures/StandInLog.h"
#include "tools/vpnadapter/AdapterMetric.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct MetricCase
{
    std::vector<std::string> arguments;
    std::optional<int> metric;
};

void PrintTo(const MetricCase& c, std::ostream* os)
{
    *os << testing::PrintToString(c.arguments);
}

class MetricArgumentTest : public testing::TestWithParam<MetricCase>
{
};

TEST_P(MetricArgumentTest, ReadsTheMetricOrRefuses)
{
    // Only the first argument counts. No argument gives the default 1. Leading blanks and trailing
    // text are skipped, so " 20x" gives 20 and the "9" after it is ignored. No digits, or a value
    // one past INT32_MAX, gives no metric.
    EXPECT_EQ(AdapterMetric::MetricFromArguments(GetParam().arguments), GetParam().metric);
}

INSTANTIATE_TEST_SUITE_P(Cases, MetricArgumentTest,
                         testing::Values(MetricCase{{}, 1}, MetricCase{{"-5"}, -5}, MetricCase{{" 20x", "9"}, 20},
                                         MetricCase{{"abc"}, std::nullopt},
                                         MetricCase{{"2147483648"}, std::nullopt}));

TEST(VpnAdapterTest, TheFirstAdapterWithExactlyTheDescriptionIsTaken)
{
    std::vector<platform::NetworkAdapter> adapters{{"lo", ""},
                                                   {"tun9", "orvanta_ssl_vpn_adapter"},
                                                   {"tun0", "Orvanta_SSL_VPN_Adapter"},
                                                   {"tun1", "Orvanta_SSL_VPN_Adapter"}};
    // The match is exact and case-sensitive, and the first match in list order wins: tun9's
    // lower-case description is passed over, and tun0 comes before tun1.
    EXPECT_EQ(AdapterMetric::FindVpnAdapter(adapters), "tun0");
    // Removing tun0 and tun1 leaves only lo and tun9, neither an exact match, so no adapter is
    // found.
    adapters.erase(adapters.begin() + 2, adapters.end());
    EXPECT_EQ(AdapterMetric::FindVpnAdapter(adapters), std::nullopt);
}

TEST(VpnAdapterTest, AnAdapterNameWithBlanksReachesTheScriptAsOneArgument)
{
    // The script path is the folder plus /updateMetric.sh. The quoting keeps the blanks in the
    // folder and in the adapter name inside single arguments.
    EXPECT_EQ(SplitCommandLine(AdapterMetric::UpdateMetricCommandLine("/opt/my host", "VPN adapter 2", -5)),
              (std::vector<std::string>{"/opt/my host/updateMetric.sh", "VPN adapter 2", "-5"}));
}

// The real tool in a network namespace of its own, with interfaces carrying aliases.
class VpnAdapterNamespaceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_namespace = "orvtest" + std::to_string(getpid());
        // Creating a namespace needs root and iproute2; without them the test is skipped rather
        // than failed.
        if (std::system(("ip netns add " + m_namespace + " 2>/dev/null").c_str()) != 0)
            ORVANTA_SKIP_WITHOUT_PEER("this machine lets the test create no network namespace (needs root and iproute2)");
        // Set only after creation succeeded, so TearDown deletes a namespace only if this test
        // made it.
        m_created = true;
        // Two veth pairs: orvcase0 carries the description in lower case and must be passed over,
        // while orvvpn0 carries it exactly and must be chosen.
        Ip("link add orvcase0 type veth peer name orvcase1"); // veth: no dummy driver is needed
        Ip("link set orvcase0 alias orvanta_ssl_vpn_adapter");
        Ip("link add orvvpn0 type veth peer name orvvpn1");
        Ip("link set orvvpn0 alias Orvanta_SSL_VPN_Adapter");
        m_folder = fs::temp_directory_path() / ("orv-adapter-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder / "log");
        fs::copy_file(ORVANTA_VPNADAPTER_PROGRAM, m_folder / "OrvVpnAdapterInfo");
        fs::copy_file(ORVANTA_RECORDER_PROGRAM, m_folder / "updateMetric.sh");
        // The recorder started as updateMetric.sh logs each of its starts into this folder.
        setenv("ORVANTA_FIXTURE_LOG", (m_folder / "log").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_created)
            [[maybe_unused]] int rc = std::system(("ip netns delete " + m_namespace).c_str());
        fs::remove_all(m_folder);
    }

    void Ip(const std::string& command)
    {
        ASSERT_EQ(std::system(("ip -n " + m_namespace + " " + command).c_str()), 0) << command;
    }

    std::vector<StandInLog::Start> Run(const std::string& arguments, size_t expectedStarts)
    {
        // The tool's path is single-quoted for the shell. Running it in the namespace means it
        // sees only the interfaces made above.
        std::string command = "ip netns exec " + m_namespace + " '" + (m_folder / "OrvVpnAdapterInfo").string() +
                              "' " + arguments;
        EXPECT_EQ(std::system(command.c_str()), 0);
        // The log keeps growing across runs of one test, so expectedStarts counts every start so
        // far, not just this run's.
        return StandInLog(m_folder / "log").WaitForStarts("updateMetric.sh", expectedStarts);
    }

    std::string m_namespace;
    bool m_created = false;
    fs::path m_folder;
};

TEST_F(VpnAdapterNamespaceTest, TheScriptGetsTheAdapterWithTheExactAliasAndTheMetric)
{
    auto starts = Run("", 1);
    ASSERT_EQ(starts.size(), 1u);
    // With no argument the metric is 1, and the adapter is orvvpn0, whose alias matches exactly.
    EXPECT_EQ(starts[0].argv, (std::vector<std::string>{(m_folder / "updateMetric.sh").string(), "orvvpn0", "1"}));
    starts = Run("-5", 2);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].argv.back(), "-5");
    // A metric that is no number starts nothing: the next good run's start is the next one logged.
    Run("abc", 2);
    starts = Run("7", 3);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[2].argv.back(), "7");
    // The earlier entries are unchanged, so the log keeps runs in order.
    EXPECT_EQ(starts[0].argv.back(), "1");
    EXPECT_EQ(starts[1].argv.back(), "-5");
}

} // namespace
