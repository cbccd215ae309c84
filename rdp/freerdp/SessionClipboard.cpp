/*
 * Connects the library's clipboard channel and the local clipboard for one session. The channel's
 * callbacks come on the channel's thread: they copy what they carry and post it to the session
 * thread, which holds the state kept here. Local data goes out in steps: the kinds are announced
 * once the channel is ready, the server's requests are queued in the order they came, and each is
 * answered as the local side supplies its data. Remote data comes in through a
 * RemoteClipboardSource: its fetches are sent one request at a time and finished by the server's
 * responses. Conversions go through the library's clipboard object, and file lists through its
 * file context.
 */
#include "SessionClipboard.h"

#include "FreeRdpSession.h"
#include "rdp/RdpLog.h"

#include <freerdp/client/client_cliprdr_file.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/utils/cliprdr_utils.h>
#include <winpr/clipboard.h>
#include <winpr/shell.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// Which session a channel belongs to, for the channel's calls: the file clipboard takes the channel's
// own pointer for itself.
std::mutex g_channelsLock;
// Filled in Connected and emptied in Disconnected; a callback whose channel is no longer here
// finds no session, and its work is dropped.
std::map<CliprdrClientContext*, FreeRdpSession*> g_channels;

FreeRdpSession* SessionOfChannel(CliprdrClientContext* channel)
{
    std::scoped_lock guard(g_channelsLock);
    auto found = g_channels.find(channel);
    return found == g_channels.end() ? nullptr : found->second;
}

// The library's clipboard converts data it was given in one format to another; nothing when it cannot.
std::optional<std::string> Convert(wClipboard* converter, uint32_t from, const std::string& data, uint32_t to)
{
    // A zero id is a format the converter does not know; data over the limit is refused before the
    // converter is locked.
    if (from == 0 || to == 0 || data.size() > kMaxClipboardBytes)
        return std::nullopt;
    // Setting and getting happen under the converter's lock as one step, because the converter
    // keeps the data it was last given.
    ClipboardLock(converter);
    std::optional<std::string> result;
    if (ClipboardSetData(converter, from, data.data(), static_cast<UINT32>(data.size()))) {
        UINT32 size = 0;
        // The converted bytes are copied into the result with their reported size, then the
        // library's buffer is freed.
        if (void* converted = ClipboardGetData(converter, to, &size)) {
            result.emplace(static_cast<const char*>(converted), size);
            std::free(converted);
        }
    }
    ClipboardUnlock(converter);
    return result;
}

// What the server sent, ended by a NUL: the library's text conversions read up to one.
std::string Terminated(std::string data)
{
    // For example, 5 bytes of HTML become 6, the last one a NUL.
    data.push_back('\0');
    return data;
}

const char* KindName(ClipboardKind kind)
{
    switch (kind) {
    case ClipboardKind::Text: return "text";
    case ClipboardKind::Html: return "HTML";
    case ClipboardKind::Image: return "picture";
    case ClipboardKind::Files: return "files";
    }
    // Reached only for a value outside the named kinds.
    return "?";
}

} // namespace

// The channel's calls, on its own thread: what they carry is copied and posted to the session thread.
struct ClipboardCallbacks
{
    template <typename Work>
    static UINT Post(CliprdrClientContext* channel, Work work)
    {
        // The work runs later, on the session thread, and reaches the clipboard through the
        // session it captured.
        if (FreeRdpSession* session = SessionOfChannel(channel))
            session->Post([session, work = std::move(work)]() mutable { work(session->Clipboard()); });
        // The channel is told OK whether or not the work was posted.
        return CHANNEL_RC_OK;
    }

    static UINT ServerCapabilities(CliprdrClientContext* channel, const CLIPRDR_CAPABILITIES* capabilities)
    {
        // The library passes the one set it read, the general one.
        uint32_t flags = 0;
        const CLIPRDR_CAPABILITY_SET* set = capabilities->capabilitySets;
        // Flags come only from a general set; otherwise they stay 0, and OfferLocal then keeps
        // files out of the local offer.
        if (capabilities->cCapabilitiesSets > 0 && set != nullptr && set->capabilitySetType == CB_CAPSTYPE_GENERAL)
            flags = reinterpret_cast<const CLIPRDR_GENERAL_CAPABILITY_SET*>(set)->generalFlags;
        return Post(channel, [flags](SessionClipboard& c) { c.ServerCapabilities(flags); });
    }

