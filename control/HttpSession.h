#pragma once

#include "CallerPolicy.h"
#include "DiscardBody.h"
#include "SessionOrder.h"
#include "common/SecretText.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Turns a request target and what is known of its sender into the complete reply bytes.
using RequestHandler = std::function<std::string(std::string_view target, const RequestCaller& caller)>;

// Whether the client end of the connection from 127.0.0.1:clientPort to 127.0.0.1:serverPort belongs
// to the program's own browser.
using PeerCheck = std::function<bool(uint16_t serverPort, uint16_t clientPort)>;

// What a listener shares with its connections.
struct SessionContext
{
    RequestHandler handler;
    PeerCheck fromEmbeddedBrowser;
    // Whether the client end belongs to the user this program runs as. Asked when a connection is
    // accepted: another user's connection is closed before anything is read from it.
    PeerCheck fromSameUser;
    SessionOrder order;
};

// One client connection: reads requests (bounded in size and time), lets the handler answer each one
// and writes the reply bytes as they are; keeps the connection for HTTP/1.1 keep-alive.
class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    static constexpr size_t kHeaderLimit = 8 * 1024;
    static constexpr size_t kBodyLimit = 1024 * 1024;

    HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<SessionContext> context);
    ~HttpSession();

    // Reads requests, when the user at the other end may talk to the server; else closes at once.
    void Start();
    // Closes the connection at once, to make room for another one.
    void Evict();

private:
    void DoRead();
    void OnRead(boost::beast::error_code ec, size_t bytes);
    void OnWrite(boost::beast::error_code ec, size_t bytes);
    void DoClose();
    // Requests may carry passwords in their target: what is read, and the request parsed of it, live in
    // memory that is overwritten when it is given back.
    using Buffer = boost::beast::basic_flat_buffer<WipingAllocator<char>>;
    using Parser = boost::beast::http::request_parser<DiscardBody, WipingAllocator<char>>;

    RequestCaller CallerOf(const Parser::value_type& request);
    bool FromEmbeddedBrowser();
    // Asks `check` about this connection's two ends.
    bool AskAboutPeer(const PeerCheck& check);

    boost::beast::tcp_stream m_stream;
    Buffer m_buffer;
    std::optional<Parser> m_parser;
    std::shared_ptr<SessionContext> m_context;
    SessionOrder::Position m_position;
    bool m_listed = true;
    std::optional<bool> m_embedded; // asked once per connection
    std::string m_reply;
    bool m_keepAlive = false;
};
