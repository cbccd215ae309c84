#pragma once

#include "HttpSession.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

// Accepts connections on 127.0.0.1:port and gives each to an HttpSession.
class HttpListener : public std::enable_shared_from_this<HttpListener>
{
public:
    // Connections open at once, so that a flood cannot use up the process's descriptors; the portal
    // needs a handful. A new connection beyond this closes the one that has waited longest.
    static constexpr int kMaxSessions = 900;

    // Without `fromSameUser` every connection is served (as for tests that run the listener alone).
    HttpListener(boost::asio::io_context& io, RequestHandler handler, PeerCheck fromEmbeddedBrowser = {},
                 PeerCheck fromSameUser = {});

    // Binds and listens; false when the address is taken or cannot be bound.
    bool Listen(int port);
    void StartAccepting();
    // The port listened on (useful after Listen(0)).
    int LocalPort() const;
    void Close();

    int OpenSessions() const { return static_cast<int>(m_context->order.size()); }

private:
    void DoAccept();
    void OnAccept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor m_acceptor;
    boost::asio::steady_timer m_retryTimer;
    std::shared_ptr<SessionContext> m_context;
};
