#include "platform/SocketOwners.h"

#include "platform/linux/ProcNetTcp.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace platform {
namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// The socket bound to 127.0.0.1:localPort and connected to 127.0.0.1:remotePort, once a process holds
// it (a connection still waiting in a listener's queue has no inode yet).
std::optional<TcpTableRow> FindLoopbackSocket(uint16_t localPort, uint16_t remotePort)
{
    std::optional<std::vector<TcpTableRow>> table = ReadTcpTable();
    if (!table)
        return std::nullopt;
    for (const TcpTableRow& row : *table) {
        if (row.localAddress == kLoopback && row.localPort == localPort && row.remoteAddress == kLoopback &&
            row.remotePort == remotePort && !row.listening && row.inode != 0)
            return row;
    }
    return std::nullopt;
}

// Every descriptor of `pid` that is a socket with this inode; nothing when they cannot be read.
std::optional<bool> ProcessHoldsSocket(int pid, uint64_t inode)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return std::nullopt;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    bool found = false;
    char target[64];
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::string link = folder + "/" + entry->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target);
        if (n > 0 && static_cast<size_t>(n) == wanted.size() && wanted.compare(0, wanted.size(), target, n) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// The parent of every process of the machine.
std::multimap<int, int> ChildrenByParent()
{
    std::multimap<int, int> children;
    DIR* dir = opendir("/proc");
    if (dir == nullptr)
        return children;
    while (dirent* entry = readdir(dir)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ")".
        size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent)
            children.emplace(parent, pid);
    }
    closedir(dir);
    return children;
}

std::string ProgramOf(int pid)
{
    char path[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    if (n <= 0)
        return {};
    std::string program(path, static_cast<size_t>(n));
    // A program file replaced while it runs (an update) still names the same program.
    const std::string deleted = " (deleted)";
    if (program.size() > deleted.size() && program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0)
        program.resize(program.size() - deleted.size());
    return program;
}

// This process and every process below it that runs one of `programs`.
std::vector<int> OwnProcessesRunning(const std::vector<std::string>& programs)
{
    std::multimap<int, int> children = ChildrenByParent();
    std::vector<int> tree{getpid()};
    for (size_t i = 0; i < tree.size(); ++i) {
        auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it)
            tree.push_back(it->second);
    }
    std::vector<int> running;
    for (int pid : tree) {
        if (std::find(programs.begin(), programs.end(), ProgramOf(pid)) != programs.end())
            running.push_back(pid);
    }
    return running;
}

// The effective user of a process. Read from its status, which stays readable when the rest of the
// process's folder is private.
std::optional<uint32_t> UserOf(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0)
            continue;
        std::istringstream ids(line.substr(4));
        uint32_t real = 0, effective = 0;
        if (ids >> real >> effective)
            return effective;
        return std::nullopt;
    }
    return std::nullopt;
}

// The kernel's own answer for one TCP socket of 127.0.0.1:localPort connected to 127.0.0.1:remotePort:
// an exact look-up, whatever else the machine has open. Nothing when the kernel does not answer.
std::optional<TcpTableRow> AskKernelForSocket(uint16_t localPort, uint16_t remotePort)
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(localPort);
    message.request.id.idiag_dport = htons(remotePort);
    message.request.id.idiag_src[0] = htonl(kLoopback);
    message.request.id.idiag_dst[0] = htonl(kLoopback);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<TcpTableRow> row;
    alignas(nlmsghdr) char reply[8192];
    // The kernel answers while it takes the request, so the reply is there when the send returns.
    if (sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof message)) {
        ssize_t n = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
        auto* header = reinterpret_cast<nlmsghdr*>(reply);
        if (n > 0 && NLMSG_OK(header, static_cast<unsigned>(n)) && header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            auto* found = static_cast<inet_diag_msg*>(NLMSG_DATA(header));
            row = TcpTableRow{};
            row->localAddress = kLoopback;
            row->localPort = localPort;
            row->remoteAddress = kLoopback;
            row->remotePort = remotePort;
            row->uid = found->idiag_uid;
            row->inode = found->idiag_inode;
        } else if (n > 0 && NLMSG_OK(header, static_cast<unsigned>(n)) && header->nlmsg_type == NLMSG_ERROR) {
            row = TcpTableRow{}; // the kernel knows no such socket
        }
    }
    close(fd);
    return row;
}

} // namespace

std::optional<uint32_t> LoopbackClientOwner(uint16_t serverPort, uint16_t clientPort)
{
    std::optional<TcpTableRow> socket = AskKernelForSocket(clientPort, serverPort);
    if (!socket)
        socket = FindLoopbackSocket(clientPort, serverPort);
    if (!socket || socket->inode == 0)
        return std::nullopt;
    return socket->uid;
}

uint32_t CurrentUser()
{
    return geteuid();
}

bool LoopbackClientIsOwnProcess(uint16_t serverPort, uint16_t clientPort, const std::vector<std::string>& programs)
{
    std::optional<TcpTableRow> socket = FindLoopbackSocket(clientPort, serverPort);
    if (!socket)
        return false;
    for (int pid : OwnProcessesRunning(programs)) {
        if (ProcessHoldsSocket(pid, socket->inode).value_or(false))
            return true;
    }
    return false;
}

bool LoopbackServerIsProcess(uint16_t serverPort, uint16_t clientPort, int pid)
{
    std::optional<TcpTableRow> socket = FindLoopbackSocket(serverPort, clientPort);
    if (!socket || pid <= 0)
        return false;
    if (std::optional<bool> held = ProcessHoldsSocket(pid, socket->inode))
        return *held;
    std::optional<uint32_t> user = UserOf(pid);
    return user && *user == socket->uid;
}

std::optional<uint32_t> LoopbackServerOwner(uint16_t serverPort, uint16_t clientPort)
{
    std::optional<TcpTableRow> socket = FindLoopbackSocket(serverPort, clientPort);
    if (!socket)
        return std::nullopt;
    return socket->uid;
}

} // namespace platform
