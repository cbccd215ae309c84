#include "FreeRdpSession.h"

#include "ApplySessionSettings.h"
#include "DisconnectMapping.h"
#include "rdp/RdpLog.h"

#include <freerdp/channels/channels.h>
#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/rail.h>
#include <freerdp/rail.h>
#include <freerdp/window.h>
#include <freerdp/codec/color.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/graphics.h>
#include <freerdp/input.h>
#include <winpr/synch.h>

#include <chrono>
#include <cstring>

namespace {

// The start that wakes a server which speaks only when asked, in a session taken up again.
constexpr const char16_t* kWakeUpProgram = u"/dev/null/orvanta-resume";

// The library allocates this (plain data only); the client context must come first.
struct SessionContext
{
    rdpClientContext common;
    FreeRdpSession* session;
};

// The library keeps its pointers in records of this size; ours carries the converted picture.
struct SessionPointer
{
    rdpPointer pointer;
    QImage* image;
};

// Clipboard format of UTF-16 text.
constexpr UINT32 kUnicodeText = 13;

FreeRdpSession* SessionOf(rdpContext* context)
{
    return reinterpret_cast<SessionContext*>(context)->session;
}

} // namespace

// The library's callbacks, which reach the session's private parts.
struct SessionCallbacks
{
    static BOOL ClientNew(freerdp* instance, rdpContext*)
    {
        instance->PreConnect = PreConnect;
        instance->PostConnect = PostConnect;
        instance->PostDisconnect = PostDisconnect;
        // Never ask on standard input: missing credentials go to the server as they are, which refuses them.
        instance->AuthenticateEx = [](freerdp*, char**, char**, char**, rdp_auth_reason) -> BOOL { return TRUE; };
        // The certificate is taken for this session without asking, as the control does.
        instance->VerifyCertificateEx = [](freerdp*, const char*, UINT16, const char*, const char*, const char*,
                                           const char*, DWORD) -> DWORD { return 2; };
        instance->VerifyChangedCertificateEx = [](freerdp*, const char*, UINT16, const char*, const char*,
                                                  const char*, const char*, const char*, const char*, const char*,
                                                  DWORD) -> DWORD { return 2; };
        return TRUE;
    }

