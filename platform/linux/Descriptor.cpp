#include "platform/Descriptor.h"

#include <climits>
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
    if (write(writing.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()))
        return {};
    return reading;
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
    return sendmsg(channel, &message.header, MSG_NOSIGNAL) == 1;
}

Descriptor ReceiveDescriptor(int channel, int timeoutMs)
{
    pollfd p{channel, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return {};
    DescriptorMessage message;
    if (recvmsg(channel, &message.header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT) != 1)
        return {};
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    if (rights == nullptr || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS ||
        rights->cmsg_len != CMSG_LEN(sizeof(int)))
        return {};
    int descriptor = -1;
    std::memcpy(&descriptor, CMSG_DATA(rights), sizeof(int));
    return Descriptor(descriptor);
}

} // namespace platform
