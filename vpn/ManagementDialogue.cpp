/*
 * Splits the bytes of the engine's management connection into units and answers them. Bytes land
 * in a fixed buffer through Receive or ReceiveSpace and Received. ProcessBuffer first answers a
 * prompt ending in a colon while a management password is set, then takes lines: notifications
 * starting with ">" go to OnNotification, and SUCCESS:, ERROR: or END lines finish the command in
 * flight. Commands wait in a queue under m_commandLock and go out through the peer's send one at a
 * time. Begin starts a conversation, and Reset wipes its secrets and bumps the generation so that
 * a pending resume is dropped.
 */
#include "ManagementDialogue.h"

#include "common/SecretText.h"


#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so it never matches.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// A parameter as the management interface reads it: in quotes, with backslashes and quotes escaped.
// `command`, then `text` in quotes with its quotes and backslashes escaped, in one buffer that is never
// moved (room is made first), so that a password leaves no copy behind.
std::string QuotedCommand(const char* command, const std::string& text)
{
    std::string line = command;
    // Room for the worst case, where every character is escaped, plus the quotes. For example, a"b
    // becomes "a\"b", which is 6 bytes out of 9 reserved.
    line.reserve(line.size() + 2 * text.size() + 3);
    line += '"';
    for (char c : text) {
        if (c == '\\' || c == '"')
            line += '\\';
        line += c;
    }
    line += '"';
    return line;
}

} // namespace

ManagementDialogue::ManagementDialogue(Peer peer) : m_peer(std::move(peer)) {}

void ManagementDialogue::Begin(const std::string& managementPassword, const std::string& server,
                               const std::string& user, const std::string& password)
{
    // Secrets and commands left from an earlier engine are wiped first, and the generation moves
    // on.
    Reset();
    m_managementPassword = managementPassword;
    m_server = server;
    m_user = user;
    m_password = password;
}

void ManagementDialogue::Reset()
{
    // The conversation's credentials and the commands that carried them are overwritten, not only freed.
    WipeSecret(m_user);
    WipeSecret(m_password);
    WipeSecret(m_managementPassword);
    {
        std::scoped_lock guard(m_commandLock);
        WipeSecret(m_inFlight);
        for (std::string& waiting : m_queue)
            WipeSecret(waiting);
        m_queue.clear();
    }
    // Partial bytes and a pause under way are dropped with the conversation.
    m_fill = 0;
    m_paused = false;
    ++m_generation;
}

void ManagementDialogue::Resume()
{
    m_paused = false;
    ProcessBuffer();
}

char* ManagementDialogue::ReceiveSpace(size_t& free)
{
    // A buffer full of bytes with no line end, or no colon while the prompt is pending, could
    // never be processed, so it is discarded.
    if (m_fill >= kBufferSize)
        m_fill = 0; // a full buffer without a line end is thrown away
    free = kBufferSize - m_fill;
    return m_buffer.data() + m_fill;
}

void ManagementDialogue::Received(size_t count)
{
    m_fill += count;
    ProcessBuffer();
}

void ManagementDialogue::Receive(const char* data, size_t size)
{
    // Each chunk is processed before the next is copied, which frees buffer space for it.
    while (size > 0) {
        size_t free = 0;
        char* space = ReceiveSpace(free);
        size_t n = std::min(free, size);
        std::memcpy(space, data, n);
        data += n;
        size -= n;
        Received(n);
    }
}

void ManagementDialogue::Consume(size_t count)
{
    // count must not exceed m_fill.
    std::memmove(m_buffer.data(), m_buffer.data() + count, m_fill - count);
    m_fill -= count;
}