    static BOOL PreConnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        freerdp_settings_set_uint32(context->settings, FreeRDP_OsMajorType, OSMAJORTYPE_UNIX);
        freerdp_settings_set_uint32(context->settings, FreeRDP_OsMinorType, OSMINORTYPE_NATIVE_XSERVER);
        PubSub_SubscribeChannelConnected(context->pubSub, ChannelConnected);
        PubSub_SubscribeChannelDisconnected(context->pubSub, ChannelDisconnected);
        return TRUE;
    }

    static BOOL PostConnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        // Bytes B, G, R, A in memory: the 32-bit words of a QImage in RGB32 form.
        if (!gdi_init(instance, PIXEL_FORMAT_BGRA32))
            return FALSE;
        SessionOf(context)->ResizePicture(static_cast<int>(context->gdi->width), static_cast<int>(context->gdi->height));
        context->update->EndPaint = EndPaint;
        context->update->DesktopResize = DesktopResize;
        RegisterPointer(context);
        if (freerdp_settings_get_bool(context->settings, FreeRDP_RemoteApplicationMode)) {
            context->update->window->WindowCreate = WindowChanged;
            context->update->window->WindowUpdate = WindowChanged;
            context->update->window->WindowDelete = WindowDeleted;
            context->update->window->WindowIcon = WindowIcon;
            context->update->window->WindowCachedIcon = WindowCachedIcon;
            context->update->window->MonitoredDesktop = MonitoredDesktop;
            context->update->window->NonMonitoredDesktop = NonMonitoredDesktop;
        }
        return TRUE;
    }

    static void PostDisconnect(freerdp* instance)
    {
        rdpContext* context = instance->context;
        PubSub_UnsubscribeChannelConnected(context->pubSub, ChannelConnected);
        PubSub_UnsubscribeChannelDisconnected(context->pubSub, ChannelDisconnected);
        gdi_free(instance);
    }

    static BOOL EndPaint(rdpContext* context)
    {
        SessionOf(context)->CopyChanges();
        return TRUE;
    }

    static BOOL DesktopResize(rdpContext* context)
    {
        auto width = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth);
        auto height = freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight);
        if (!gdi_resize(context->gdi, width, height))
            return FALSE;
        SessionOf(context)->ResizePicture(static_cast<int>(width), static_cast<int>(height));
        return TRUE;
    }

    // Channels: the graphics pipeline draws through GDI; the clipboard carries text.
    static void ChannelConnected(void* context, const ChannelConnectedEventArgs* e)
    {
        if (std::strcmp(e->name, RAIL_SVC_CHANNEL_NAME) == 0)
            return RailConnected(SessionOf(static_cast<rdpContext*>(context)), static_cast<RailClientContext*>(e->pInterface));
        if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) != 0)
            return freerdp_client_OnChannelConnectedEventHandler(context, e);
        auto* clipboard = static_cast<CliprdrClientContext*>(e->pInterface);
        FreeRdpSession* session = SessionOf(static_cast<rdpContext*>(context));
        clipboard->custom = session;
        clipboard->MonitorReady = MonitorReady;
        clipboard->ServerFormatList = ServerFormatList;
        clipboard->ServerFormatDataRequest = ServerFormatDataRequest;
        clipboard->ServerFormatDataResponse = ServerFormatDataResponse;
        std::scoped_lock guard(session->m_linkLock);
        session->m_clipboard = clipboard;
    }

    static void ChannelDisconnected(void* context, const ChannelDisconnectedEventArgs* e)
    {
        if (std::strcmp(e->name, RAIL_SVC_CHANNEL_NAME) == 0) {
            FreeRdpSession* session = SessionOf(static_cast<rdpContext*>(context));
            std::scoped_lock guard(session->m_linkLock);
            session->m_rail = nullptr;
            return;
        }
        if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) != 0)
            return freerdp_client_OnChannelDisconnectedEventHandler(context, e);
        FreeRdpSession* session = SessionOf(static_cast<rdpContext*>(context));
        std::scoped_lock guard(session->m_linkLock);
        session->m_clipboard = nullptr;
    }

    static UINT MonitorReady(CliprdrClientContext* clipboard, const CLIPRDR_MONITOR_READY*)
    {
        CLIPRDR_GENERAL_CAPABILITY_SET general{};
        general.capabilitySetType = CB_CAPSTYPE_GENERAL;
        general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
        general.version = CB_CAPS_VERSION_2;
        general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
        CLIPRDR_CAPABILITIES capabilities{};
        capabilities.cCapabilitiesSets = 1;
        capabilities.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
        UINT result = clipboard->ClientCapabilities(clipboard, &capabilities);
        if (result != CHANNEL_RC_OK)
            return result;
        // The server expects the client's formats once, even when there is no text.
        auto* session = static_cast<FreeRdpSession*>(clipboard->custom);
        std::u16string text;
        {
            std::scoped_lock guard(session->m_linkLock);
            text = session->m_localText;
        }
        result = SendFormatList(clipboard, !text.empty());
        // The server's side of the session is up now: a good moment for program starts that wait.
        session->SendWaitingPrograms(FreeRdpSession::StartChance::ServerSideUp);
        return result;
    }

    static UINT SendFormatList(CliprdrClientContext* clipboard, bool hasText)
    {
        CLIPRDR_FORMAT format{kUnicodeText, nullptr};
        CLIPRDR_FORMAT_LIST list{};
        list.common.msgType = CB_FORMAT_LIST;
        list.numFormats = hasText ? 1 : 0;
        list.formats = hasText ? &format : nullptr;
        return clipboard->ClientFormatList(clipboard, &list);
    }

    static UINT ServerFormatList(CliprdrClientContext* clipboard, const CLIPRDR_FORMAT_LIST* list)
    {
        CLIPRDR_FORMAT_LIST_RESPONSE response{};
        response.common.msgType = CB_FORMAT_LIST_RESPONSE;
        response.common.msgFlags = CB_RESPONSE_OK;
        UINT result = clipboard->ClientFormatListResponse(clipboard, &response);
        for (UINT32 i = 0; i < list->numFormats && result == CHANNEL_RC_OK; ++i) {
            if (list->formats[i].formatId != kUnicodeText)
                continue;
            CLIPRDR_FORMAT_DATA_REQUEST request{};
            request.common.msgType = CB_FORMAT_DATA_REQUEST;
            request.requestedFormatId = kUnicodeText;
            return clipboard->ClientFormatDataRequest(clipboard, &request);
        }
        return result;
    }

    static UINT ServerFormatDataResponse(CliprdrClientContext* clipboard, const CLIPRDR_FORMAT_DATA_RESPONSE* response)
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
        auto* session = static_cast<FreeRdpSession*>(clipboard->custom);
        {
            std::scoped_lock guard(session->m_linkLock);
            session->m_lastRemoteText = text;
        }
        session->m_observer.RemoteClipboardText(text);
        return CHANNEL_RC_OK;
    }

    static UINT ServerFormatDataRequest(CliprdrClientContext* clipboard, const CLIPRDR_FORMAT_DATA_REQUEST* request)
    {
        auto* session = static_cast<FreeRdpSession*>(clipboard->custom);
        std::u16string text;
        {
            std::scoped_lock guard(session->m_linkLock);
            text = session->m_localText;
        }
        std::string bytes;
        if (request->requestedFormatId == kUnicodeText && !text.empty()) {
            for (char16_t unit : text) {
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
        return clipboard->ClientFormatDataResponse(clipboard, &response);
    }

    // The remote-application channel.
    static void RailConnected(FreeRdpSession* session, RailClientContext* rail)
    {
        rail->custom = session;
        rail->ServerHandshake = [](RailClientContext* c, const RAIL_HANDSHAKE_ORDER*) -> UINT {
            static_cast<FreeRdpSession*>(c->custom)->SendWaitingPrograms(FreeRdpSession::StartChance::ServerHandshake);
            return CHANNEL_RC_OK;
        };
        rail->ServerHandshakeEx = [](RailClientContext* c, const RAIL_HANDSHAKE_EX_ORDER*) -> UINT {
            static_cast<FreeRdpSession*>(c->custom)->SendWaitingPrograms(FreeRdpSession::StartChance::ServerHandshake);
            return CHANNEL_RC_OK;
        };
        rail->ServerExecuteResult = [](RailClientContext* c, const RAIL_EXEC_RESULT_ORDER* result) -> UINT {
            std::u16string program;
            for (UINT16 i = 0; i + 1 < result->exeOrFile.length; i += 2) {
                char16_t unit = static_cast<char16_t>(result->exeOrFile.string[i] | (result->exeOrFile.string[i + 1] << 8));
                if (unit == 0)
                    break;
                program += unit;
            }
            if (program != kWakeUpProgram) // asked for by nobody, and known to fail
                static_cast<FreeRdpSession*>(c->custom)->m_observer.RemoteProgramResult(program, result->execResult);
            return CHANNEL_RC_OK;
        };
        rail->ServerLocalMoveSize = [](RailClientContext* c, const RAIL_LOCALMOVESIZE_ORDER* order) -> UINT {
            static_cast<FreeRdpSession*>(c->custom)->m_observer.RemoteWindowMoveSize(
                order->windowId, order->isMoveSizeStart, order->moveSizeType, order->posX, order->posY);
            return CHANNEL_RC_OK;
        };
        rail->ServerSystemParam = [](RailClientContext*, const RAIL_SYSPARAM_ORDER*) -> UINT { return CHANNEL_RC_OK; };
        rail->ServerMinMaxInfo = [](RailClientContext*, const RAIL_MINMAXINFO_ORDER*) -> UINT { return CHANNEL_RC_OK; };
        rail->ServerLanguageBarInfo = [](RailClientContext*, const RAIL_LANGBAR_INFO_ORDER*) -> UINT {
            return CHANNEL_RC_OK;
        };
        rail->ServerGetAppIdResponse = [](RailClientContext*, const RAIL_GET_APPID_RESP_ORDER*) -> UINT {
            return CHANNEL_RC_OK;
        };
        {
            std::scoped_lock guard(session->m_linkLock);
            session->m_rail = rail;
            session->m_railServerReady = false;
        }
    }

    static std::u16string TitleOf(const RAIL_UNICODE_STRING& text)
    {
        std::u16string title;
        for (UINT16 i = 0; i + 1 < text.length; i += 2)
            title += static_cast<char16_t>(text.string[i] | (text.string[i + 1] << 8));
        return title;
    }

    // A window order: the fields it carries update what is known of the window.
    static BOOL WindowChanged(rdpContext* context, const WINDOW_ORDER_INFO* info, const WINDOW_STATE_ORDER* order)
    {
        FreeRdpSession* session = SessionOf(context);
        bool firstRefused = false;
        RemoteWindowState* known = session->m_windows.ForOrder(info->windowId, firstRefused);
        if (known == nullptr) {
            if (firstRefused)
                qCWarning(lcRdp) << "the server opened more than" << RemoteWindows::kMaxWindows
                                        << "windows; the further ones are ignored";
            return TRUE;
        }
        RemoteWindowState& window = *known;
        UINT32 fields = info->fieldFlags;
        if (fields & WINDOW_ORDER_FIELD_OWNER)
            window.owner = order->ownerWindowId;
        if (fields & WINDOW_ORDER_FIELD_STYLE) {
            window.style = order->style;
            window.extendedStyle = order->extendedStyle;
        }
        if (fields & WINDOW_ORDER_FIELD_SHOW)
            window.showState = order->showState;
        if (fields & WINDOW_ORDER_FIELD_TITLE)
            window.title = TitleOf(order->titleInfo);
        if (fields & WINDOW_ORDER_FIELD_WND_OFFSET) {
            window.x = order->windowOffsetX;
            window.y = order->windowOffsetY;
        }
        if (fields & WINDOW_ORDER_FIELD_WND_SIZE) {
            window.width = order->windowWidth;
            window.height = order->windowHeight;
        }
        if (fields & WINDOW_ORDER_FIELD_CLIENT_AREA_OFFSET) {
            window.clientX = order->clientOffsetX;
            window.clientY = order->clientOffsetY;
        }
        if (fields & WINDOW_ORDER_FIELD_CLIENT_AREA_SIZE) {
            window.clientWidth = order->clientAreaWidth;
            window.clientHeight = order->clientAreaHeight;
            window.clientAreaKnown = true;
        }
        session->m_observer.RemoteWindowChanged(window);
        return TRUE;
    }

    static BOOL WindowDeleted(rdpContext* context, const WINDOW_ORDER_INFO* info)
    {
        FreeRdpSession* session = SessionOf(context);
        if (session->m_windows.Forget(info->windowId))
            session->m_observer.RemoteWindowDeleted(info->windowId);
        return TRUE;
    }

    // A window's icon; the server may keep it in a cache and name it there later.
    static BOOL WindowIcon(rdpContext* context, const WINDOW_ORDER_INFO* info, const WINDOW_ICON_ORDER* order)
    {
        const ICON_INFO* icon = order->iconInfo;
        if (icon == nullptr || icon->width == 0 || icon->height == 0 || icon->width > 256 || icon->height > 256)
            return TRUE;
        QImage image(static_cast<int>(icon->width), static_cast<int>(icon->height), QImage::Format_ARGB32);
        if (!freerdp_image_copy_from_icon_data(image.bits(), PIXEL_FORMAT_BGRA32, static_cast<UINT32>(image.bytesPerLine()),
                                               0, 0, static_cast<UINT16>(icon->width), static_cast<UINT16>(icon->height),
                                               icon->bitsColor, static_cast<UINT16>(icon->cbBitsColor), icon->bitsMask,
                                               static_cast<UINT16>(icon->cbBitsMask), icon->colorTable,
                                               static_cast<UINT16>(icon->cbColorTable), icon->bpp))
            return TRUE; // a picture we cannot read leaves the icon as it was
        FreeRdpSession* session = SessionOf(context);
        if (icon->cacheId != 0xFFFF)
            session->m_windows.KeepIcon((icon->cacheId << 16) | (icon->cacheEntry & 0xFFFF), image);
        session->m_observer.RemoteWindowIcon(info->windowId, image);
        return TRUE;
    }

    static BOOL WindowCachedIcon(rdpContext* context, const WINDOW_ORDER_INFO* info, const WINDOW_CACHED_ICON_ORDER* order)
    {
        FreeRdpSession* session = SessionOf(context);
        const QImage* icon =
            session->m_windows.CachedIcon((order->cachedIcon.cacheId << 16) | (order->cachedIcon.cacheEntry & 0xFFFF));
        if (icon != nullptr)
            session->m_observer.RemoteWindowIcon(info->windowId, *icon);
        return TRUE;
    }

    // The server shows a desktop of no remote program (a log-on or password screen), or its programs again.
    static BOOL NonMonitoredDesktop(rdpContext* context, const WINDOW_ORDER_INFO*)
    {
        SessionOf(context)->m_observer.RemoteDesktopShown(true);
        return TRUE;
    }

    static BOOL MonitoredDesktop(rdpContext* context, const WINDOW_ORDER_INFO*, const MONITORED_DESKTOP_ORDER*)
    {
        SessionOf(context)->m_observer.RemoteDesktopShown(false);
        return TRUE;
    }

    // The pointer: its picture converted once, shown by the window.
    static void RegisterPointer(rdpContext* context)
    {
        rdpPointer prototype{};
        prototype.size = sizeof(SessionPointer);
        prototype.New = PointerNew;
        prototype.Free = PointerFree;
        prototype.Set = PointerSet;
        prototype.SetNull = [](rdpContext* c) -> BOOL {
            SessionOf(c)->m_observer.PointerChanged(QImage(), 0, 0, false);
            return TRUE;
        };
        prototype.SetDefault = [](rdpContext* c) -> BOOL {
            SessionOf(c)->m_observer.PointerChanged(QImage(), 0, 0, true);
            return TRUE;
        };
        prototype.SetPosition = [](rdpContext*, UINT32, UINT32) -> BOOL { return TRUE; };
        graphics_register_pointer(context->graphics, &prototype);
    }

    static BOOL PointerNew(rdpContext* context, rdpPointer* pointer)
    {
        auto* ours = reinterpret_cast<SessionPointer*>(pointer);
        if (pointer->width == 0 || pointer->height == 0 || pointer->width > 384 || pointer->height > 384)
            return FALSE;
        auto image = std::make_unique<QImage>(static_cast<int>(pointer->width), static_cast<int>(pointer->height),
                                              QImage::Format_ARGB32);
        if (!freerdp_image_copy_from_pointer_data(image->bits(), PIXEL_FORMAT_BGRA32, static_cast<UINT32>(image->bytesPerLine()), 0,
                                                  0, pointer->width, pointer->height, pointer->xorMaskData,
                                                  pointer->lengthXorMask, pointer->andMaskData, pointer->lengthAndMask,
                                                  pointer->xorBpp, context->gdi != nullptr ? &context->gdi->palette : nullptr))
            return FALSE;
        ours->image = image.release();
        return TRUE;
    }

    static void PointerFree(rdpContext*, rdpPointer* pointer)
    {
        auto* ours = reinterpret_cast<SessionPointer*>(pointer);
        delete ours->image;
        ours->image = nullptr;
    }

    static BOOL PointerSet(rdpContext* context, rdpPointer* pointer)
    {
        auto* ours = reinterpret_cast<SessionPointer*>(pointer);
        if (ours->image != nullptr)
            SessionOf(context)->m_observer.PointerChanged(*ours->image, static_cast<int>(pointer->xPos),
                                                         static_cast<int>(pointer->yPos), false);
        return TRUE;
    }
};

FreeRdpSession::FreeRdpSession(SessionSettings settings, Observer& observer)
    : m_settings(std::move(settings)), m_observer(observer)
{
}

FreeRdpSession::~FreeRdpSession()
{
    Disconnect();
    if (m_thread.joinable())
        m_thread.join();
    if (m_context != nullptr)
        freerdp_client_context_free(m_context);
}

bool FreeRdpSession::Start()
{
    RDP_CLIENT_ENTRY_POINTS entryPoints{};
    entryPoints.Version = RDP_CLIENT_INTERFACE_VERSION;
    entryPoints.Size = sizeof(RDP_CLIENT_ENTRY_POINTS_V1);
    entryPoints.ContextSize = sizeof(SessionContext);
    entryPoints.ClientNew = SessionCallbacks::ClientNew;
    m_context = freerdp_client_context_new(&entryPoints);
    if (m_context == nullptr)
        return false;
    reinterpret_cast<SessionContext*>(m_context)->session = this;
    if (!ApplySessionSettings(m_settings, m_context->settings))
        return false;
    m_thread = std::thread(&FreeRdpSession::Run, this);
    return true;
}

void FreeRdpSession::Disconnect()
{
    if (m_context == nullptr || m_localDisconnect.exchange(true))
        return;
    freerdp_abort_connect_context(m_context);
}

void FreeRdpSession::Run()
{
    freerdp* instance = m_context->instance;
    // A failed connect has disconnected already.
    bool connected = !m_localDisconnect && freerdp_connect(instance);
    if (connected) {
        m_connected = true;
        m_observer.SessionConnected();
        std::chrono::steady_clock::time_point nextRetry; // the first chance is a second after the channel is up
        while (!freerdp_shall_disconnect_context(m_context)) {
            HANDLE handles[MAXIMUM_WAIT_OBJECTS] = {};
            DWORD count = freerdp_get_event_handles(m_context, handles, ARRAYSIZE(handles));
            // While the remote-application channel waits for the server's greeting, starts go out again
            // each second, however busy the connection is.
            DWORD timeout = INFINITE;
            if (ProgramsWaiting()) {
                auto now = std::chrono::steady_clock::now();
                if (now >= nextRetry) {
                    if (nextRetry != std::chrono::steady_clock::time_point())
                        SendWaitingPrograms(StartChance::Retry);
                    nextRetry = now + std::chrono::seconds(1);
                }
                timeout = static_cast<DWORD>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextRetry - now).count() + 1);
            }
            DWORD woke = count == 0 ? WAIT_FAILED : WaitForMultipleObjects(count, handles, FALSE, timeout);
            if (woke == WAIT_FAILED)
                break;
            if (woke == WAIT_TIMEOUT)
                continue;
            if (!freerdp_check_event_handles(m_context))
                break; // the connection closed or broke; the reason is read below
        }
    }
    uint32_t lastError = freerdp_get_last_error(m_context);
    uint32_t errorInfo = freerdp_error_info(instance);
    {
        // Calls from other threads that use the channels have ended once the lock is had, and later
        // ones find nothing to use. The disconnect itself reports the channels' end, which takes it too.
        std::scoped_lock guard(m_linkLock);
        m_connected = false;
        m_clipboard = nullptr;
        m_rail = nullptr;
    }
    if (connected)
        freerdp_disconnect(instance);
    m_observer.SessionEnded(DisconnectReasonFor(m_localDisconnect, connected, lastError, errorInfo));
}

