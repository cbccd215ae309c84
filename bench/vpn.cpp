// Time from StartVpn (what "/openvpn" runs) to the connected state against an openvpn server in a
// network namespace, and in the same run the time the engine alone needs with the same options,
// answered by a minimal management client that polls the port every 10 ms. Needs root and
// /dev/net/tun. Prints "name: value" lines.
#include "common/CommandLine.h"
#include "common/HostFolder.h"
#include "fixtures/VpnTestNetwork.h"
#include "vpn/EngineConfiguration.h"
#include "vpn/VpnManager.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>

// The process environment is handed to the spawned engine by posix_spawn.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Measures from StartVpn until State() reports 1, pumping the Qt event loop every millisecond so
// the manager's events run. It gives up after 60 s but still returns the elapsed time, so a
// timeout shows as about 60 rather than as -1.
double OurSeconds()
{
    VpnManager vpn;
    auto start = Clock::now();
    vpn.StartVpn("10.99.0.2:1194", "ann", Secret("right"), "");
    while (vpn.State() != 1 && Clock::now() - start < std::chrono::seconds(60)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The tunnel is stopped right after the clock is read, so shutdown is not counted.
    vpn.StopVpnNow();
    return seconds;
}

// The engine with the same options, and a management client that answers as fast as it can.
double EngineAloneSeconds(const std::string& host)
{
    // The password file exists before the engine starts because its path goes into the engine's
    // options. The same text is also sent on the socket when the engine prompts.
    std::string passwordFile = host + "/management.pwd";
    std::FILE* f = std::fopen(passwordFile.c_str(), "w");
    std::fputs("benchpassword12\n", f);
    std::fclose(f);
    std::string managementSocket = host + "/management.sock";
    std::string options =
        EngineConfiguration::Options(host + "/orvanta_sslvpn/log/client.log", managementSocket, passwordFile, "");
    // "openvpn" becomes argv[0]. argv points into the strings of arguments, so arguments must
    // outlive the spawn.
    std::vector<std::string> arguments = SplitCommandLine("openvpn " + options);
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The engine runs in the config folder, so relative paths in its options resolve there. Its
    // stdout goes to /dev/null so it does not mix with the "name: value" lines.
    posix_spawn_file_actions_addchdir_np(&actions, (host + "/orvanta_sslvpn/config").c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

    // The clock starts before the spawn, so process start-up counts, as it does inside StartVpn.
    auto start = Clock::now();
    pid_t engine = -1;
    posix_spawn(&engine, "/usr/sbin/openvpn", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    int fd = -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes leaves the last byte of the zeroed address as the terminator.
    std::strncpy(address.sun_path, managementSocket.c_str(), sizeof address.sun_path - 1);
    // The socket appears only once the engine has opened its management interface, so each failed
    // try closes its socket and makes a new one 10 ms later. After 30 s fd stays -1, the reading
    // loop is skipped and the result is -1.
    while (Clock::now() - start < std::chrono::seconds(30)) {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string buffer;
    bool connected = false, passwordSent = false;
    // The result of send is ignored.
    auto say = [&](const std::string& text) { [[maybe_unused]] ssize_t n = send(fd, text.data(), text.size(), 0); };
    // The loop runs until ",CONNECTED,SUCCESS" or 60 s after the spawn. Poll waits at most 1 s, so
    // the limit is checked even when no data comes. Recv returning 0 or an error ends the loop.
    while (fd >= 0 && !connected && Clock::now() - start < std::chrono::seconds(60)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        char chunk[4096];
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<size_t>(n));
        // The first colon in any received text is taken as the password prompt, and the password
        // is answered only once.
        if (!passwordSent && buffer.find(':') != std::string::npos) {
            say("benchpassword12\n");
            passwordSent = true;
        }
        // The buffer keeps everything received, so find would match the same prompt on every later
        // read. Appending a marker such as "#hold" records that the prompt was answered, so "hold
        // release" is sent only once.
        if (buffer.find(">HOLD:") != std::string::npos && buffer.find("#hold") == std::string::npos) {
            // "state on" asks for state notifications, which carry the ",CONNECTED,SUCCESS" line
            // searched for below.
            say("state on\nhold release\n");
            buffer += "#hold";
        }
        if (buffer.find(">REMOTE:") != std::string::npos && buffer.find("#remote") == std::string::npos) {
            // The remote prompt is answered with the server's address in the network namespace.
            say("remote MOD 10.99.0.2 1194\n");
            buffer += "#remote";
        }
        if (buffer.find(">PASSWORD:Need") != std::string::npos && buffer.find("#auth") == std::string::npos) {
            say("username \"Auth\" ann\npassword \"Auth\" right\n");
            buffer += "#auth";
        }
        connected = buffer.find(",CONNECTED,SUCCESS") != std::string::npos;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (fd >= 0)
        close(fd);
    kill(engine, SIGTERM);
    waitpid(engine, nullptr, 0);
    // -1 marks a failed run, and main's goal check then reports "no".
    return connected ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before VpnManager, whose events OurSeconds processes.
    QCoreApplication application(argc, argv);
    VpnTestNetwork network;
    // Without a usable network, it prints a skip line and exits with 0. The reason is
    // Unavailable() or, when that is empty, a fixed text.
    if (!network.Unavailable().empty() || !network.ready()) {
        std::printf("vpn_bench_skipped: %s\n", network.Unavailable().empty() ? "network setup failed"
                                                                             : network.Unavailable().c_str());
        return 0;
    }
    std::filesystem::create_directories(network.folder() / "runtime");
    // The runtime folder is a fresh folder inside the test network's folder, overriding any
    // existing value.
    setenv("XDG_RUNTIME_DIR", (network.folder() / "runtime").c_str(), 1);
    SetModuleDirectoryForTesting(network.hostFolder().string());
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the server comes up

    // The engine alone runs first and our path second, against the same server.
    double alone = EngineAloneSeconds(network.hostFolder().string());
    double ours = OurSeconds();
    std::printf("engine_alone_to_connected_s: %.3f\n", alone);
    std::printf("openvpn_request_to_connected_s: %.3f\n", ours);
    // With alone at 2.100 s and ours at 2.250 s, for example, the overhead is 150 ms, the ratio is
    // 1.07 and the goal line says "yes".
    std::printf("overhead_ms: %.0f\n", (ours - alone) * 1000);
    std::printf("ours_vs_engine_alone_ratio: %.2f\n", ours / alone);
    std::printf("goal_overhead_at_most_200ms_met: %s\n", alone > 0 && ours - alone <= 0.2 ? "yes" : "no");
    // The module directory is reset before exit.
    SetModuleDirectoryForTesting("");
    return 0;
}
