#include "common/HostFolder.h"
#include "fixtures/StandInLog.h"
#include "common/TextCodec.h"
#include "vpn/EngineConfiguration.h"
#include "fixtures/VpnDriver.h"
#include "vpn/VpnManager.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include "fixtures/QtTestApplication.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using RecordingVpnManager = VpnDriver;

// A listener at the management socket that is not the engine the client started: it prompts for the
// management password as an engine would and keeps what it is sent.
class ForeignListener
{
public:
    ForeignListener()
    {
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            m_socket = m_server.nextPendingConnection();
            ++connections;
            m_socket->write("ENTER PASSWORD:");
            QObject::connect(m_socket, &QLocalSocket::readyRead, [this] { received += m_socket->readAll().toStdString(); });
            QObject::connect(m_socket, &QLocalSocket::disconnected, [this] { ++disconnections; });
        });
    }
    bool Listen(const std::string& path) { return m_server.listen(QString::fromStdString(path)); }

    int connections = 0;
    int disconnections = 0;
    std::string received;

private:
    QLocalServer m_server;
    QLocalSocket* m_socket = nullptr;
};

class VpnManagerTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        EnsureQtApplication<QCoreApplication>();
    }

    void SetUp() override
    {
        m_scratch = fs::temp_directory_path() / ("orv-vpn-" + std::to_string(getpid()));
        fs::remove_all(m_scratch);
        fs::create_directories(m_scratch / "log");
        fs::create_directories(m_scratch / "runtime");
        setenv("ORVANTA_FIXTURE_LOG", (m_scratch / "log").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_scratch / "runtime").c_str(), 1);
        fs::create_directories(VpnManager::EngineFolder() + "/config");
        std::ofstream(VpnManager::EngineFolder() + "/config/client.ovpn") << "client\nremote old.example 443\n";
    }
    void TearDown() override
    {
        unsetenv("ORVANTA_FAKE_ENGINE");
        fs::remove_all(m_scratch);
    }

    // The lines the scripted engine received, each with its line feed.
    std::vector<std::string> EngineReceived()
    {
        std::vector<std::string> lines;
        std::ifstream log(m_scratch / "log" / "management.log");
        for (std::string line; std::getline(log, line);)
            lines.push_back(line + "\n");
        return lines;
    }

    template <typename Done>
    bool RunUntil(Done done, int seconds = 10)
    {
        for (int i = 0; i < seconds * 100 && !done(); ++i) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    fs::path m_scratch;
};

TEST_F(VpnManagerTest, StartsTheEngineAndLeadsItToConnected)
{
    // The engine starts listening late: the client tries again until it does.
    setenv("ORVANTA_FAKE_ENGINE", "late", 1);
    RecordingVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "p w\"\\d", "--verb 3"), 1);

    auto starts = StandInLog(m_scratch / "log").WaitForStarts("openvpn", 1);
    ASSERT_EQ(starts.size(), 1u);
    const auto& argv = starts[0].argv;
    auto management = std::find(argv.begin(), argv.end(), "--management");
    ASSERT_TRUE(management != argv.end() && argv.end() - management > 3);
    // The management socket lies in the user's private runtime folder.
    EXPECT_EQ(*(management + 1), (m_scratch / "runtime" / "orvanta-management.sock").string());
    EXPECT_EQ(*(management + 2), "unix");
    std::string passwordFile = *(management + 3);
    struct stat st {};
    ASSERT_EQ(stat(passwordFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string managementPassword;
    std::getline(std::ifstream(passwordFile), managementPassword);
    EXPECT_EQ(managementPassword.size(), 15u);
    EXPECT_EQ(argv.back(), "3"); // the extra text, split like the rest
    std::ifstream config(VpnManager::EngineFolder() + "/config/client.ovpn");
    std::string first, second;
    std::getline(config, first), std::getline(config, second);
    EXPECT_EQ(second, "remote vpn.example 1194");

    ASSERT_TRUE(RunUntil([&] { return vpn.State() == 1; }));
    auto received = EngineReceived();
    ASSERT_GE(received.size(), 7u);
    EXPECT_EQ(received[0], managementPassword + "\n");
    EXPECT_EQ(received[5], "username \"Auth\" \"ann\"\n");
    EXPECT_EQ(received[6], "password \"Auth\" \"p w\\\"\\\\d\"\n");
    EXPECT_FALSE(fs::exists(passwordFile)); // gone once the prompt was answered

    EXPECT_EQ(vpn.StopVpn(), 1);
    EXPECT_EQ(vpn.State(), 0);
    EXPECT_EQ(vpn.states.back(), 0);
}

TEST_F(VpnManagerTest, AListenerThatIsNotTheEngineGetsNothing)
{
    // The started engine never listens; another program of the user's holds the management socket.
    setenv("ORVANTA_FAKE_ENGINE", "silent", 1);
    ForeignListener foreign;
    ASSERT_TRUE(foreign.Listen((m_scratch / "runtime" / "orvanta-management.sock").string()));
    RecordingVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "secret", ""), 1);
    ASSERT_EQ(StandInLog(m_scratch / "log").WaitForStarts("openvpn", 1).size(), 1u);
    // The client connects, sees who listens and hangs up without a word.
    ASSERT_TRUE(RunUntil([&] { return foreign.disconnections >= 1; }, 15));
    EXPECT_GE(foreign.connections, 1);
    EXPECT_EQ(foreign.received, "");
    EXPECT_EQ(vpn.State(), 0);
    vpn.StopVpn();
}