void FreeRdpSession::ResizePicture(int width, int height)
{
    std::scoped_lock guard(m_pictureLock);
    m_picture = QImage(width, height, QImage::Format_RGB32);
    m_picture.fill(Qt::black);
    m_changes = m_picture.rect();
}

void FreeRdpSession::CopyChanges()
{
    rdpGdi* gdi = m_context->gdi;
    if (gdi == nullptr || gdi->primary == nullptr || gdi->suppressOutput)
        return;
    HGDI_WND window = gdi->primary->hdc->hwnd;
    if (window->invalid->null || window->ninvalid < 1)
        return;
    bool tell = false;
    {
        std::scoped_lock guard(m_pictureLock);
        QRect bounds = m_picture.rect();
        for (INT32 i = 0; i < window->ninvalid; ++i) {
            const GDI_RGN& region = window->cinvalid[i];
            QRect rect = QRect(region.x, region.y, region.w, region.h).intersected(bounds);
            if (rect.isEmpty() || rect.right() >= gdi->width ||
                rect.bottom() >= gdi->height)
                continue;
            for (int row = rect.top(); row <= rect.bottom(); ++row) {
                const BYTE* source = gdi->primary_buffer + static_cast<size_t>(row) * gdi->stride + rect.left() * 4;
                std::memcpy(m_picture.scanLine(row) + rect.left() * 4, source, static_cast<size_t>(rect.width()) * 4);
            }
            m_changes |= rect;
        }
        tell = !m_changes.isEmpty() && !m_changeTold;
        m_changeTold = m_changeTold || tell;
    }
    if (tell)
        m_observer.PictureChanged();
}

