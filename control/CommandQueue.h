#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include "common/RequestRecords.h"

#include <string>
#include <utility>

// The pending commands, oldest first, at most kCapacity of them.
class CommandQueue
{
public:
    static constexpr size_t kCapacity = 1000;

    // False (and the command dropped) when the queue is full.
    bool Push(PortalCommand command);

    // Waits until a command is pending or Close() was called; nothing after Close().
    bool WaitAndTake(PortalCommand& command);

    // Wakes every waiter; no command is taken afterwards.
    void Close();

    size_t Size();

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<PortalCommand> m_commands;
    bool m_closed = false;
};
