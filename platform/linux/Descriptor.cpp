/*
 * Hands data and descriptors between processes. PipeHolding preloads a pipe with content for
 * another process to read, and TakeInheritedContent reads such content back from a descriptor
 * whose number an environment variable names. SendDescriptor and ReceiveDescriptor pass one
 * descriptor over a Unix socket as a single byte carrying SCM_RIGHTS.
 */
#include "platform/Descriptor.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

void CloseDescriptor(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

Descriptor PipeHolding(const std::string& content)
{
    // A pipe takes at least PIPE_BUF bytes without a reader; more could block the writer for ever.
    if (content.size() > PIPE_BUF)
        return {};
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    // A short write yields an empty Descriptor instead of a pipe holding part of the content.
    if (write(writing.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        return {};
    return reading;
}

std::optional<std::string> TakeInheritedContent(const char* variable, size_t limit)
{
    const char* named = std::getenv(variable);
    if (named == nullptr)
        return std::nullopt;
    char* end = nullptr;
    long descriptor = std::strtol(named, &end, 10);
    // The variable is removed before any check, so it is gone even when the value is rejected.
    unsetenv(variable);
    // Only a plain decimal number from 3 to 1024 that names an open descriptor is accepted; "5"
    // passes when 5 is open, while "5x" or "2" fail.
    if (end == named || *end != '\0' || descriptor < 3 || descriptor > 1024 || fcntl(static_cast<int>(descriptor), F_GETFD) < 0)
        return std::nullopt;
    Descriptor reading(static_cast<int>(descriptor));
    // Close-on-exec keeps the descriptor from reaching programs this process starts.
    fcntl(reading.get(), F_SETFD, FD_CLOEXEC);
    std::string content;
    char buffer[4096];
    bool tooLong = false;
    for (;;) {
        // The giver has written all and closed its end before the start; a descriptor that never ends
        // is not waited for long.
        pollfd ready{reading.get(), POLLIN, 0};
        if (poll(&ready, 1, 2000) <= 0) {
            tooLong = true;
            break;
        }
        ssize_t n = read(reading.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Once the limit is passed, reading continues to the end but nothing more is kept; with a
        // limit of 100, reads of 60 and then 50 mark the content too long.
        if (content.size() + static_cast<size_t>(n) > limit) tooLong = true;
        if (!tooLong) content.append(buffer, static_cast<size_t>(n));
    }
    // The buffer, and any rejected content, are wiped so the bytes do not stay in memory.
    explicit_bzero(buffer, sizeof buffer);
    if (tooLong) {
        explicit_bzero(content.data(), content.size());
        return std::nullopt;
    }
    return content;
}

namespace {

// One byte of data with room for one passed descriptor.
struct DescriptorMessage
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};

    DescriptorMessage()
    {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

} // namespace

bool SendDescriptor(int channel, int descriptor)
{
    DescriptorMessage message;
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &descriptor, sizeof(int));
    // MSG_NOSIGNAL makes a closed peer a failed send rather than SIGPIPE; success means exactly
    // one byte went.
    return sendmsg(channel, &message.header, MSG_NOSIGNAL) == 1;
}

Descriptor ReceiveDescriptor(int channel, int timeoutMs)
{
    pollfd p{channel, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return {};
    DescriptorMessage message;
    // MSG_CMSG_CLOEXEC sets close-on-exec on the arriving descriptor at once, and MSG_DONTWAIT is
    // used because poll already reported it readable.
    if (recvmsg(channel, &message.header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT) != 1)
        return {};
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    // Anything but a single rights message holding exactly one descriptor is refused.
    if (rights == nullptr || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS ||
        rights->cmsg_len != CMSG_LEN(sizeof(int)))
        return {};
    int descriptor = -1;
    std::memcpy(&descriptor, CMSG_DATA(rights), sizeof(int));
    return Descriptor(descriptor);
}

} // namespace platform