QRect FreeRdpSession::TakeChanges(QSize& desktopSize)
{
    std::scoped_lock guard(m_pictureLock);
    QRect changes = m_changes;
    m_changes = QRect();
    m_changeTold = false;
    desktopSize = m_picture.size();
    return changes;
}

void FreeRdpSession::SendKey(uint32_t scancode, bool down, bool repeat)
{
    std::scoped_lock guard(m_linkLock);
    if (m_connected)
        freerdp_input_send_keyboard_event_ex(m_context->input, down, repeat, scancode);
}

void FreeRdpSession::SendUnicode(char16_t unit, bool down)
{
    std::scoped_lock guard(m_linkLock);
    if (m_connected)
        freerdp_input_send_unicode_keyboard_event(m_context->input, down ? 0 : KBD_FLAGS_RELEASE, unit);
}

void FreeRdpSession::SendMouse(uint16_t flags, int x, int y)
{
    std::scoped_lock guard(m_linkLock);
    if (m_connected)
        freerdp_input_send_mouse_event(m_context->input, flags, static_cast<UINT16>(std::max(x, 0)),
                                       static_cast<UINT16>(std::max(y, 0)));
}

void FreeRdpSession::SendExtendedMouse(uint16_t flags, int x, int y)
{
    std::scoped_lock guard(m_linkLock);
    if (m_connected)
        freerdp_input_send_extended_mouse_event(m_context->input, flags, static_cast<UINT16>(std::max(x, 0)),
                                                static_cast<UINT16>(std::max(y, 0)));
}

