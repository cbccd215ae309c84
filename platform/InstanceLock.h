#pragma once

#include <memory>
#include <string>

namespace platform {

// A lock that at most one process of the user holds under a given name; released when the holder
// ends, however it ends. It lives in the user's private runtime folder, which no other user can reach.
class InstanceLock
{
public:
    virtual ~InstanceLock() = default;

    struct Attempt
    {
        std::unique_ptr<InstanceLock> lock; // null when not acquired
        bool heldByAnother = false;         // another process of the user holds it
        std::string why;                    // why no lock could be made at all
    };
    static Attempt Acquire(const std::string& name);
};

} // namespace platform
