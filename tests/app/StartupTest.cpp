#include "fixtures/FixtureServer.h"
#include "fixtures/RawClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Starts OrvantaRemote with its own runtime folder (so the single-instance lock is private to the test).
class StartupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A host folder of its own (config.xml is written there) and private runtime and config folders.
        m_host = fs::temp_directory_path() / ("orv-startup-" + std::to_string(getpid()));
        m_runtime = m_host / "runtime";
        fs::remove_all(m_host);
        fs::create_directories(m_runtime);
        fs::copy_file(ORVANTA_REMOTE_PROGRAM, m_host / "OrvantaRemote");
        fs::copy_file(ORVANTA_EXTERN_LIBRARY, m_host / "libOrvExtern.so");
        m_program = (m_host / "OrvantaRemote").string();
        setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_host / "config").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override
    {
        for (pid_t pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(m_host);
    }

    pid_t Start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), m_program);
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn(&pid, m_program.c_str(), nullptr, nullptr, argv.data(), environ);
        m_started.push_back(pid);
        return pid;
    }

    // The exit status, or -1 when the process is still running after `seconds`.
    int WaitForExit(pid_t pid, int seconds = 10)
    {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_started, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    // Whether the process holds a listening socket on a control port (21010 to 21014) now.
    static bool HoldsControlPort(pid_t pid)
    {
        std::set<std::string> sockets;
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::string target = fs::read_symlink(fd.path(), error).string();
            if (target.rfind("socket:[", 0) == 0)
                sockets.insert(target.substr(8, target.size() - 9));
        }
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line); // the header
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
                fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
                int port = static_cast<int>(std::strtol(local.substr(local.find(':') + 1).c_str(), nullptr, 16));
                if (state == "0A" && port >= 21010 && port <= 21014 && sockets.count(inode) != 0)
                    return true;
            }
        }
        return false;
    }

    // Follows the process until it exits: whether it held a control port meanwhile, and its exit status
    // (-1 when it still runs after `seconds`).
    std::pair<bool, int> FollowUntilExit(pid_t pid, int seconds = 10)
    {
        bool listened = false;
        for (int i = 0; i < seconds * 1000; ++i) {
            listened = listened || HoldsControlPort(pid);
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(m_started, pid);
                return {listened, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
            }
            usleep(1000);
        }
        return {listened, -1};
    }

    static bool AnswersInit(int port)
    {
        RawClient client(port);
        if (!client.connected() || !client.Send("GET /init HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
            return false;
        std::string reply = client.Receive(200, 1000);
        return reply.size() >= 4 && reply.substr(reply.size() - 4) == "OK_1";
    }

    static bool WaitUntilAnswering(int port)
    {
        for (int i = 0; i < 100; ++i) {
            if (AnswersInit(port))
                return true;
            usleep(50000);
        }
        return false;
    }

    fs::path m_host;
    fs::path m_runtime;
    std::string m_program;
    std::vector<pid_t> m_started;
};

TEST_F(StartupTest, ASecondStartExitsSilentlyAndTheFirstKeepsAnswering)
{
    pid_t first = Start({});
    ASSERT_TRUE(WaitUntilAnswering(21010));
    pid_t second = Start({"1"});
    auto [listened, status] = FollowUntilExit(second);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(listened) << "the second one opened a port";
    EXPECT_TRUE(AnswersInit(21010));
    EXPECT_FALSE(AnswersInit(21011)); // the second one opened no port

    // SIGTERM ends the first cleanly.
    kill(first, SIGTERM);
    EXPECT_EQ(WaitForExit(first), 0);
    EXPECT_FALSE(AnswersInit(21010));
}

TEST_F(StartupTest, AnEngineSubProcessOpensNoPortAndTakesNoLock)
{
    pid_t renderer = Start({"--type=renderer"});
    auto [listened, status] = FollowUntilExit(renderer);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(listened);
    EXPECT_FALSE(AnswersInit(21010));
    EXPECT_FALSE(fs::exists(m_runtime / "Orvanta RemoteApp.lock"));

    // While a browser process runs, a sub-process still starts and ends without touching it.
    pid_t browser = Start({});
    ASSERT_TRUE(WaitUntilAnswering(21010));
    auto [gpuListened, gpuStatus] = FollowUntilExit(Start({"--type=gpu-process"}));
    EXPECT_EQ(gpuStatus, 0);
    EXPECT_FALSE(gpuListened);
    EXPECT_TRUE(AnswersInit(21010));
    kill(browser, SIGTERM);
    EXPECT_EQ(WaitForExit(browser), 0);
}

TEST_F(StartupTest, TheLeftoversOfAKilledRunAreRemovedAtStartAndNothingElse)
{
    // A run killed in the middle of writing config.xml, and one killed while its VPN engine started.
    pid_t killed = Start({"--type=renderer"});
    ASSERT_EQ(WaitForExit(killed), 0);
    fs::path privateFolder = m_runtime / "orvanta-private";
    fs::create_directories(privateFolder);
    fs::permissions(privateFolder, fs::perms::owner_all);
    const fs::path leftovers[] = {m_host / "config.xml.orvtmp-Ab12Cd",
                                  privateFolder / ("management-" + std::to_string(killed) + ".pwd")};
    const fs::path others[] = {m_host / "config.xml.bak", m_host / "notes.orvtmp-Ab12Cd",
                               privateFolder / ("management-" + std::to_string(getpid()) + ".pwd")};
    for (const fs::path& file : leftovers)
        std::ofstream(file) << "x";
    for (const fs::path& file : others)
        std::ofstream(file) << "x";

    pid_t program = Start({});
    ASSERT_TRUE(WaitUntilAnswering(21010));
    for (const fs::path& file : leftovers)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : others)
        EXPECT_TRUE(fs::exists(file)) << file;
    kill(program, SIGTERM);
    EXPECT_EQ(WaitForExit(program), 0);
}