void FreeRdpSession::SendFocusIn(bool capsLock, bool numLock, bool scrollLock)
{
    UINT16 toggles = (scrollLock ? KBD_SYNC_SCROLL_LOCK : 0) | (numLock ? KBD_SYNC_NUM_LOCK : 0) |
                     (capsLock ? KBD_SYNC_CAPS_LOCK : 0);
    std::scoped_lock guard(m_linkLock);
    if (m_connected)
        freerdp_input_send_focus_in_event(m_context->input, toggles);
}

void FreeRdpSession::SetLocalClipboardText(const std::u16string& text)
{
    std::scoped_lock guard(m_linkLock);
    // The text just taken from the server is not offered back to it.
    bool echo = !text.empty() && text == m_lastRemoteText;
    m_localText = text;
    if (m_clipboard != nullptr && m_connected && !echo)
        SessionCallbacks::SendFormatList(m_clipboard, !text.empty());
}


bool FreeRdpSession::ExecuteProgram(const std::u16string& program, const std::u16string& workingDirectory,
                                    const std::u16string& arguments, uint16_t flags)
{
    // What fits in one order, names of at most a path's length (the channel's limit is 520 bytes each).
    if (program.empty() || program.size() >= 260 || workingDirectory.size() >= 260 || arguments.size() >= 8000)
        return false;
    {
        std::scoped_lock guard(m_linkLock);
        m_programStarts.push_back({program, workingDirectory, arguments, flags, false});
    }
    SendWaitingPrograms(StartChance::NewProgram);
    return true;
}

