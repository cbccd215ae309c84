#pragma once

#include <optional>
#include <string>
#include <utility>

namespace platform {

// Closes a descriptor; -1 is ignored.
void CloseDescriptor(int descriptor);

// An open file, socket or pipe descriptor that is closed with its owner.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() { CloseDescriptor(m_descriptor); }
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            CloseDescriptor(m_descriptor);
            m_descriptor = std::exchange(other.m_descriptor, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_descriptor; }
    bool valid() const { return m_descriptor >= 0; }
    void reset() { CloseDescriptor(std::exchange(m_descriptor, -1)); }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor = -1;
};

// A descriptor that reads `content` and then the end: a pipe filled and closed at its writing end.
// Invalid when the content does not fit a pipe or no pipe could be made.
Descriptor PipeHolding(const std::string& content);

// What the descriptor that the environment variable `variable` names holds, read to its end, at most
// `limit` bytes; the descriptor is closed and the variable removed. Nothing when the variable names no
// open descriptor or the content is longer than `limit` (read then too, so the writer is never held).
std::optional<std::string> TakeInheritedContent(const char* variable, size_t limit);

// Passes `descriptor` over the local socket `channel` to the process at its other end, which gets its
// own copy. Makes only system calls, so a child between fork and exec may use it.
bool SendDescriptor(int channel, int descriptor);
// The descriptor the other end passed, waiting at most `timeoutMs`; invalid when none came (the other
// end closed, sent something else, or the time ran out).
Descriptor ReceiveDescriptor(int channel, int timeoutMs);

} // namespace platform
