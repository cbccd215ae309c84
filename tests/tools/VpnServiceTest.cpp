// The VPN service (orvanta-vpnservice) for real: it runs as root from a host folder of the tunnel test
// network (fixtures/VpnTestNetwork.h) on a private socket, and unprivileged test users ask it, by hand
// and through the real program, to start the engine.
#include "common/TextCodec.h"
#include "platform/Descriptor.h"
#include "fixtures/CommandOutput.h"
#include "fixtures/ProgramHost.h"
#include "fixtures/RequiredPeers.h"
#include "fixtures/TestUser.h"
#include "fixtures/VpnTestNetwork.h"
#include "tools/vpnservice/StartMessage.h"
#include "vpn/EngineConfiguration.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// Encodes text as UTF-16 little-endian, low byte first, the form the start message's fields take;
// "A" becomes 0x41 0x00.
std::string Utf16Field(const std::string& text)
{
    std::string bytes;
    for (char16_t unit : TextCodec::Utf8ToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Two zero bytes: the UTF-16 terminator that ends every field of a start message.
const std::string kZero(2, '\0');

// A start message, together with either the text a refusal must contain or nullptr for a message
// that must be read.
struct MessageCase
{
    const char* name;
    std::string bytes;
    const char* refusal; // nullptr: read
};

void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartMessageTest : public testing::TestWithParam<MessageCase>
{
};

TEST_P(StartMessageTest, IsReadOrRefused)
{
    const MessageCase& c = GetParam();
    // The result holds either the message or the refusal text. On an unexpected refusal the text
    // is printed.
    auto result = ReadStartMessage(c.bytes);
    if (c.refusal == nullptr) {
        ASSERT_TRUE(std::holds_alternative<StartMessage>(result)) << std::get<std::string>(result);
        const StartMessage& message = std::get<StartMessage>(result);
        // The at-limit case sends the password line with its line feed but expects the password
        // without it, so the reader drops the line feed.
        EXPECT_EQ(message.workingFolder, "/opt/o/orvanta_sslvpn/config/");
        EXPECT_EQ(message.password, "Lomtrexhaqidue#");
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        EXPECT_NE(std::get<std::string>(result).find(c.refusal), std::string::npos) << std::get<std::string>(result);
    }
}

// The message the client itself builds; the cases below cut or extend it.
const std::string kWhole = EngineConfiguration::ServiceStartMessage(
    "/opt/o/orvanta_sslvpn/config/", EngineConfiguration::ServiceOptions("/h/l/client.log", "/run/orvanta/management/1000.sock", ""),
    "Lomtrexhaqidue#");

// Sizes count in UTF-16 units. The 29-character folder plus its terminator is 30, the 16-character
// password line plus its terminator is 17, and 1 more ends the options. With 1024 − 30 − 17 − 1 =
// 976 x's the whole message is 1024 units, 2048 bytes, and is read; one x more makes 2050 bytes
// and is refused. In the lone-surrogate case, the bytes 0x00 0xD8 form the high surrogate 0xD800,
// and no low surrogate follows it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartMessageTest,
    testing::Values(
        MessageCase{"the client's own message", kWhole, nullptr},
        MessageCase{"at the size limit", Utf16Field("/opt/o/orvanta_sslvpn/config/") + kZero +
                                              Utf16Field(std::string(2048 / 2 - 30 - 17 - 1, 'x')) + kZero +
                                              Utf16Field("Lomtrexhaqidue#\n") + kZero,
                    nullptr},
        MessageCase{"over the size limit", Utf16Field("/opt/o/orvanta_sslvpn/config/") + kZero +
                                               Utf16Field(std::string(2048 / 2 - 30 - 17, 'x')) + kZero +
                                               Utf16Field("Lomtrexhaqidue#\n") + kZero,
                    "longer"},
        MessageCase{"truncated inside the options", kWhole.substr(0, 200), "lacks a field"},
        MessageCase{"the last terminator missing", kWhole.substr(0, kWhole.size() - 2), "lacks a field"},
        MessageCase{"fields without terminators", Utf16Field("/opt/o/orvanta_sslvpn/config/ --log x"), "lacks a field"},
        MessageCase{"an odd length", kWhole + std::string(1, 'x'), "not whole"},
        MessageCase{"a fourth field", kWhole + Utf16Field("--up x") + kZero, "more than its three"},
        MessageCase{"a lone surrogate", std::string("\x00\xD8", 2) + kWhole, "not valid UTF-16"},
        MessageCase{"an empty working folder", kZero + Utf16Field("--log x") + kZero + Utf16Field("pw\n") + kZero,
                    "empty"},
        MessageCase{"two password lines", Utf16Field("/f") + kZero + Utf16Field("--log x") + kZero +
                                              Utf16Field("pw\nhold release\n") + kZero,
                    "password line"},
        MessageCase{"a password without its line feed",
                    Utf16Field("/f") + kZero + Utf16Field("--log x") + kZero + Utf16Field("pw") + kZero, "password line"},
        MessageCase{"nothing", "", "lacks a field"}));

// ---------------------------------------------------------------------------------------------------

// A connection to the service made by `user`: the service reads the identity of whoever connected.
int ConnectAs(const Account& user, const std::string& path)
{
    return UnixConnectionAs(user, path);
}

// The next message on a connection; "<closed>" when it closed, "<none>" when nothing came in time.
std::string NextMessage(int fd, int timeoutMs = 10000)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return "<none>";
    char buffer[2048];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "<closed>";
}

