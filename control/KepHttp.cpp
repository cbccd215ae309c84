/*
 * Runs the portal's control server. StartServer picks a port and starts an HttpListener on a
 * one-thread asio loop, which PollLoop drives; it also starts DeliveryLoop, which hands queued
 * commands to the receiver. Each request goes through AnswerRequest to DispatchRequest, which
 * looks the decoded path up in a fixed table. A row either queues a PortalCommand through
 * PostCommand or calls a member that fills the reply, and command rows must first pass the caller
 * policy. Both loops share m_running; Stop clears it, closes the queue, joins both threads and
 * only then closes the listener and destroys the loop.
 */
#include "KepHttp.h"

#include "HttpListener.h"
#include "HttpReply.h"
#include "PortChoice.h"
#include "RequestText.h"
#include "Version.h"
#include "common/ArgumentList.h"
#include "common/CommandCode.h"
#include "common/HostFolder.h"
#include "common/Log.h"
#include "common/SecretText.h"
#include "common/TextCodec.h"
#include "platform/SocketOwners.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <system_error>

namespace {

// How long each run_for call lasts: the poll thread notices a cleared m_running within about this
// time.
constexpr auto kPollSlice = std::chrono::milliseconds(100);

using Answer = int (KepHttp::*)(const std::string& query, std::string& reply);

// Whether an endpoint only reports state (anyone may ask) or makes the client do something.
enum class Access
{
    Anyone,
    // Rows marked Driver are checked against m_policy before they queue a command or start a
    // fetch.
    Driver,
};

// One row of the endpoint table: either a command to queue or a function that answers.
struct Endpoint
{
    const char* path;
    Access access;
    std::optional<CommandCode> command; // nothing: answered by `answer`
    // Null for rows that queue a command.
    Answer answer;
};

// The folder m_transfers uses, handed to it as a function rather than as a fixed text.
std::string DataFolder()
{
    return StateDirectory() + "/Data";
}

} // namespace

KepHttp::KepHttp() : m_transfers(*this, DataFolder) {}

KepHttp::~KepHttp()
{
    Stop();
}

void KepHttp::SetCommandReceiver(CommandReceiver* receiver)
{
    m_receiver = receiver;
}

void KepHttp::AttachWindowState(MainWindowState* window)
{
    std::scoped_lock guard(m_windowLink);
    m_window = window;
}

void KepHttp::DetachWindowState()
{
    std::scoped_lock guard(m_windowLink);
    m_window = nullptr;
}

void KepHttp::StartServer()
{
    // Free candidate ports; only the first one is used below.
    std::vector<int> ports = FindFreePort();
    if (ports.empty()) {
        LogWarning("control", "no free port among 21010 to 21014: the portal cannot reach the client");
        return;
    }

    // A concurrency hint of one, as only the poll thread runs this loop.
    m_io = std::make_unique<boost::asio::io_context>(1);
    auto listener = std::make_shared<HttpListener>(
        *m_io, [this](std::string_view target, const RequestCaller& caller) { return AnswerRequest(target, caller); },
        [programs = m_browserPrograms](uint16_t serverPort, uint16_t clientPort) {
            return platform::LoopbackClientIsOwnProcess(serverPort, clientPort, programs);
        },
        [user = platform::CurrentUser()](uint16_t serverPort, uint16_t clientPort) {
            return platform::LoopbackClientOwner(serverPort, clientPort) == user;
        });
    // No retry on the next candidate: the portal finds the client by trying all five ports anyway.
    bool listening = listener->Listen(ports.front());
    if (!listening)
        LogWarning("control", "port " + std::to_string(ports.front()) + " could not be listened on");
    // When listening fails, m_running keeps its initial 1, so only the delivery thread starts
    // below.
    if (listening) {
        listener->StartAccepting();
        m_listener = listener;
        m_running = 1;
        // If the poll thread cannot be created, what was set up is undone and m_running drops to
        // 0, so no delivery thread starts and m_port stays 0.
        try {
            m_pollThread = std::thread(&KepHttp::PollLoop, this);
            m_port = ports.front();
        } catch (const std::system_error&) {
            m_running = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            m_listener->Close();
            m_listener.reset();
            m_io.reset();
        }
    }
    if (m_running) {
        try {
            m_deliveryThread = std::thread(&KepHttp::DeliveryLoop, this);
        } catch (const std::system_error&) {
        }
    }
}

