#pragma once

#include <functional>
#include <memory>

namespace platform {

// Signs from the system that the network may be back: NetworkManager reports global connectivity again
// (its state or its connectivity check), or the machine wakes from suspend. They are watched on the
// system bus on a thread of their own; `back` is called on that thread. Without a system bus nothing is
// watched.
class NetworkHints
{
public:
    static std::unique_ptr<NetworkHints> Watch(std::function<void()> back);
    virtual ~NetworkHints() = default;
};

} // namespace platform