void ManagementDialogue::ProcessBuffer()
{
    // Each unit leaves the buffer before it is acted on, so that acting on it may process the rest.
    while (m_fill > 0 && !m_paused) {
        const char* begin = m_buffer.data();
        const char* end = m_buffer.data() + m_fill;
        // While the password is pending, everything up to the first colon counts as the prompt.
        // Wiping the password afterwards makes PasswordPending false, so the prompt is answered
        // once.
        if (!m_managementPassword.empty()) {
            // The password prompt ends with a colon and no line end.
            const char* colon = std::find(begin, end, ':');
            if (colon == end)
                return;
            Consume(static_cast<size_t>(colon - begin) + 1);
            std::string answer = m_managementPassword + "\n";
            m_peer.send(answer);
            WipeSecret(answer);
            WipeSecret(m_managementPassword);
            continue;
        }
        const char* lineFeed = std::find(begin, end, '\n');
        if (lineFeed == end)
            return;
        // The byte before the line feed is the carriage return the engine ends its lines with.
        std::string line(begin, lineFeed == begin ? begin : lineFeed - 1);
        Consume(static_cast<size_t>(lineFeed - begin) + 1);
        if (StartsWith(line, ">"))
            OnNotification(line.substr(1));
        else if (StartsWith(line, "SUCCESS:") || StartsWith(line, "ERROR:") || line == "END")
            OnCommandDone();
    }
}

void ManagementDialogue::OnNotification(const std::string& text)
{
    if (StartsWith(text, "LOG:"))
        return;
    if (StartsWith(text, "STATE:"))
        return OnStateLine(text.substr(6));
    if (StartsWith(text, "HOLD:")) {
        // Only "state on" goes out now. Each following command waits for the reply to the one
        // before it.
        SendCommand("state on");
        SendCommand("hold off");
        SendCommand("hold release");
        return;
    }
    if (StartsWith(text, "REMOTE:"))
        return SendCommand("remote MOD " + m_server);
    if (StartsWith(text, "PASSWORD:")) {
        // The queue keeps its own copies, so these are wiped at once.
        std::string username = QuotedCommand("username \"Auth\" ", m_user);
        std::string password = QuotedCommand("password \"Auth\" ", m_password);
        SendCommand(username);
        SendCommand(password);
        WipeSecret(username);
        WipeSecret(password);
        return;
    }
    // Reading stops for 100 ms. The captured generation makes the resume do nothing if Reset ran
    // meanwhile.
    if (StartsWith(text, "INFO:") && m_peer.pause) {
        m_paused = true;
        m_peer.pause(100, [this, generation = m_generation] {
            if (generation == m_generation)
                Resume();
        });
    }
}

void ManagementDialogue::OnStateLine(const std::string& text)
{
    size_t first = text.find(',');
    size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    size_t third = second == std::string::npos ? second : text.find(',', second + 1);
    if (third == std::string::npos)
        return;
    std::string name = text.substr(first + 1, second - first - 1);
    std::string description = text.substr(second + 1, third - second - 1);
    if (name == "CONNECTED" && description == "SUCCESS")
        m_state = Connected;
    else if (name == "WAIT" || name == "AUTH" || name == "GET_CONFIG" || name == "ASSIGN_IP" || name == "ADD_ROUTES")
        m_state = Connecting;
    else if (name == "RECONNECTING")
        m_state = Reconnecting;
    // Unknown names keep the previous state, which is still reported.
    if (m_peer.stateChanged)
        m_peer.stateChanged(m_state);
}

void ManagementDialogue::SendCommand(const std::string& command)
{
    {
        std::scoped_lock guard(m_commandLock);
        m_queue.emplace_back();
        // Reserving room first lets the line feed be appended without a reallocation.
        m_queue.back().reserve(command.size() + 1);
        m_queue.back().append(command).push_back('\n');
    }
    SendNextCommand();
}

void ManagementDialogue::SendNextCommand()
{
    std::string next;
    {
        std::scoped_lock guard(m_commandLock);
        // A non-empty m_inFlight means a command still awaits its reply.
        if (!m_inFlight.empty() || m_queue.empty())
            return;
        m_inFlight = std::move(m_queue.front());
        m_queue.pop_front();
        // The copy is sent outside the lock and then wiped.
        next = m_inFlight;
    }
    m_peer.send(next);
    WipeSecret(next);
}

void ManagementDialogue::OnCommandDone()
{
    {
        std::scoped_lock guard(m_commandLock);
        // Emptying m_inFlight is what allows the next queued command to be sent.
        WipeSecret(m_inFlight);
    }
    SendNextCommand();
}