void KepHttp::Stop()
{
    // Clearing m_running ends PollLoop within one slice; closing the queue wakes DeliveryLoop from
    // its wait.
    m_running = 0;
    m_queue.Close();
    if (m_pollThread.joinable())
        m_pollThread.join();
    if (m_deliveryThread.joinable())
        m_deliveryThread.join();
    // The threads are joined before the listener is closed and the loop destroyed, so no thread is
    // still running the loop when it goes.
    m_transfers.Stop();
    if (m_listener)
        m_listener->Close();
    // Destroying the loop destroys every open connection with it.
    m_io.reset();
    m_listener.reset();
    m_port = 0;
}

void KepHttp::PollLoop()
{
    // The work guard keeps run_for from returning at once when no handler is pending, so the loop
    // waits out its slice instead of spinning.
    auto work = boost::asio::make_work_guard(*m_io);
    while (m_running)
        m_io->run_for(kPollSlice);
}

void KepHttp::DeliveryLoop()
{
    PortalCommand command;
    // WaitAndTake returns false once the queue is closed, which ends the loop.
    while (m_running && m_queue.WaitAndTake(command)) {
        // The receiver is read afresh for each command, so a change takes effect at the next
        // command; while it is null, commands are dropped.
        CommandReceiver* receiver = m_receiver;
        if (receiver != nullptr)
            receiver->ReceiveCommand(std::move(command));
        // Resets the moved-from command before it is reused for the next take.
        command = PortalCommand{};
    }
}

void KepHttp::PostCommand(PortalCommand command)
{
    // The code is read before the move, because the command is passed on by the move.
    const int code = ToInt(command.Code());
    if (!m_queue.Push(std::move(command)))
        LogWarning("control", "command " + std::to_string(code) + " dropped: the queue is full");
}

void KepHttp::SetEmbeddedBrowserPrograms(std::vector<std::string> programs)
{
    m_browserPrograms = std::move(programs);
}

std::string KepHttp::AnswerRequest(std::string_view target, const RequestCaller& caller)
{
    RequestTarget parts = SplitTarget(target);
    // Default reply: an endpoint that leaves it alone answers "OK".
    std::string reply = "OK";
    // The query may carry passwords: its decoded text is overwritten once it has been read.
    std::string query = UrlDecode(parts.query);
    // A path with a bad "%" escape decodes to empty and so ends as 405 "FAILED"; a bad query
    // decodes to an empty query.
    int status = DispatchRequest(UrlDecode(parts.path), query, reply, caller);
    WipeSecret(query);
    return BuildReply(status, reply);
}