    static UINT MonitorReady(CliprdrClientContext* channel, const CLIPRDR_MONITOR_READY*)
    {
        return Post(channel, [](SessionClipboard& c) { c.MonitorReady(); });
    }

    static UINT ServerFormatList(CliprdrClientContext* channel, const CLIPRDR_FORMAT_LIST* list)
    {
        std::vector<RemoteFormat> formats;
        // The work runs later on another thread, so the ids and names are copied out of the
        // library's list here.
        for (UINT32 i = 0; list->formats != nullptr && i < list->numFormats; ++i)
            formats.push_back({list->formats[i].formatId,
                               list->formats[i].formatName != nullptr ? list->formats[i].formatName : ""});
        return Post(channel, [formats = std::move(formats)](SessionClipboard& c) { c.ServerOffers(formats); });
    }

    static UINT ServerFormatListResponse(CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*)
    {
        // The server's acknowledgement of the local list needs nothing done.
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatDataRequest(CliprdrClientContext* channel, const CLIPRDR_FORMAT_DATA_REQUEST* request)
    {
        uint32_t format = request->requestedFormatId;
        return Post(channel, [format](SessionClipboard& c) { c.ServerAsksFor(format); });
    }

    static UINT ServerFormatDataResponse(CliprdrClientContext* channel, const CLIPRDR_FORMAT_DATA_RESPONSE* response)
    {
        // A failed response, or one without a buffer, counts as no data.
        bool ok = (response->common.msgFlags & CB_RESPONSE_OK) != 0 && response->requestedFormatData != nullptr;
        std::string data;
        // Data over the limit is not copied: the posted work gets ok false and an empty string.
        if (ok && response->common.dataLen <= kMaxClipboardBytes)
            data.assign(reinterpret_cast<const char*>(response->requestedFormatData), response->common.dataLen);
        else if (ok) {
            qCWarning(lcRdp) << "the remote clipboard's" << response->common.dataLen / (1 << 20)
                             << "MB are over 64 MB: not taken";
            ok = false;
        }
        return Post(channel, [ok, data = std::move(data)](SessionClipboard& c) mutable { c.ServerSent(ok, std::move(data)); });
    }

    // Client to server, from the library's FUSE thread.
    static UINT ClientFileContentsRequest(CliprdrClientContext* channel, const CLIPRDR_FILE_CONTENTS_REQUEST* request)
    {
        FreeRdpSession* session = SessionOfChannel(channel);
        // Not posted: this runs on the FUSE thread, and RequestFileRange reads only the locked
        // size list there and posts anything else.
        return session != nullptr ? session->Clipboard().RequestFileRange(channel, *request) : ERROR_INTERNAL_ERROR;
    }
};

// The converter may be null; Connected and AnnounceLocal check for that.
SessionClipboard::SessionClipboard(FreeRdpSession& session) : m_session(session), m_converter(ClipboardCreate())
{
}

SessionClipboard::~SessionClipboard()
{
    // Disconnected runs first, so the channel leaves the global map and pending fetches end before
    // the converter is destroyed.
    Disconnected();
    if (m_converter != nullptr)
        ClipboardDestroy(m_converter);
}

void SessionClipboard::Connected(CliprdrClientContext* channel)
{
    {
        std::scoped_lock guard(g_channelsLock);
        // Registered before the callbacks are set, so a callback that comes at once already finds
        // its session.
        g_channels[channel] = &m_session;
    }
    channel->custom = &m_session;
    channel->ServerCapabilities = ClipboardCallbacks::ServerCapabilities;
    channel->MonitorReady = ClipboardCallbacks::MonitorReady;
    channel->ServerFormatList = ClipboardCallbacks::ServerFormatList;
    channel->ServerFormatListResponse = ClipboardCallbacks::ServerFormatListResponse;
    channel->ServerFormatDataRequest = ClipboardCallbacks::ServerFormatDataRequest;
    channel->ServerFormatDataResponse = ClipboardCallbacks::ServerFormatDataResponse;
    // The library's own sender is kept; the channel's slot is replaced by one that trims range
    // requests before calling it.
    m_sendFileContentsRequest = channel->ClientFileContentsRequest;
    channel->ClientFileContentsRequest = ClipboardCallbacks::ClientFileContentsRequest;
    m_channel = channel;
    // Not ready until MonitorReady has sent the capabilities; until then OfferLocal only keeps the
    // kinds.
    m_ready = false;
    // Files go both ways only where the library can list local files for the server.
    if (m_converter != nullptr && ClipboardGetFormatId(m_converter, "text/uri-list") != 0)
        m_files = FileClipboard::Take(this);
    if (m_files) {
        cliprdr_file_context_set_locally_available(m_files->context(), TRUE);
        cliprdr_file_context_init(m_files->context(), channel);
    }
}

void SessionClipboard::Disconnected()
{
    if (m_channel != nullptr) {
        std::scoped_lock guard(g_channelsLock);
        // From here on, callbacks still on their way for this channel find no session.
        g_channels.erase(m_channel);
    }
    // The file context is released only while its channel is known.
    if (m_files && m_channel != nullptr)
        cliprdr_file_context_uninit(m_files->context(), m_channel);
    m_files.reset();
    m_channel = nullptr;
    // Ending the offer finishes every fetch empty, so pastes blocked on this session return.
    EndRemoteOffer();
    m_remoteOffer.clear();
    // The server's pending requests are dropped without an answer.
    m_serverRequests.clear();
}

void SessionClipboard::ServerCapabilities(uint32_t flags)
{
    // Kept for OfferLocal's check of file streaming.
    m_serverFlags = flags;
    if (m_files) {
        cliprdr_file_context_remote_set_flags(m_files->context(), 0);
        cliprdr_file_context_remote_set_flags(m_files->context(), flags);
    }
}

void SessionClipboard::MonitorReady()
{
    // A ready message after disconnection is dropped.
    if (m_channel == nullptr)
        return;
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
    general.version = CB_CAPS_VERSION_2;
    // Long format names are always claimed; the file context adds the flags it supports.
    general.generalFlags = CB_USE_LONG_FORMAT_NAMES | (m_files ? cliprdr_file_context_current_flags(m_files->context()) : 0);
    CLIPRDR_CAPABILITIES capabilities{};
    capabilities.cCapabilitiesSets = 1;
    capabilities.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
    // If the capabilities cannot be sent, the channel stays not ready and no format list goes out.
    if (m_channel->ClientCapabilities(m_channel, &capabilities) != CHANNEL_RC_OK)
        return;
    // The server expects the client's formats once, even when there are none.
    m_ready = true;
    qCDebug(lcRdp) << "clipboard channel ready";
    AnnounceLocal();
    // The server's side of the session is up now: a good moment for program starts that wait.
    m_session.Rail().ServerSideUp();
}

uint32_t SessionClipboard::LocalFormatId(ClipboardKind kind) const
{
    switch (kind) {
    case ClipboardKind::Text: return kFormatUnicodeText;
    case ClipboardKind::Image: return kFormatDib;
    // HTML and file lists have no fixed ids: registering the name gives the converter's id for it.
    case ClipboardKind::Html: return ClipboardRegisterFormat(m_converter, kHtmlFormatName);
    case ClipboardKind::Files: return ClipboardRegisterFormat(m_converter, kFileListFormatName);
    }
    // Reached only for a value outside the named kinds.
    return 0;
}

void SessionClipboard::OfferLocal(std::set<ClipboardKind> kinds)
{
    // Files go only to a server that reads them through the channel.
    if (!m_files || (m_serverFlags & CB_STREAM_FILECLIP_ENABLED) == 0)
        kinds.erase(ClipboardKind::Files);
    m_localKinds = std::move(kinds);
    // Before the channel is ready the kinds are only kept; MonitorReady announces them.
    if (m_channel != nullptr && m_ready)
        AnnounceLocal();
}

void SessionClipboard::AnnounceLocal()
{
    if (m_converter == nullptr)
        return;
    std::vector<CLIPRDR_FORMAT> formats;
    std::vector<std::string> names;
    // Reserved so that no later push_back moves the strings while the formats hold pointers into
    // them.
    names.reserve(m_localKinds.size());
    for (ClipboardKind kind : m_localKinds) {
        CLIPRDR_FORMAT format{};
        format.formatId = LocalFormatId(kind);
        if (kind == ClipboardKind::Html || kind == ClipboardKind::Files) {
            names.push_back(kind == ClipboardKind::Html ? kHtmlFormatName : kFileListFormatName);
            // Only HTML and file lists carry names; text and DIB go by their standard ids.
            format.formatName = names.back().data();
        }
        formats.push_back(format);
    }
    CLIPRDR_FORMAT_LIST list{};
    list.common.msgType = CB_FORMAT_LIST;
    list.numFormats = static_cast<UINT32>(formats.size());
    // With no local kinds, a list of zero formats is still sent.
    list.formats = formats.empty() ? nullptr : formats.data();
    // The file context is told before the new list goes out.
    if (m_files)
        cliprdr_file_context_notify_new_client_format_list(m_files->context());
    qCDebug(lcRdp) << "the local clipboard offers" << formats.size() << "kinds to the server";
    m_channel->ClientFormatList(m_channel, &list);
}

void SessionClipboard::ServerAsksFor(uint32_t format)
{
    if (m_channel == nullptr)
        return;
    ServerRequest request;
    // Ids only grow, so AnswerServer can find this request among later ones.
    request.id = m_nextRequest++;
    request.format = format;
    // If several kinds had the same id the last one would win; an id matching no kind leaves the
    // request without a kind.
    for (ClipboardKind kind : m_localKinds)
        if (LocalFormatId(kind) == format)
            request.kind = kind;
    if (!request.kind)
        request.answered = true; // never offered: refused in turn
    qCDebug(lcRdp) << "the server asks for clipboard format" << format << (request.kind ? "" : "(not offered)");
    // Queued in the order they came: an answered request still waits behind earlier unanswered
    // ones.
    m_serverRequests.push_back(request);
    if (request.kind)
        m_session.Observer().LocalClipboardWanted(request.id, *request.kind);
    // A refused request at the head of the queue goes out at once.
    SendAnswers();
}

void SessionClipboard::AnswerServer(uint64_t id, std::optional<std::string> data)
{
    for (ServerRequest& request : m_serverRequests) {
        // An id already answered, or dropped by Disconnected, is ignored.
        if (request.id == id && !request.answered) {
            request.answered = true;
            // With no data, or a conversion that fails, the data stays empty and the request is
            // refused.
            if (data && request.kind)
                request.data = RemoteFormOf(*request.kind, request.format, *data);
        }
    }
    SendAnswers();
}

void SessionClipboard::SendAnswers()
{
    // Answers leave strictly in the order the requests came: with request 3 unanswered and 4
    // answered, neither goes until 3 is answered.
    while (m_channel != nullptr && !m_serverRequests.empty() && m_serverRequests.front().answered) {
        ServerRequest request = std::move(m_serverRequests.front());
        m_serverRequests.pop_front();
        // Data converted but over the limit is refused, with a warning.
        bool ok = request.data.has_value() && request.data->size() <= kMaxClipboardBytes;
        qCDebug(lcRdp) << "clipboard format" << request.format << (ok ? "given" : "refused") << "to the server";
        if (request.data && !ok)
            qCWarning(lcRdp) << "the local clipboard's" << request.data->size() / (1 << 20)
                             << "MB are over 64 MB: not offered to the remote computer";
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.common.msgType = CB_FORMAT_DATA_RESPONSE;
        response.common.msgFlags = ok ? CB_RESPONSE_OK : CB_RESPONSE_FAIL;
        response.common.dataLen = ok ? static_cast<UINT32>(request.data->size()) : 0;
        // The data pointer stays valid while the request lives in this iteration, which covers the
        // send.
        response.requestedFormatData = ok ? reinterpret_cast<const BYTE*>(request.data->data()) : nullptr;
        m_channel->ClientFormatDataResponse(m_channel, &response);
    }
}

std::optional<std::string> SessionClipboard::RemoteFormOf(ClipboardKind kind, uint32_t format, const std::string& data)
{
    switch (kind) {
    case ClipboardKind::Text:
        // Local text is UTF-8 plain text; the converter turns it into the format the server asked
        // for.
        return Convert(m_converter, ClipboardGetFormatId(m_converter, "text/plain"), data, format);
    case ClipboardKind::Html:
        return Convert(m_converter, ClipboardGetFormatId(m_converter, "text/html"), Terminated(data), format);
    case ClipboardKind::Image:
        // Some servers (xrdp 0.9) put a file header before the DIB but keep only the DIB's length, which
        // cuts the picture's last bytes; padding after the pixels is read by nobody else.
        return data + std::string(14, '\0');
    case ClipboardKind::Files: {
        std::optional<std::string> descriptors =
            Convert(m_converter, ClipboardGetFormatId(m_converter, "text/uri-list"), data, format);
        if (!descriptors || !m_files)
            return std::nullopt;
        BYTE* list = nullptr;
        UINT32 listBytes = 0;
        // Only whole descriptors count: bytes left after the last full descriptor are dropped.
        UINT32 count = static_cast<UINT32>(descriptors->size() / sizeof(FILEDESCRIPTORW));
        // The list is written with the remote flags the file context holds.
        if (cliprdr_serialize_file_list_ex(cliprdr_file_context_remote_get_flags(m_files->context()),
                                           reinterpret_cast<const FILEDESCRIPTORW*>(descriptors->data()), count,
                                           &list, &listBytes) != CHANNEL_RC_OK)
            return std::nullopt;
        // Copied, then the library's buffer is freed.
        std::string serialized(reinterpret_cast<const char*>(list), listBytes);
        std::free(list);
        // The library reads the files themselves when the server asks for their contents.
        if (!cliprdr_file_context_update_client_data(m_files->context(), data.data(), data.size()))
            return std::nullopt;
        return serialized;
    }
    }
    return std::nullopt;
}

void SessionClipboard::ServerOffers(const std::vector<RemoteFormat>& formats)
{
    if (m_channel == nullptr)
        return;
    // The file context hears of the server's new list first.
    if (m_files)
        cliprdr_file_context_notify_new_server_format_list(m_files->context());
    CLIPRDR_FORMAT_LIST_RESPONSE response{};
    response.common.msgType = CB_FORMAT_LIST_RESPONSE;
    response.common.msgFlags = CB_RESPONSE_OK;
    // The server's list is acknowledged at once, before any of its data is asked for.
    m_channel->ClientFormatListResponse(m_channel, &response);

    // The earlier offer ends first: its pastes get nothing, and its source takes no new fetches.
    EndRemoteOffer();
    m_remoteOffer = RemoteOffer(formats);
    // Files show here only through the mount.
    if (!m_files || !m_files->Mounted())
        m_remoteOffer.erase(ClipboardKind::Files);
    std::set<ClipboardKind> kinds;
    for (const auto& [kind, format] : m_remoteOffer)
        kinds.insert(kind);
    // Fetches from paste threads are posted to the session thread, so the channel is used only
    // there, by Fetch.
    m_remoteSource = std::make_shared<RemoteClipboardSource>(kinds, [this](std::shared_ptr<ClipboardFetch> fetch) {
        m_session.Post([this, fetch] { Fetch(fetch); });
    });
    QStringList offered;
    for (const RemoteFormat& format : formats)
        offered << QString::number(format.id) + (format.name.empty() ? "" : " " + QString::fromStdString(format.name));
    qCDebug(lcRdp) << "the remote clipboard offers" << kinds.size() << "kinds of the formats" << offered;
    m_session.Observer().RemoteClipboardOffered(m_remoteSource);
}

void SessionClipboard::EndRemoteOffer()
{
    if (m_remoteSource)
        m_remoteSource->End();
    m_remoteSource.reset();
    // Fetches queued or already sent end empty; a late response to the one sent finds m_requestOut
    // false and is dropped.
    for (const auto& fetch : m_fetches)
        fetch->Finish(std::nullopt);
    m_fetches.clear();
    m_requestOut = false;
}

void SessionClipboard::Fetch(const std::shared_ptr<ClipboardFetch>& fetch)
{
    // A fetch for a kind the offer no longer holds, or one that comes after disconnection, ends
    // empty at once and does not wait.
    if (m_channel == nullptr || m_remoteOffer.count(fetch->kind()) == 0)
        return fetch->Finish(std::nullopt);
    m_fetches.push_back(fetch);
    RequestNext();
}

void SessionClipboard::RequestNext()
{
    // One request at a time, so ServerSent can match each response to the oldest fetch.
    if (m_requestOut || m_fetches.empty() || m_channel == nullptr)
        return;
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.common.msgType = CB_FORMAT_DATA_REQUEST;
    request.requestedFormatId = m_remoteOffer[m_fetches.front()->kind()].id;
    m_requestOut = m_channel->ClientFormatDataRequest(m_channel, &request) == CHANNEL_RC_OK;
    if (!m_requestOut) {
        // A request that cannot be sent ends its fetch empty, and the next one is tried; this
        // stops when the queue is empty or a send succeeds.
        m_fetches.front()->Finish(std::nullopt);
        m_fetches.pop_front();
        RequestNext();
    }
}

void SessionClipboard::ServerSent(bool ok, std::string data)
{
    // A response with no request out, or no fetch waiting, is ignored.
    if (!m_requestOut || m_fetches.empty())
        return; // an answer to nothing asked
    m_requestOut = false;
    std::shared_ptr<ClipboardFetch> fetch = m_fetches.front();
    m_fetches.pop_front();
    auto format = m_remoteOffer.find(fetch->kind());
    size_t bytes = data.size();
    // A failed response, or a kind no longer in the offer, finishes the fetch empty.
    std::optional<std::string> local = ok && format != m_remoteOffer.end()
                                           ? LocalFormOf(fetch->kind(), format->second, std::move(data))
                                           : std::nullopt;
    qCDebug(lcRdp) << "the server gave" << (ok ? bytes : 0) << "bytes of" << KindName(fetch->kind())
                   << (local ? "for the clipboard" : "that could not be taken");
    fetch->Finish(std::move(local));
    // The next queued fetch's request goes out.
    RequestNext();
}

std::optional<std::string> SessionClipboard::LocalFormOf(ClipboardKind kind, const RemoteFormat& format, std::string data)
{
    uint32_t plainText = ClipboardGetFormatId(m_converter, "text/plain");
    switch (kind) {
    case ClipboardKind::Text: {
        // The library takes the server's number for the standard formats.
        std::optional<std::string> text = Convert(m_converter, format.id, data, plainText);
        if (text)
            text = std::string(TextBeforeNul(*text));
        return text;
    }
    case ClipboardKind::Html: {
        std::optional<std::string> html =
            Convert(m_converter, ClipboardRegisterFormat(m_converter, kHtmlFormatName), Terminated(std::move(data)),
                    ClipboardGetFormatId(m_converter, "text/html"));
        if (html)
            html = std::string(TextBeforeNul(*html));
        return html;
    }
    case ClipboardKind::Image: {
        // An empty result means the DIB could not be made into a BMP file; the fetch then ends
        // empty.
        std::string bmp = BmpFileOfDib(data);
        return bmp.empty() ? std::nullopt : std::optional<std::string>(std::move(bmp));
    }
    case ClipboardKind::Files: {
        // The file context takes the server's list first; if it refuses it, nothing is offered.
        if (!m_files || !cliprdr_file_context_update_server_data(m_files->context(), m_converter, data.data(), data.size()))
            return std::nullopt;
        // The sizes are kept for RequestFileRange, before the list is turned into URIs.
        KeepRemoteFileSizes(data);
        std::optional<std::string> uris =
            Convert(m_converter, ClipboardRegisterFormat(m_converter, kFileListFormatName), data,
                    ClipboardGetFormatId(m_converter, "text/uri-list"));
        if (uris)
            uris = std::string(TextBeforeNul(*uris));
        return uris;
    }
    }
    return std::nullopt;
}

void SessionClipboard::KeepRemoteFileSizes(const std::string& list)
{
    FILEDESCRIPTORW* files = nullptr;
    UINT32 count = 0;
    std::vector<std::optional<uint64_t>> sizes;
    // A list that does not parse leaves no sizes, so later range requests go to the server
    // unchanged.
    if (cliprdr_parse_file_list(reinterpret_cast<const BYTE*>(list.data()), static_cast<UINT32>(list.size()), &files,
                                &count) == CHANNEL_RC_OK) {
        for (UINT32 i = 0; i < count; ++i)
            sizes.push_back((files[i].dwFlags & FD_FILESIZE) != 0
                                ? std::optional<uint64_t>((uint64_t(files[i].nFileSizeHigh) << 32) | files[i].nFileSizeLow)
                                : std::nullopt);
    }
    // When parsing failed, files is still null, and freeing it does nothing.
    std::free(files);
    // Locked, because RequestFileRange reads the sizes on the FUSE thread.
    std::scoped_lock guard(m_remoteFileSizes.lock);
    m_remoteFileSizes.sizes = std::move(sizes);
}

uint32_t SessionClipboard::RequestFileRange(CliprdrClientContext* channel, const CLIPRDR_FILE_CONTENTS_REQUEST& request)
{
    // A copy, so the requested count can be trimmed without changing the caller's request.
    CLIPRDR_FILE_CONTENTS_REQUEST sent = request;
    // Only range requests are checked; the others go to the server as they are.
    if ((request.dwFlags & FILECONTENTS_RANGE) != 0) {
        std::optional<uint64_t> size;
        {
            std::scoped_lock guard(m_remoteFileSizes.lock);
            // An index beyond the known list has no size, and the request is sent as it is.
            if (request.listIndex < m_remoteFileSizes.sizes.size())
                size = m_remoteFileSizes.sizes[request.listIndex];
        }
        uint64_t position = (uint64_t(request.nPositionHigh) << 32) | request.nPositionLow;
        // A position at or past the end, such as 100 in a 100-byte file, is not sent to the
        // server; an empty response is made here.
        if (size && position >= *size) {
            // Answered as the server's empty answer would be, on the session thread.
            uint32_t stream = request.streamId;
            // Posted, because the channel is used on the session thread; by then it may be gone,
            // which the check inside handles.
            m_session.Post([this, stream] {
                if (m_channel == nullptr || m_channel->ServerFileContentsResponse == nullptr)
                    return;
                // A static byte, so the pointer stays valid; dataLen stays zero from the
                // zero-initialisation, so nothing is read from it.
                static const BYTE nothing = 0;
                CLIPRDR_FILE_CONTENTS_RESPONSE empty{};
                empty.common.msgType = CB_FILECONTENTS_RESPONSE;
                empty.common.msgFlags = CB_RESPONSE_OK;
                empty.streamId = stream;
                empty.requestedData = &nothing;
                m_channel->ServerFileContentsResponse(m_channel, &empty);
            });
            return CHANNEL_RC_OK;
        }
        // A range running past the end is trimmed: position 90 with 20 bytes asked of a 100-byte
        // file asks for 10.
        if (size && position + sent.cbRequested > *size)
            sent.cbRequested = static_cast<UINT32>(*size - position);
    }
    // The request goes out through the library's own sender, which was kept in Connected.
    return m_sendFileContentsRequest(channel, &sent);
}