void FreeRdpSession::SendRailClientInfo()
{
    // What this client can do, then the system parameters: the channel sends one message for each
    // parameter named in the mask.
    RAIL_CLIENT_STATUS_ORDER status{};
    status.flags = TS_RAIL_CLIENTSTATUS_ALLOWLOCALMOVESIZE | TS_RAIL_CLIENTSTATUS_ZORDER_SYNC;
    m_rail->ClientInformation(m_rail, &status);
    SendSystemParameters(SPI_MASK_SET_DRAG_FULL_WINDOWS | SPI_MASK_SET_KEYBOARD_CUES | SPI_MASK_SET_KEYBOARD_PREF |
                         SPI_MASK_SET_MOUSE_BUTTON_SWAP | SPI_MASK_SET_WORK_AREA | SPI_MASK_SET_HIGH_CONTRAST);
}

void FreeRdpSession::SendSystemParameters(uint32_t mask)
{
    RAIL_SYSPARAM_ORDER parameters{};
    parameters.params = mask;
    parameters.dragFullWindows = TRUE;
    // The work area is the whole desktop: maximised windows fill it.
    parameters.workArea.right = static_cast<UINT16>(m_settings.width);
    parameters.workArea.bottom = static_cast<UINT16>(m_settings.height);
    parameters.highContrast.flags = 0x7E;
    m_rail->ClientSystemParam(m_rail, &parameters);
}

