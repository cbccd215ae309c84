#pragma once

#include <vector>

namespace platform {

// A flag one thread raises to wake another that waits in WaitForAny.
class WakeEvent
{
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    void Raise();
    bool Raised() const;
    // Readable once raised, and stays so.
    int descriptor() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

// Waits until one of `descriptors` is readable, hung up or in error, at most `timeoutMs` (negative:
// without limit); the index of the first such one, or -1 when the time ran out.
int WaitForAny(const std::vector<int>& descriptors, int timeoutMs);

} // namespace platform
