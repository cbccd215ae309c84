/*
 * A bounded first-in, first-out queue of portal commands, shared between the threads that push
 * them and the threads that wait to take them, guarded by one mutex and one condition variable.
 */
#include "CommandQueue.h"

#include <mutex>

bool CommandQueue::Push(PortalCommand command)
{
    {
        std::scoped_lock guard(m_lock);
        if (m_commands.size() >= kCapacity)
            return false;
        m_commands.push_back(std::move(command));
    }
    m_changed.notify_one();
    return true;
}

bool CommandQueue::WaitAndTake(PortalCommand& command)
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [this] { return m_closed || !m_commands.empty(); });
    // Once the queue is closed, pending commands stay where they are and none is handed out.
    if (m_closed)
        return false;
    command = std::move(m_commands.front());
    m_commands.pop_front();
    return true;
}

void CommandQueue::Close()
{
    {
        std::scoped_lock guard(m_lock);
        m_closed = true;
    }
    m_changed.notify_all();
}

size_t CommandQueue::Size()
{
    std::scoped_lock guard(m_lock);
    return m_commands.size();
}