bool FreeRdpSession::ProgramsWaiting()
{
    std::scoped_lock guard(m_linkLock);
    return m_rail != nullptr && !m_railServerReady && m_wakeUps < kMostWakeUps;
}

void FreeRdpSession::SendWaitingPrograms(StartChance chance)
{
    std::scoped_lock guard(m_linkLock);
    if (m_rail == nullptr || !m_connected)
        return;
    if (chance == StartChance::ServerHandshake) {
        if (!m_railServerReady) {
            m_railServerReady = true;
            SendRailClientInfo();
        } else {
            // A server may greet again after each start and forget the windows it had; told the work
            // area, it announces them again.
            SendSystemParameters(SPI_MASK_SET_WORK_AREA);
        }
    }
    if (!m_railServerReady) {
        // Some servers speak only once a start came, and drop what they get before their side of the
        // session is up: on each chance the first start goes out again until the server answers. With
        // none to send (a session taken up again), the start of a program that cannot exist (a path
        // below a file) wakes the server, which then brings the windows the session still has.
        if (chance != StartChance::ServerSideUp && chance != StartChance::Retry || m_wakeUps >= kMostWakeUps)
            return;
        if (++m_wakeUps == kMostWakeUps)
            m_observer.RemoteProgramResult(u"", RAIL_EXEC_E_HOOK_NOT_LOADED);
        RAIL_HANDSHAKE_ORDER handshake{};
        handshake.buildNumber = 0x00001DB0;
        m_rail->ClientHandshake(m_rail, &handshake);
        if (m_programStarts.empty()) {
            SendExecute(ProgramStart{kWakeUpProgram, {}, {}, 0, false});
        } else {
            SendExecute(m_programStarts.front());
            m_programStarts.front().sent = true;
        }
        return;
    }
    for (const ProgramStart& start : m_programStarts) {
        if (!start.sent)
            SendExecute(start);
    }
    m_programStarts.clear();
}