// The body of a GET on the web server's `path`; empty when it does not answer.
std::string WebGet(const FixtureServer& web, const std::string& path)
{
    RawClient client(web.port());
    if (!client.connected() || !client.Send("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"))
        return {};
    std::string reply = client.Receive(SIZE_MAX, 3000);
    size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StartupTest, SigintEndsTheProgramWithoutSavingPositions)
{
    FixtureServer web;
    ASSERT_TRUE(web.ready());
    const std::string config = "<root><NetLink>" + web.Url("/page/plain") + "</NetLink></root>";
    std::ofstream(m_host / "config.xml") << config;
    pid_t program = Start({});
    ASSERT_TRUE(WaitUntilAnswering(21010));
    // The main window is up once its browser has asked for the portal.
    bool asked = false;
    for (int i = 0; i < 1500 && !asked; ++i) {
        asked = std::atoi(WebGet(web, "/count").c_str()) > 0;
        if (!asked)
            usleep(10000);
    }
    ASSERT_TRUE(asked) << "the portal was never asked for";
    // Every save puts a new file in place; the one there now must stay.
    struct stat before {};
    ASSERT_EQ(stat((m_host / "config.xml").c_str(), &before), 0);
    std::string text = ReadText(m_host / "config.xml");
    kill(program, SIGINT);
    EXPECT_EQ(WaitForExit(program, 30), 0);
    struct stat after {};
    ASSERT_EQ(stat((m_host / "config.xml").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the settings were saved on SIGINT";
    EXPECT_EQ(ReadText(m_host / "config.xml"), text);
}

TEST_F(StartupTest, CookiesOutliveTheProgramInItsCacheFolder)
{
    FixtureServer web;
    ASSERT_TRUE(web.ready());
    // The first run gets a lasting and a session cookie from the portal, and ends as on logout of the
    // desktop session.
    std::ofstream(m_host / "config.xml") << "<root><NetLink>" + web.Url("/cookie/set") + "</NetLink></root>";
    pid_t first = Start({});
    ASSERT_TRUE(WaitUntilAnswering(21010));
    bool set = false;
    for (int i = 0; i < 1500 && !set; ++i) {
        set = std::atoi(WebGet(web, "/count").c_str()) > 0;
        if (!set)
            usleep(10000);
    }
    ASSERT_TRUE(set) << "the portal was never asked for";
    kill(first, SIGTERM);
    ASSERT_EQ(WaitForExit(first, 30), 0);
    EXPECT_TRUE(fs::exists(m_host / "cache"));

    // The next run sends both with its first request of the portal.
    std::ofstream(m_host / "config.xml") << "<root><NetLink>" + web.Url("/cookie/check") + "</NetLink></root>";
    pid_t second = Start({});
    std::string seen = "none";
    for (int i = 0; i < 3000 && seen == "none"; ++i) {
        seen = WebGet(web, "/cookies-seen");
        if (seen == "none")
            usleep(10000);
    }
    EXPECT_NE(seen.find("keep=1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("session=1"), std::string::npos) << seen;
    kill(second, SIGTERM);
    EXPECT_EQ(WaitForExit(second, 30), 0);
}

} // namespace
