#include "SessionClipboard.h"

#include "FreeRdpSession.h"

#include <freerdp/client/cliprdr.h>

namespace {

// Clipboard format of UTF-16 text.
constexpr UINT32 kUnicodeText = 13;

SessionClipboard& ClipboardOf(CliprdrClientContext* channel)
{
    return static_cast<FreeRdpSession*>(channel->custom)->Clipboard();
}

FreeRdpSession& SessionOf(CliprdrClientContext* channel)
{
    return *static_cast<FreeRdpSession*>(channel->custom);
}

} // namespace

// The channel's calls, on its own thread: what they carry is copied and posted to the session thread.
struct ClipboardCallbacks
{
    static UINT MonitorReady(CliprdrClientContext* channel, const CLIPRDR_MONITOR_READY*)
    {
        SessionOf(channel).Post([&clipboard = ClipboardOf(channel)] { clipboard.MonitorReady(); });
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatList(CliprdrClientContext* channel, const CLIPRDR_FORMAT_LIST* list)
    {
        bool text = false;
        for (UINT32 i = 0; i < list->numFormats; ++i)
            text = text || list->formats[i].formatId == kUnicodeText;
        SessionOf(channel).Post([&clipboard = ClipboardOf(channel), text] { clipboard.ServerOffers(text); });
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatDataRequest(CliprdrClientContext* channel, const CLIPRDR_FORMAT_DATA_REQUEST* request)
    {
        UINT32 format = request->requestedFormatId;
        SessionOf(channel).Post([&clipboard = ClipboardOf(channel), format] { clipboard.ServerAsksFor(format); });
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatDataResponse(CliprdrClientContext* channel, const CLIPRDR_FORMAT_DATA_RESPONSE* response)
    {
        if ((response->common.msgFlags & CB_RESPONSE_FAIL) != 0 || response->requestedFormatData == nullptr)
            return CHANNEL_RC_OK;
        std::u16string text;
        const BYTE* data = response->requestedFormatData;
        for (UINT32 i = 0; i + 1 < response->common.dataLen; i += 2) {
            char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
            if (unit == 0)
                break;
            text += unit;
        }
        // Windows ends lines with CR LF.
        for (size_t at; (at = text.find(u"\r\n")) != std::u16string::npos;)
            text.erase(at, 1);
        SessionOf(channel).Post([&clipboard = ClipboardOf(channel), text] { clipboard.ServerSent(text); });
        return CHANNEL_RC_OK;
    }
};

void SessionClipboard::Connected(CliprdrClientContext* channel)
{
    channel->custom = &m_session;
    channel->MonitorReady = ClipboardCallbacks::MonitorReady;
    channel->ServerFormatList = ClipboardCallbacks::ServerFormatList;
    channel->ServerFormatDataRequest = ClipboardCallbacks::ServerFormatDataRequest;
    channel->ServerFormatDataResponse = ClipboardCallbacks::ServerFormatDataResponse;
    m_channel = channel;
}

void SessionClipboard::Disconnected()
{
    m_channel = nullptr;
}

void SessionClipboard::MonitorReady()
{
    if (m_channel == nullptr)
        return;
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
    general.version = CB_CAPS_VERSION_2;
    general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
    CLIPRDR_CAPABILITIES capabilities{};
    capabilities.cCapabilitiesSets = 1;
    capabilities.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
    if (m_channel->ClientCapabilities(m_channel, &capabilities) != CHANNEL_RC_OK)
        return;
    // The server expects the client's formats once, even when there is no text.
    AnnounceLocalText();
    // The server's side of the session is up now: a good moment for program starts that wait.
    m_session.Rail().ServerSideUp();
}

void SessionClipboard::AnnounceLocalText()
{
    CLIPRDR_FORMAT format{kUnicodeText, nullptr};
    CLIPRDR_FORMAT_LIST list{};
    list.common.msgType = CB_FORMAT_LIST;
    list.numFormats = m_localText.empty() ? 0 : 1;
    list.formats = m_localText.empty() ? nullptr : &format;
    m_channel->ClientFormatList(m_channel, &list);
}

void SessionClipboard::ServerOffers(bool text)
{
    if (m_channel == nullptr)
        return;
    CLIPRDR_FORMAT_LIST_RESPONSE response{};
    response.common.msgType = CB_FORMAT_LIST_RESPONSE;
    response.common.msgFlags = CB_RESPONSE_OK;
    if (m_channel->ClientFormatListResponse(m_channel, &response) != CHANNEL_RC_OK || !text)
        return;
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.common.msgType = CB_FORMAT_DATA_REQUEST;
    request.requestedFormatId = kUnicodeText;
    m_channel->ClientFormatDataRequest(m_channel, &request);
}

void SessionClipboard::ServerAsksFor(uint32_t format)
{
    if (m_channel == nullptr)
        return;
    std::string bytes;
    if (format == kUnicodeText && !m_localText.empty()) {
        for (char16_t unit : m_localText) {
            if (unit == u'\n') {
                bytes += '\r';
                bytes += '\0';
            }
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
        bytes.append(2, '\0');
    }
    CLIPRDR_FORMAT_DATA_RESPONSE response{};
    response.common.msgType = CB_FORMAT_DATA_RESPONSE;
    response.common.msgFlags = bytes.empty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
    response.common.dataLen = static_cast<UINT32>(bytes.size());
    response.requestedFormatData = reinterpret_cast<const BYTE*>(bytes.data());
    m_channel->ClientFormatDataResponse(m_channel, &response);
}

void SessionClipboard::ServerSent(const std::u16string& text)
{
    m_lastRemoteText = text;
    m_session.Observer().RemoteClipboardText(text);
}

void SessionClipboard::SetLocalText(const std::u16string& text)
{
    // The text just taken from the server is not offered back to it.
    bool echo = !text.empty() && text == m_lastRemoteText;
    m_localText = text;
    if (m_channel != nullptr && m_session.IsConnected() && !echo)
        AnnounceLocalText();
}