int KepHttp::DispatchRequest(const std::string& path, const std::string& query, std::string& reply,
                             const RequestCaller& caller)
{
    using enum Access;
    // In matching order; the first row whose path equals the request's path exactly decides.
    static const Endpoint kEndpoints[] = {
        {"/init", Anyone, std::nullopt, &KepHttp::AnswerInit},
        {"/vpn-state", Anyone, std::nullopt, &KepHttp::AnswerVpnState},
        {"/remote_state", Anyone, std::nullopt, &KepHttp::AnswerRemoteState},
        {"/app_state", Anyone, std::nullopt, &KepHttp::AnswerAppState},
        {"/openvpn", Driver, CommandCode::OpenVpn, nullptr},
        {"/createdisk", Driver, CommandCode::CreateDisk, nullptr},
        {"/openapp", Driver, CommandCode::OpenApp, nullptr},
        {"/remoteapp", Driver, CommandCode::RemoteApp, nullptr},
        {"/openurl", Driver, CommandCode::OpenUrl, nullptr},
        {"/loginout", Driver, CommandCode::Loginout, nullptr},
        {"/web-homepage", Driver, CommandCode::WebHomepage, nullptr},
        {"/web-apppage", Driver, CommandCode::WebApppage, nullptr},
        {"/client-version", Anyone, std::nullopt, &KepHttp::AnswerClientVersion},
        {"/printing-file", Driver, std::nullopt, &KepHttp::StartPrintFetch},
        {"/excute", Driver, std::nullopt, &KepHttp::StartExecuteFetch},
        {"/update", Driver, std::nullopt, &KepHttp::StartUpdateFetch},
        {"/printing-status", Anyone, std::nullopt, &KepHttp::AnswerPrintingStatus},
        {"/browser", Driver, CommandCode::Browser, nullptr},
        {"/SSOInfo", Driver, CommandCode::SsoInfo, nullptr},
    };
    for (const Endpoint& endpoint : kEndpoints) {
        // The match is exact and case-sensitive: "/SSOInfo" matches, while "/ssoinfo" or "/init/"
        // fall through to 405.
        if (path != endpoint.path)
            continue;
        if (endpoint.access == Driver) {
            // WhyRefused gives the reason as text, or null when the caller may drive; a refusal
            // answers 403 before anything is queued or fetched.
            if (const char* refusal = m_policy.WhyRefused(caller)) {
                LogWarning("control", path + " refused: " + refusal);
                reply = "FAILED";
                return 403;
            }
        }
        if (endpoint.answer != nullptr)
            return (this->*endpoint.answer)(query, reply);
        // A query that CommandFromQuery cannot turn into a command queues nothing, yet the request
        // still answers 200 "OK".
        if (std::optional<PortalCommand> command = CommandFromQuery(*endpoint.command, query))
            PostCommand(std::move(*command));
        return 200;
    }
    reply = "FAILED";
    return 405;
}

int KepHttp::AnswerInit(const std::string&, std::string& reply)
{
    reply = "OK_1";
    return 200;
}

int KepHttp::AnswerVpnState(const std::string&, std::string& reply)
{
    std::scoped_lock guard(m_windowLink);
    // With no window attached the state is 0.
    reply = std::to_string(m_window != nullptr ? m_window->VpnState() : 0);
    return 200;
}

int KepHttp::AnswerRemoteState(const std::string& query, std::string& reply)
{
    int state = 0;
    std::vector<std::string> fields = SplitFields(query);
    {
        std::scoped_lock guard(m_windowLink);
        // Both fields are needed: a query with one field is echoed with state 0, and the window is
        // not asked.
        if (m_window != nullptr && fields.size() >= 2)
            state = m_window->RemoteState(fields[0], fields[1]);
    }
    // The lock is already released here; the reply is the query in the 8-bit character set, the
    // separator, then the state.
    reply = TextCodec::Utf8ToAnsi(query) + std::string(kFieldSeparator) + std::to_string(state);
    return 200;
}

int KepHttp::AnswerAppState(const std::string& query, std::string& reply)
{
    int state = 0;
    std::vector<std::string> fields = SplitFields(query);
    {
        std::scoped_lock guard(m_windowLink);
        if (m_window != nullptr && !fields.empty())
            state = m_window->AppState(fields[0]);
    }
    reply = TextCodec::Utf8ToAnsi(query) + std::string(kFieldSeparator) + std::to_string(state);
    return 200;
}

int KepHttp::AnswerClientVersion(const std::string&, std::string& reply)
{
    reply = TextCodec::Utf8ToAnsi(kProductVersion);
    return 200;
}

int KepHttp::AnswerPrintingStatus(const std::string&, std::string& reply)
{
    reply = m_transfers.IsPrintBusy() ? "BUSY" : "OK";
    return 200;
}

int KepHttp::StartPrintFetch(const std::string& query, std::string&)
{
    // Only queues the fetch and answers 200 at once; this reply says nothing about how the fetch
    // ends.
    m_transfers.QueuePrintFile(query);
    return 200;
}

int KepHttp::StartExecuteFetch(const std::string& query, std::string&)
{
    // The execute and update fetches differ only in the command code handed to QueueDownload.
    m_transfers.QueueDownload(query, CommandCode::ExecuteFileReady);
    return 200;
}

int KepHttp::StartUpdateFetch(const std::string& query, std::string&)
{
    m_transfers.QueueDownload(query, CommandCode::UpdateFileReady);
    return 200;
}
