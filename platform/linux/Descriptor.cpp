#include "platform/Descriptor.h"

#include <climits>
#include <fcntl.h>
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

} // namespace platform