// A process of an earlier run, started from `program` (a copy of sleep) and left running; killed with
// the object whatever happened to it.
class Leftover
{
public:
    explicit Leftover(const fs::path& program)
    {
        fs::create_directories(program.parent_path());
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "1000", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Running that program once its command line names it (not the test's, which fork copied).
        for (int i = 0; pid > 0 && i < 1500; ++i) {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
            if (text.find(program.string()) != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Leftover()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
};

// Whether the process ended, and by which signal (0: still runs, or ended another way).
int EndedBySignal(pid_t pid, int seconds)
{
    for (int i = 0;; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        if (i >= seconds * 100)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(VpnManagerTest, AnEngineLeftBehindIsEndedAtTheNextStartAndNoOtherProcess)
{
    // The pid file names an engine of an earlier run: it is told to exit before the new one starts.
    Leftover engine(m_scratch / "old" / "orvanta_sslvpn" / "bin" / "orvanta_sslvpn");
    std::ofstream(m_scratch / "runtime" / "orvanta-sslvpn.pid") << engine.pid << "\n";
    {
        RecordingVpnManager vpn;
        setenv("ORVANTA_FAKE_ENGINE", "silent", 1);
        ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "pw", ""), 1);
        EXPECT_EQ(EndedBySignal(engine.pid, 15), SIGTERM);
        engine.pid = -1; // reaped
        ASSERT_EQ(StandInLog(m_scratch / "log").WaitForStarts("openvpn", 1).size(), 1u);
        vpn.StopVpn();
    }

    // A process that has taken the recorded number since is no engine: it is left alone.
    Leftover other(m_scratch / "old" / "bin" / "sleep-of-another-program");
    std::ofstream(m_scratch / "runtime" / "orvanta-sslvpn.pid") << other.pid << "\n";
    RecordingVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "pw", ""), 1);
    // The new engine has started: whatever was to be done to the recorded process is done.
    ASSERT_EQ(StandInLog(m_scratch / "log").WaitForStarts("openvpn", 2).size(), 2u);
    EXPECT_EQ(EndedBySignal(other.pid, 0), 0) << "a process that is no engine was ended";
    vpn.StopVpn();
}

struct RefusedCase
{
    const char* name;
    std::string entry;
    std::string user;
    std::string password;
    std::string extra;
};

void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedStartTest : public VpnManagerTest, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedStartTest, StartsNothingAndChangesNothing)
{
    const RefusedCase& c = GetParam();
    std::string configBefore = "client\nremote old.example 443\n";
    RecordingVpnManager vpn;
    EXPECT_EQ(vpn.StartVpn(c.entry, c.user, c.password, c.extra), 0);
    EXPECT_EQ(vpn.State(), 0);
    // An accepted start right after it: once that engine has recorded its start, an engine of the
    // refused request would have recorded its own before.
    setenv("ORVANTA_FAKE_ENGINE", "silent", 1);
    ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "pw", ""), 1);
    ASSERT_EQ(StandInLog(m_scratch / "log").WaitForStarts("openvpn", 1).size(), 1u);
    auto starts = StandInLog(m_scratch / "log").Starts("openvpn");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(std::count(starts[0].argv.begin(), starts[0].argv.end(), "--up"), 0);
    std::ifstream config(VpnManager::EngineFolder() + "/config/client.ovpn");
    std::string content((std::istreambuf_iterator<char>(config)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "client\nremote vpn.example 1194\n");
    vpn.StopVpn();
}