bool ProcessRuns(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Any state but zombie counts as running. A process already reaped has no status file and
        // counts as gone.
        if (line.starts_with("State:")) return line.find('Z') == std::string::npos;
    }
    return false;
}

std::string ProcFile(int pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The real user id of a process, or -1.
long UserOf(int pid)
{
    std::istringstream status(ProcFile(pid, "status"));
    std::string line;
    while (std::getline(status, line)) {
        // The Uid line lists the real, effective, saved and file-system ids; stol reads the first,
        // the real id, and stops at the tab after it.
        if (line.starts_with("Uid:")) return std::stol(line.substr(4));
    }
    return -1;
}

// The files below `folder` that hold `text`.
std::vector<fs::path> FilesHolding(const fs::path& folder, const std::string& text)
{
    std::vector<fs::path> found;
    // Folders that cannot be read are skipped, and each regular file is read whole and searched as
    // bytes.
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (content.find(text) != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

// The service running from the test network's host folder, on a socket of its own.
class ServiceDaemon
{
public:
    ServiceDaemon(const fs::path& host, const fs::path& folder)
        : m_socket((folder / "service.sock").string()), m_log(folder / "service.log")
    {
        // The program is put into the host folder and started from that copy, replacing any copy
        // left by an earlier run.
        fs::copy_file(ORVANTA_VPNSERVICE_PROGRAM, host / "orvanta-vpnservice", fs::copy_options::overwrite_existing);
        m_pid = fork();
        // The child sends its output to service.log, which the constructor watches; exit status
        // 127 marks a failed exec.
        if (m_pid == 0) {
            int out = open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            std::string program = (host / "orvanta-vpnservice").string();
            execl(program.c_str(), program.c_str(), "--socket", m_socket.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Listening needs both the word "listening" in the log and a still-running process, so a
        // service that printed it and then exited does not count as up.
        m_listening = WaitFor([&] { return Log().find("listening") != std::string::npos || !ProcessRuns(m_pid); }, 10) &&
                      ProcessRuns(m_pid);
    }
    // The service is asked to stop, which ends its engines; one that does not is ended with them.
    ~ServiceDaemon()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        // If the service is not reaped in time, its engines are killed while it still exists,
        // because Engines finds them through the service's own /proc entry.
        if (!WaitFor([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 10)) {
            for (int engine : Engines()) kill(engine, SIGKILL);
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool listening() const { return m_listening; }
    const std::string& socket() const { return m_socket; }
    std::string Log() const { return FileText(m_log); }
    // The processes the service started and that still run.
    std::vector<int> Engines() const
    {
        std::vector<int> engines;
        // Each thread's children file lists the processes that thread started. Only the ones still
        // running are kept, so a zombie engine is not counted.
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(m_pid) + "/task")) {
            std::istringstream children(FileText(task.path() / "children"));
            for (int child; children >> child;)
                if (ProcessRuns(child)) engines.push_back(child);
        }
        return engines;
    }
    // Asks the service to stop; its exit status.
    int Stop()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // m_pid is cleared so the destructor does nothing more. A death by signal is reported as
        // 128 plus the signal number, as shells do.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    static std::string FileText(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string m_socket;
    fs::path m_log;
    pid_t m_pid = -1;
    bool m_listening = false;
};

// The tunnel test network, the service in its host folder, and two test users with a folder each.
class VpnServiceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "the service runs as root and is asked by other users";
        m_ann = TestUser("orvtest");
        m_bob = TestUser("orvtest2");
        ASSERT_TRUE(m_ann && m_bob) << "no test users could be made";
        m_network = std::make_unique<VpnTestNetwork>();
        // A machine that cannot build the tunnel network skips the test, giving the network's
        // reason.
        if (!m_network->Unavailable().empty())
            ORVANTA_SKIP_WITHOUT_PEER(m_network->Unavailable());
        ASSERT_TRUE(m_network->ready());
        for (const Account* user : {&*m_ann, &*m_bob}) {
            fs::path own = UserFolder(*user);
            fs::create_directories(own);
            // Each user owns their own folder, which is where the accepted logs of the cases below
            // are placed.
            ASSERT_EQ(chown(own.c_str(), user->pw_uid, user->pw_gid), 0);
        }
        m_service = std::make_unique<ServiceDaemon>(m_network->hostFolder(), m_network->folder());
        ASSERT_TRUE(m_service->listening()) << m_service->Log();
    }
    void TearDown() override
    {
        // The service is stopped before the network it runs from is taken down.
        m_service.reset();
        m_network.reset();
    }

    fs::path UserFolder(const Account& user) const { return m_network->folder() / user.pw_name; }
    std::string ConfigFolder() const { return (m_network->hostFolder() / "orvanta_sslvpn" / "config").string() + "/"; }

    // Where the service's engine for `user` takes management connections.
    std::string ManagementSocket(const Account& user) const
    {
        // Built from the service's socket and the user id, so each user's engine has a socket of
        // its own.
        return EngineConfiguration::ServiceManagementSocket(m_service->socket(), user.pw_uid);
    }

    // The client's options for `user`'s start.
    std::string Options(const Account& user, const std::string& extra = "") const
    {
        return EngineConfiguration::ServiceOptions((UserFolder(user) / "client.log").string(), ManagementSocket(user),
                                                   extra);
    }

    std::string Message(const Account& user, const std::string& extra = "",
                        const std::string& password = "Lomtrexhaqidue#") const
    {
        // extra is appended to the client's options. The cases use it for options the service must
        // refuse or, for --verb 4, allow.
        return EngineConfiguration::ServiceStartMessage(ConfigFolder(), Options(user, extra), password);
    }

    // Connects as `user` and sends `bytes` as one message; the connection.
    int Send(const Account& user, const std::string& bytes)
    {
        // The descriptor is −1 when connecting failed; it is returned anyway, and the expectation
        // has already recorded the failure.
        int fd = ConnectAs(user, m_service->socket());
        EXPECT_GE(fd, 0) << "could not connect as " << user.pw_name;
        if (fd >= 0) {
            EXPECT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        }
        return fd;
    }

    // The engine's process id from the service's answer to a start, or -1.
    static int StartedEngine(int fd)
    {
        std::string reply = NextMessage(fd);
        // A start is answered with "started <pid>". Anything else, whether a refusal, a timeout or
        // a closed connection, gives −1.
        return reply.starts_with("started ") ? std::stoi(reply.substr(8)) : -1;
    }

    std::optional<Account> m_ann;
    std::optional<Account> m_bob;
    std::unique_ptr<VpnTestNetwork> m_network;
    std::unique_ptr<ServiceDaemon> m_service;
};

TEST_F(VpnServiceTest, RefusesWhatCouldRunTheCallersCodeAsRootAndStartsNothing)
{
    const fs::path config = ConfigFolder();
    const fs::path elsewhere = m_network->folder() / "elsewhere";
    fs::create_directories(elsewhere);
    // A copy of the real configuration outside the installed folder, so the refusal is for its
    // place and not for a missing file.
    fs::copy_file(config / "client.ovpn", elsewhere / "client.ovpn");
    auto withFolder = [&](const std::string& folder) {
        return EngineConfiguration::ServiceStartMessage(folder, Options(*m_ann), "pw0123");
    };
    auto withOptions = [&](const std::string& options) {
        return EngineConfiguration::ServiceStartMessage(config.string() + "/", options, "pw0123");
    };
    std::string fixed = Options(*m_ann);
    struct Case
    {
        std::string name;
        std::string bytes;
        std::string refusal;
        std::function<void()> prepare = {};
        std::function<void()> restore = {};
    };
    // In the option cases, "stdin" is swapped for a file path, and the socket path with the five
    // characters after it is swapped for a TCP address and port. Either change makes the options
    // differ from the client's own set. Cases with prepare and restore change ownership or
    // permissions on the real configuration only while they run.
    std::vector<Case> cases = {
        {"a working folder outside the installed ones", withFolder(elsewhere.string() + "/"), "not an installed configuration folder"},
        {"the installed folder's parent", withFolder(m_network->hostFolder().string()), "not an installed configuration folder"},
        {"a relative working folder", withFolder("orvanta_sslvpn/config/"), "not an installed configuration folder"},
        {"a configuration folder the user owns", Message(*m_ann), "does not belong to the administrator",
         [&] { ASSERT_EQ(chown(config.c_str(), m_ann->pw_uid, m_ann->pw_gid), 0); },
         [&] { ASSERT_EQ(chown(config.c_str(), 0, 0), 0); }},
        {"a configuration others may change", Message(*m_ann), "may be changed by other users",
         [&] { fs::permissions(config / "client.ovpn", fs::perms::others_write, fs::perm_options::add); },
         [&] { fs::permissions(config / "client.ovpn", fs::perms::others_write, fs::perm_options::remove); }},
        {"an option not in the client's set", withOptions(std::string(fixed).replace(fixed.find("stdin"), 5, "/tmp/pw")),
         "not the client's own options"},
        {"the options without the log", withOptions(fixed.substr(fixed.find(" --config") + 1)), "not the client's own options"},
        {"a log the user may not write",
         withOptions(EngineConfiguration::ServiceOptions("/root/orv-service-test.log", ManagementSocket(*m_ann), "")),
         "the user may not write it"},
        {"a log that is a switch of the kernel's that everyone may write",
         withOptions(EngineConfiguration::ServiceOptions("/proc/sys/kernel/ns_last_pid", ManagementSocket(*m_ann), "")),
         "file system of the kernel"},
        {"a log on the kernel's device file system",
         withOptions(EngineConfiguration::ServiceOptions("/dev/orv-service-test.log", ManagementSocket(*m_ann), "")),
         "devtmpfs", [&] { std::ofstream("/dev/orv-service-test.log"); chmod("/dev/orv-service-test.log", 0666); },
         [&] { fs::remove("/dev/orv-service-test.log"); }},
        {"another user's management socket", withOptions(EngineConfiguration::ServiceOptions(
                                                 (UserFolder(*m_ann) / "client.log").string(), ManagementSocket(*m_bob), "")),
         "not this user's"},
        {"a management socket of the user's choosing",
         withOptions(EngineConfiguration::ServiceOptions((UserFolder(*m_ann) / "client.log").string(),
                                                         (UserFolder(*m_ann) / "m.sock").string(), "")),
         "not this user's"},
        {"a management port instead of a socket",
         withOptions(std::string(fixed).replace(fixed.find(ManagementSocket(*m_ann)), ManagementSocket(*m_ann).size() + 5,
                                                "127.0.0.1 25340")),
         "not the client's own options"},
        {"over the size limit", Message(*m_ann, std::string(1100, 'x')), "longer than the service takes"},
        {"a truncated message", Message(*m_ann).substr(0, 300), "lacks a field"},
        {"fields without their terminators", Utf16Field(config.string() + " " + fixed + " pw0123\n"), "lacks a field"},
    };
    // --verb 4 alone is accepted in the next test, so the --verb entries here show two things:
    // higher levels are refused, and so is anything added after --verb 4.
    for (const char* extra : {"--up /tmp/x", "--script-security 2", "--plugin /tmp/x.so", "--config /tmp/x.ovpn",
                              "--log /tmp/x", "--management 0.0.0.0 1", "--cd /tmp", "--writepid /etc/x",
                              "--verb 4 --route-up /tmp/x", "--verb 5", "--verb 7", "--verb 11"})
        cases.push_back({std::string("the extra text ") + extra, Message(*m_ann, extra), "not allowed"});

    // A caller that says nothing keeps nobody else waiting, and is sent away after a while.
    int silent = ConnectAs(*m_ann, m_service->socket());
    ASSERT_GE(silent, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // prepare and restore run around the send, so one case's change to the configuration does
        // not leak into the next.
        if (c.prepare) c.prepare();
        int fd = Send(*m_ann, c.bytes);
        std::string reply = NextMessage(fd);
        EXPECT_TRUE(reply.starts_with("refused: ")) << reply;
        EXPECT_NE(reply.find(c.refusal), std::string::npos) << reply;
        // A refusal must also close the connection, and no engine may be running after any case.
        EXPECT_EQ(NextMessage(fd), "<closed>");
        close(fd);
        if (c.restore) c.restore();
        EXPECT_TRUE(m_service->Engines().empty());
    }
    // These checks show that no refused start reached its target: the /root log was not created,
    // ns_last_pid still holds only digits, and the user's own log was never opened.
    EXPECT_FALSE(fs::exists("/root/orv-service-test.log"));
    EXPECT_EQ(OutputOf("cat /proc/sys/kernel/ns_last_pid").value_or("").find_first_not_of("0123456789\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(UserFolder(*m_ann) / "client.log")) << "a refused start opened its log";
    // The silent connection stayed open through every case above, which were served meanwhile;
    // only now is it refused for its timeout.
    EXPECT_EQ(NextMessage(silent), "refused: no start message came in time");
    close(silent);
    // pw0123 is sent in every case, so it must appear nowhere in the service's log.
    EXPECT_EQ(m_service->Log().find("pw0123"), std::string::npos) << "the service wrote a password";
}

TEST_F(VpnServiceTest, StartsTheEngineAsRootWithThePasswordOnItsInputAndEndsItWithTheClient)
{
    // --verb 4 is the extra the service allows; the command-line check below expects it to reach
    // the engine.
    int ann = Send(*m_ann, Message(*m_ann, "--verb 4"));
    int engine = StartedEngine(ann);
    ASSERT_GT(engine, 0) << m_service->Log();
    EXPECT_EQ(UserOf(engine), 0);
    std::string commandLine = ProcFile(engine, "cmdline");
    // /proc cmdline separates arguments with NUL bytes, so words joined with '\0' match only as a
    // run of consecutive arguments.
    auto words = [](std::initializer_list<std::string> list) {
        std::string joined;
        for (const std::string& word : list) joined += word + '\0';
        return joined;
    };
    // The management interface listens on the user's own unix socket and takes its password file
    // as /dev/fd/0, the engine's standard input, so the password never appears on the command
    // line.
    EXPECT_NE(commandLine.find(words({"--management", ManagementSocket(*m_ann), "unix", "/dev/fd/0"})), std::string::npos);
    EXPECT_NE(commandLine.find(words({"--management-client-user", "orvtest"})), std::string::npos);
    EXPECT_NE(commandLine.find(words({"--verb", "4"})), std::string::npos);
    EXPECT_EQ(commandLine.find("Lomtrexhaqidue#"), std::string::npos);
    EXPECT_EQ(commandLine.find("--log"), std::string::npos);
    // parent_path on the trailing-slash form drops only the empty last element, so the expected
    // working folder is ".../config".
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(engine) + "/cwd"), fs::path(ConfigFolder()).parent_path());

    // The log is the user's own file, written by the engine.
    fs::path log = UserFolder(*m_ann) / "client.log";
    struct stat info{};
    ASSERT_EQ(stat(log.c_str(), &info), 0);
    // The log belongs to the user, not to root, even though the engine runs as root.
    EXPECT_EQ(info.st_uid, m_ann->pw_uid);
    // Waiting until grep finds the hold-release line shows the engine is up and writing to that
    // log.
    EXPECT_TRUE(WaitFor([&] { return OutputOf("grep -c 'Need hold release' '" + log.string() + "'").has_value(); }, 15));

    // The engine asks its own user for the password it read on its standard input; another user's
    // connection is turned away, and a listener on the old shared management port changes nothing.
    std::string answer;
    // Each try connects as the first user, takes the engine's first output as its prompt, and
    // answers with the password line. It then reads until SUCCESS appears, the channel closes or
    // 500 ms pass without data. A try counts once a prompt was read.
    EXPECT_TRUE(WaitFor([&] {
        int channel = UnixConnectionAs(*m_ann, ManagementSocket(*m_ann), SOCK_STREAM);
        bool asked = false;
        if (channel >= 0) {
            char buffer[256];
            pollfd p{channel, POLLIN, 0};
            asked = poll(&p, 1, 5000) == 1 && recv(channel, buffer, sizeof buffer, 0) > 0;
            send(channel, "Lomtrexhaqidue#\n", 16, 0);
            for (int i = 0; i < 20 && answer.find("SUCCESS") == std::string::npos && poll(&p, 1, 500) == 1;) {
                ssize_t n = recv(channel, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                answer.append(buffer, static_cast<size_t>(n));
            }
        }
        close(channel);
        return asked;
    }, 15));
    EXPECT_NE(answer.find("SUCCESS: password is correct"), std::string::npos) << answer;

    // The second user connecting to the first user's management socket must be closed without a
    // reply.
    int intruder = UnixConnectionAs(*m_bob, ManagementSocket(*m_ann), SOCK_STREAM);
    EXPECT_EQ(NextMessage(intruder), "<closed>") << "the engine answered another user";
    close(intruder);

    // Another user's start and hang-up leave this user's engine alone.
    int bob = Send(*m_bob, Message(*m_bob));
    int bobEngine = StartedEngine(bob);
    EXPECT_GT(bobEngine, 0) << m_service->Log();
    // Closing the second user's connection ends only that user's engine; the first user's
    // connection must get nothing within 200 ms.
    close(bob);
    EXPECT_TRUE(WaitFor([&] { return bobEngine <= 0 || !ProcessRuns(bobEngine); }, 10));
    EXPECT_TRUE(ProcessRuns(engine));
    EXPECT_EQ(NextMessage(ann, 200), "<none>") << "the first user's connection was ended";

    // The same user's new start replaces the engine.
    int again = Send(*m_ann, Message(*m_ann));
    int second = StartedEngine(again);
    ASSERT_GT(second, 0) << m_service->Log();
    // A new start by the same user ends the old engine; the old connection hears "ended: " and is
    // then closed.
    EXPECT_TRUE(NextMessage(ann).starts_with("ended: "));
    EXPECT_EQ(NextMessage(ann), "<closed>");
    EXPECT_FALSE(ProcessRuns(engine));
    // Only the new engine is left among the service's children.
    EXPECT_EQ(m_service->Engines(), std::vector<int>{second});
    close(ann);

    // Hanging up ends the engine.
    close(again);
    EXPECT_TRUE(WaitFor([&] { return !ProcessRuns(second); }, 10)) << m_service->Log();

    // So does the service's stop.
    int last = Send(*m_ann, Message(*m_ann));
    int third = StartedEngine(last);
    ASSERT_GT(third, 0);
    // Stopping the service with SIGTERM must give exit code 0 and take the running engine down
    // with it.
    EXPECT_EQ(m_service->Stop(), 0);
    EXPECT_FALSE(ProcessRuns(third));
    close(last);
}

TEST_F(VpnServiceTest, OneUsersHeldConnectionsNeverKeepAnotherUserWaiting)
{
    // Ann holds as many silent connections as one user may; her next one is turned away at once.
    std::vector<int> held;
    // Four silent connections are as many as one user may hold at once; the fifth is refused
    // within 2 s.
    for (size_t i = 0; i < 4; ++i) {
        held.push_back(ConnectAs(*m_ann, m_service->socket()));
        ASSERT_GE(held.back(), 0);
    }
    int oneTooMany = ConnectAs(*m_ann, m_service->socket());
    EXPECT_EQ(NextMessage(oneTooMany, 2000), "refused: too many connections of this user at once");
    close(oneTooMany);

    // Bob is served at once, his engine started while hers are still held.
    int bob = Send(*m_bob, Message(*m_bob));
    EXPECT_GT(StartedEngine(bob), 0) << m_service->Log();
    for (int fd : held) {
        // A zero timeout checks that the held connections got nothing at all, neither a start nor
        // a refusal.
        EXPECT_EQ(NextMessage(fd, 0), "<none>");
        close(fd);
    }
    close(bob);
}

// The whole road as a normal user: the real program, asked by the portal, has the service start the
// engine, the tunnel comes up, and the portal's logout leaves nothing behind.
class ProgramAsUserTest : public VpnServiceTest
{
protected:
    void SetUp() override
    {
        VpnServiceTest::SetUp();
        // An ASSERT in the base SetUp only returns from that function, so a failed or skipped base
        // must stop this SetUp too.
        if (HasFatalFailure() || IsSkipped()) return;
        fs::copy_file(ORVANTA_REMOTE_PROGRAM, m_network->hostFolder() / "OrvantaRemote");
        fs::copy_file(ORVANTA_EXTERN_LIBRARY, m_network->hostFolder() / "libOrvExtern.so");
        for (const Account* user : {&*m_ann, &*m_bob}) {
            for (const char* folder : {"runtime", "data", "config"}) {
                fs::create_directories(UserFolder(*user) / folder);
                ASSERT_EQ(chown((UserFolder(*user) / folder).c_str(), user->pw_uid, user->pw_gid), 0);
            }
            // With the default replace option, this sets the runtime folder to owner-only, 0700.
            fs::permissions(UserFolder(*user) / "runtime", fs::perms::owner_all);
        }
    }

    // The program as `user`, with that user's own data, runtime and settings folders.
    std::unique_ptr<ProcessGroup> StartProgram(const std::string& serviceSocket, const Account& user)
    {
        fs::path own = UserFolder(user);
        // setpriv drops to the user's ids and clears the supplementary groups, then env points
        // HOME and the XDG folders at the user's own. The offscreen platform lets the program run
        // without a display, and the environment passes the service socket.
        return std::make_unique<ProcessGroup>(
            std::vector<std::string>{"setpriv", "--reuid=" + std::to_string(user.pw_uid),
                                     "--regid=" + std::to_string(user.pw_gid), "--clear-groups", "env",
                                     "HOME=" + user.pw_dir, "XDG_DATA_HOME=" + (own / "data").string(),
                                     "XDG_RUNTIME_DIR=" + (own / "runtime").string(),
                                     "XDG_CONFIG_HOME=" + (own / "config").string(), "QT_QPA_PLATFORM=offscreen",
                                     "ORVANTA_VPN_SERVICE_SOCKET=" + serviceSocket,
                                     (m_network->hostFolder() / "OrvantaRemote").string()},
            ProgramLogPath(user).string());
    }
    std::unique_ptr<ProcessGroup> StartProgram(const std::string& serviceSocket)
    {
        return StartProgram(serviceSocket, *m_ann);
    }

    // Asked as `user` on `port`: the control server closes other users' connections.
    static std::string Get(const Account& user, int port, const std::string& path)
    {
        // curl also runs as the user, because the control server closes connections from other
        // users; no output becomes "<no answer>".
        return OutputOf("setpriv --reuid=" + std::to_string(user.pw_uid) + " --regid=" + std::to_string(user.pw_gid) +
                            " --clear-groups curl -s --max-time 10 'http://127.0.0.1:" + std::to_string(port) + path + "'",
                        false)
            .value_or("<no answer>");
    }
    // The first user's program listens on port 21010.
    std::string Get(const std::string& path) const { return Get(*m_ann, 21010, path); }

    fs::path ProgramLogPath(const Account& user) const { return m_network->folder() / (user.pw_name + "-program.log"); }
    std::string ProgramLog(const Account& user) const
    {
        return OutputOf("cat '" + ProgramLogPath(user).string() + "'").value_or("");
    }
    std::string ProgramLog() const { return ProgramLog(*m_ann); }
};

TEST_F(ProgramAsUserTest, TheServiceBringsTheTunnelUpAndLogoutLeavesNothing)
{
    auto program = StartProgram(m_service->socket());
    // /init answering OK_1 marks the program as ready.
    ASSERT_TRUE(WaitFor([this] { return Get("/init") == "OK_1"; }, 30)) << ProgramLog();
    // The program holds passwords: its memory is closed to the user's other processes, which shows in
    // its process folder belonging to root instead of the user.
    struct stat process{};
    ASSERT_EQ(stat(("/proc/" + std::to_string(program->pid()) + "/environ").c_str(), &process), 0);
    EXPECT_EQ(process.st_uid, 0u) << "OrvantaRemote is dumpable";
    // The password with a blank, a quote and a backslash: no program's file holds it by chance.
    Get("/openvpn?entry=10.99.0.2:1194*?*user=bob*?*passwd=pa%20ss%22w%5Cd");
    // State 1 means the tunnel is up, and the program can reach that state only through the
    // service, since it runs without root.
    EXPECT_TRUE(WaitFor([this] { return Get("/vpn-state") == "1"; }, 40)) << ProgramLog() << m_service->Log();
    EXPECT_TRUE(VpnTestNetwork::TunDevicePresent());
    std::vector<int> engines = m_service->Engines();
    // Exactly one engine runs, a child of the service, and it runs as root.
    ASSERT_EQ(engines.size(), 1u);
    EXPECT_EQ(UserOf(engines[0]), 0);
    fs::path state = UserFolder(*m_ann) / "data" / "orvanta";
    EXPECT_TRUE(fs::exists(state / "orvanta_sslvpn" / "log" / "client.log"));

    Get("/loginout");
    // Logout must end the engine, remove the tun device and report state 0.
    EXPECT_TRUE(WaitFor([&] { return m_service->Engines().empty(); }, 10)) << m_service->Log();
    EXPECT_TRUE(WaitFor([] { return !VpnTestNetwork::TunDevicePresent(); }, 10));
    EXPECT_EQ(Get("/vpn-state"), "0");
    // No password in any file of the user's, the program's or the service's.
    const std::string password = VpnTestNetwork::kAwkwardPassword;
    // Both the user's folder tree and the host folder, which holds the configuration and the
    // service, are searched for the password.
    for (const fs::path& where : {UserFolder(*m_ann), m_network->hostFolder()})
        EXPECT_EQ(FilesHolding(where, password), std::vector<fs::path>{}) << where;
    EXPECT_EQ(m_service->Log().find(password), std::string::npos);
    EXPECT_EQ(ProgramLog().find(password), std::string::npos);
    fs::path privateFiles = UserFolder(*m_ann) / "runtime" / "orvanta-private";
    // The private runtime folder may exist, but it must be empty.
    EXPECT_TRUE(!fs::exists(privateFiles) || fs::is_empty(privateFiles)) << "a password file was left";
}

TEST_F(ProgramAsUserTest, TwoUsersVpnsRunSideBySideWhateverHoldsTheOldManagementPort)
{
    // Someone listens where every engine used to take its management connection.
    int squatter = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(25340);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(squatter, 8), 0);

    // Each user's program takes the first free port: Ann's 21010, then Bob's 21011.
    auto annProgram = StartProgram(m_service->socket(), *m_ann);
    // The second user's program starts only after the first answers on 21010, so the first free
    // port left for it is 21011.
    ASSERT_TRUE(WaitFor([this] { return Get(*m_ann, 21010, "/init") == "OK_1"; }, 30)) << ProgramLog(*m_ann);
    auto bobProgram = StartProgram(m_service->socket(), *m_bob);
    ASSERT_TRUE(WaitFor([this] { return Get(*m_bob, 21011, "/init") == "OK_1"; }, 30)) << ProgramLog(*m_bob);

    Get(*m_ann, 21010, "/openvpn?entry=10.99.0.2:1194*?*user=ann*?*passwd=right");
    Get(*m_bob, 21011, "/openvpn?entry=10.99.0.2:1194*?*user=bob*?*passwd=pa%20ss%22w%5Cd");
    EXPECT_TRUE(WaitFor([this] { return Get(*m_ann, 21010, "/vpn-state") == "1"; }, 40))
        << ProgramLog(*m_ann) << m_service->Log();
    EXPECT_TRUE(WaitFor([this] { return Get(*m_bob, 21011, "/vpn-state") == "1"; }, 40))
        << ProgramLog(*m_bob) << m_service->Log();
    // Two engines run side by side, one per user.
    EXPECT_EQ(m_service->Engines().size(), 2u);
    pollfd nobody{squatter, POLLIN, 0};
    // poll with a zero timeout returns 0 when no connection waits to be accepted.
    EXPECT_EQ(poll(&nobody, 1, 0), 0) << "a client talked to the old management port";
    close(squatter);

    // One user's logout leaves the other's VPN up.
    Get(*m_ann, 21010, "/loginout");
    // The first user's logout leaves one engine, and the second user's state must stay 1.
    EXPECT_TRUE(WaitFor([this] { return m_service->Engines().size() == 1; }, 10)) << m_service->Log();
    EXPECT_EQ(Get(*m_bob, 21011, "/vpn-state"), "1");
}

TEST_F(ProgramAsUserTest, ADirectStartWithoutRootRightsSaysItNeedsTheService)
{
    // The socket path leads nowhere, so the program cannot reach the service and starts without
    // root rights.
    auto program = StartProgram((m_network->folder() / "no-service.sock").string());
    ASSERT_TRUE(WaitFor([this] { return Get("/init") == "OK_1"; }, 30)) << ProgramLog();
    Get("/openvpn?entry=10.99.0.2:1194*?*user=ann*?*passwd=right");
    EXPECT_TRUE(WaitFor([&] { return ProgramLog().find("could not create its tun device") != std::string::npos; }, 40))
        << ProgramLog();
    // The log must also name the service, so the user learns what is missing.
    EXPECT_NE(ProgramLog().find("orvanta-vpnservice"), std::string::npos);
    EXPECT_NE(Get("/vpn-state"), "1");
    EXPECT_FALSE(VpnTestNetwork::TunDevicePresent());
}

} // namespace