void FreeRdpSession::SendExecute(const ProgramStart& start)
{
    // The order is written here rather than by the channel, so that the program's name carries its
    // terminating NUL: servers that take the name's length in characters still read the name whole.
    auto unicode = [](const std::u16string& text, bool terminated) {
        std::u16string out = text;
        if (terminated)
            out.push_back(u'\0');
        return out;
    };
    std::u16string program = unicode(start.program, true);
    std::u16string directory = unicode(start.workingDirectory, false);
    std::u16string arguments = unicode(start.arguments, false);
    std::vector<uint8_t> pdu;
    auto put16 = [&pdu](size_t value) {
        pdu.push_back(static_cast<uint8_t>(value & 0xFF));
        pdu.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    size_t length = 12 + 2 * (program.size() + directory.size() + arguments.size());
    if (length > 0xFFFF)
        return; // refused by ExecuteProgram already
    put16(TS_RAIL_ORDER_EXEC);
    put16(length);
    put16(start.flags);
    put16(2 * program.size());
    put16(2 * directory.size());
    put16(2 * arguments.size());
    for (const std::u16string* text : {&program, &directory, &arguments}) {
        for (char16_t unit : *text)
            put16(unit);
    }
    freerdp* instance = m_context->instance;
    UINT16 channel = freerdp_channels_get_id_by_name(instance, RAIL_SVC_CHANNEL_NAME);
    if (channel == 0 || !instance->SendChannelData(instance, channel, pdu.data(), pdu.size()))
        m_observer.RemoteProgramResult(start.program, RAIL_EXEC_E_FAIL);
}

void FreeRdpSession::SendWindowMove(uint32_t id, int left, int top, int right, int bottom)
{
    std::scoped_lock guard(m_linkLock);
    if (m_rail == nullptr || !m_connected)
        return;
    RAIL_WINDOW_MOVE_ORDER move{};
    move.windowId = id;
    move.left = static_cast<INT16>(left);
    move.top = static_cast<INT16>(top);
    move.right = static_cast<INT16>(right);
    move.bottom = static_cast<INT16>(bottom);
    m_rail->ClientWindowMove(m_rail, &move);
}

void FreeRdpSession::SendSystemCommand(uint32_t id, uint16_t command)
{
    std::scoped_lock guard(m_linkLock);
    if (m_rail == nullptr || !m_connected)
        return;
    RAIL_SYSCOMMAND_ORDER order{};
    order.windowId = id;
    order.command = command;
    m_rail->ClientSystemCommand(m_rail, &order);
}

void FreeRdpSession::SendActivate(uint32_t id, bool active)
{
    std::scoped_lock guard(m_linkLock);
    if (m_rail == nullptr || !m_connected)
        return;
    RAIL_ACTIVATE_ORDER order{};
    order.windowId = id;
    order.enabled = active ? TRUE : FALSE;
    m_rail->ClientActivate(m_rail, &order);
}