INSTANTIATE_TEST_SUITE_P(
    Portal, RefusedStartTest,
    testing::Values(RefusedCase{"script options", "vpn.example:1194", "ann", "pw",
                                "--script-security 2 --up \"/usr/bin/touch /tmp/p\""},
                    RefusedCase{"a new configuration line", "vpn.example:1194\nup /tmp/x", "ann", "pw", ""},
                    RefusedCase{"a blank in the entry", "vpn.example 1194 --up x", "ann", "pw", ""},
                    RefusedCase{"a line break in the user", "vpn.example:1194", "ann\nhold release", "pw", ""},
                    RefusedCase{"a line break in the password", "vpn.example:1194", "ann", "pw\r\nsignal SIGTERM", ""}));

TEST_F(VpnManagerTest, StopBeforeTheEngineAnswersLeavesNoPasswordFile)
{
    setenv("ORVANTA_FAKE_ENGINE", "silent", 1);
    RecordingVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "pw", ""), 1);
    auto starts = StandInLog(m_scratch / "log").WaitForStarts("openvpn", 1);
    ASSERT_EQ(starts.size(), 1u);
    auto management = std::find(starts[0].argv.begin(), starts[0].argv.end(), "--management");
    std::string passwordFile = *(management + 3);
    EXPECT_TRUE(fs::exists(passwordFile));
    EXPECT_EQ(vpn.StopVpn(), 0);
    EXPECT_FALSE(fs::exists(passwordFile));
}

} // namespace

#include <sys/socket.h>
#include <sys/un.h>

namespace {

TEST_F(VpnManagerTest, TheStateStaysWhenTheEngineGoesAway)
{
    // The engine closes the management connection once it has reported the connection.
    setenv("ORVANTA_FAKE_ENGINE", "drop", 1);
    RecordingVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "pw", ""), 1);
    ASSERT_TRUE(RunUntil([&] { return vpn.State() == 1; }));
    // Once the client has seen the connection close, the state is still the last one told.
    ASSERT_TRUE(RunUntil([&] { return vpn.ManagementConnected() == false; }));
    EXPECT_EQ(vpn.State(), 1);
    EXPECT_EQ(vpn.StopVpn(), 1);
}

// A service listening on its socket is handed the start instead of a direct start: the installed
// configuration folder, the service's options with the log in the state folder, and the password line.
TEST_F(VpnManagerTest, AListeningServiceStartsTheEngine)
{
    std::string path = (m_scratch / "service.sock").string();
    setenv("ORVANTA_VPN_SERVICE_SOCKET", path.c_str(), 1);
    int service = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(service, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(service, 1), 0);

    RecordingVpnManager vpn;
    ASSERT_EQ(vpn.StartVpn("vpn.example:1194", "ann", "pw", "--verb 4"), 1);
    int client = accept(service, nullptr, nullptr);
    char message[4096];
    ssize_t n = recv(client, message, sizeof message, 0);
    ASSERT_GT(n, 0);
    std::u16string text;
    for (ssize_t i = 0; i + 1 < n; i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(message[i]) | (message[i + 1] << 8));
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = text.find(u'\0', start)) != std::u16string::npos; start = end + 1)
        fields.push_back(TextCodec::Utf16ToUtf8(text.substr(start, end - start)));
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(text.size(), fields[0].size() + fields[1].size() + fields[2].size() + 3);
    EXPECT_EQ(fields[0], ModuleDirectory() + "/orvanta_sslvpn/config/");
    EXPECT_EQ(fields[1], EngineConfiguration::ServiceOptions(VpnManager::EngineFolder() + "/log/client.log",
                                                             (m_scratch / "management" / std::to_string(getuid())).string() + ".sock",
                                                             "--verb 4"));
    ASSERT_EQ(fields[2].size(), 16u);
    EXPECT_EQ(fields[2].back(), '\n');
    EXPECT_TRUE(StandInLog(m_scratch / "log").Starts("openvpn").empty()); // nothing started directly

    // What the service says is only told on; the client ends the engine by closing the channel.
    send(client, "started 1", 9, 0);
    vpn.StopVpn();
    // Closed; with the service's message unread, the kernel reports the close as a reset.
    ssize_t end = recv(client, message, sizeof message, 0);
    EXPECT_TRUE(end == 0 || (end < 0 && errno == ECONNRESET)) << end;
    close(client);
    close(service);
    unsetenv("ORVANTA_VPN_SERVICE_SOCKET");
}

} // namespace
