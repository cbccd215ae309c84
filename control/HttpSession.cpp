#include "HttpSession.h"

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <chrono>

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {
// How long one request may take to arrive, and one reply to leave; an idle kept-alive connection is
// closed after this as well.
constexpr std::chrono::seconds kIoTimeout{30};
// Bytes read ahead of the parser; a request line plus headers never need more than kHeaderLimit.
constexpr size_t kReadBufferLimit = 64 * 1024;

template <typename Request, typename Name>
std::optional<std::string_view> HeaderOf(const Request& request, Name name)
{
    auto it = request.find(name);
    if (it == request.end())
        return std::nullopt;
    return std::string_view(it->value().data(), it->value().size());
}
} // namespace

HttpSession::HttpSession(net::ip::tcp::socket socket, std::shared_ptr<SessionContext> context)
    : m_stream(std::move(socket)), m_buffer(kReadBufferLimit), m_context(std::move(context))
{
    m_position = m_context->order.Add(this);
}

HttpSession::~HttpSession()
{
    if (m_listed)
        m_context->order.Remove(m_position);
}

void HttpSession::Start()
{
    // Another user's program or page never gets an answer, nor holds one of the places the user's own
    // connections need. A peer that cannot be found (it has gone already) counts as another user.
    if (m_context->fromSameUser && !AskAboutPeer(m_context->fromSameUser))
        return Evict();
    DoRead();
}

void HttpSession::Evict()
{
    if (m_listed) {
        m_context->order.Remove(m_position);
        m_listed = false;
    }
    DoClose();
}

void HttpSession::DoRead()
{
    if (m_listed)
        m_context->order.MoveToBack(m_position);
    m_parser.emplace();
    m_parser->header_limit(kHeaderLimit);
    m_parser->body_limit(kBodyLimit);
    m_stream.expires_after(kIoTimeout);
    http::async_read(m_stream, m_buffer, *m_parser,
                     [self = shared_from_this()](beast::error_code ec, size_t bytes) { self->OnRead(ec, bytes); });
}

void HttpSession::OnRead(beast::error_code ec, size_t)
{
    if (ec == http::error::end_of_stream)
        return DoClose();
    if (ec)
        return DoClose(); // malformed, too large, timed out, reset or evicted: this connection ends here
    if (!m_listed)
        return DoClose();

    const auto& request = m_parser->get();
    m_keepAlive = request.keep_alive();
    m_reply = m_context->handler(std::string_view(request.target().data(), request.target().size()), CallerOf(request));
    m_context->order.MoveToBack(m_position);
    m_stream.expires_after(kIoTimeout);
    net::async_write(m_stream, net::buffer(m_reply),
                     [self = shared_from_this()](beast::error_code ec, size_t bytes) { self->OnWrite(ec, bytes); });
}

void HttpSession::OnWrite(beast::error_code ec, size_t)
{
    if (ec)
        return DoClose();
    if (!m_keepAlive || !m_listed)
        return DoClose();
    DoRead();
}

void HttpSession::DoClose()
{
    beast::error_code ignored;
    m_stream.socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    m_stream.socket().close(ignored);
}

RequestCaller HttpSession::CallerOf(const Parser::value_type& request)
{
    RequestCaller caller;
    caller.host = HeaderOf(request, http::field::host);
    caller.origin = HeaderOf(request, http::field::origin);
    caller.referer = HeaderOf(request, http::field::referer);
    caller.fromBrowser = std::any_of(request.begin(), request.end(), [](const auto& field) {
        return beast::iequals(field.name_string().substr(0, 10), "Sec-Fetch-");
    });
    caller.fromEmbeddedBrowser = [this] { return FromEmbeddedBrowser(); };
    return caller;
}

bool HttpSession::AskAboutPeer(const PeerCheck& check)
{
    beast::error_code localEc, remoteEc;
    auto local = m_stream.socket().local_endpoint(localEc);
    auto remote = m_stream.socket().remote_endpoint(remoteEc);
    return !localEc && !remoteEc && check && check(local.port(), remote.port());
}

bool HttpSession::FromEmbeddedBrowser()
{
    if (!m_embedded)
        m_embedded = AskAboutPeer(m_context->fromEmbeddedBrowser);
    return *m_embedded;
}

