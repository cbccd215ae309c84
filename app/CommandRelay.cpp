#include "CommandRelay.h"

struct CommandRelay::PendingCall
{
    bool done = false;
};

CommandRelay::CommandRelay() : m_mainThreadContext(std::make_unique<QObject>()) {}

CommandRelay::~CommandRelay()
{
    Close();
    m_mainThreadContext.reset(); // drops calls still queued for the main thread
}

void CommandRelay::SetHandler(CommandHandler* handler)
{
    m_handler = handler;
}

void CommandRelay::ReceiveCommand(PortalCommand command)
{
    auto call = std::make_shared<PendingCall>();
    // Held here, so the queued call stays copyable while the record (with its secrets) is never copied.
    auto carried = std::make_shared<PortalCommand>(std::move(command));
    {
        std::scoped_lock guard(m_mutex);
        if (m_closed)
            return;
    }
    // The lambda runs on the context's (main) thread; if the context is destroyed first it never runs.
    QMetaObject::invokeMethod(
        m_mainThreadContext.get(),
        [this, call, carried] {
            bool closed;
            {
                std::scoped_lock guard(m_mutex);
                closed = m_closed;
            }
            auto finish = [this, call] {
                {
                    std::scoped_lock guard(m_mutex);
                    call->done = true;
                }
                m_done.notify_all();
            };
            if (!closed && m_handler != nullptr)
                m_handler->HandleCommand(std::move(*carried), finish);
            else
                finish();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> guard(m_mutex);
    m_done.wait(guard, [&] { return call->done || m_closed; });
}

void CommandRelay::Close()
{
    {
        std::scoped_lock guard(m_mutex);
        m_closed = true;
    }
    m_done.notify_all();
}
