#include "SessionRail.h"

#include "FreeRdpSession.h"
#include "RailOrders.h"
#include "SessionContext.h"
#include "rdp/RdpLog.h"

#include <freerdp/channels/channels.h>
#include <freerdp/client/rail.h>
#include <freerdp/freerdp.h>
#include <freerdp/rail.h>
#include <freerdp/window.h>

namespace {

// The start that wakes a server which speaks only when asked, in a session taken up again.
constexpr const char16_t* kWakeUpProgram = u"/dev/null/orvanta-resume";

FreeRdpSession& SessionOf(RailClientContext* channel)
{
    return *static_cast<FreeRdpSession*>(channel->custom);
}

SessionRail& RailOf(rdpContext* context)
{
    return ::SessionOf(context)->Rail();
}

std::u16string TextOf(const BYTE* bytes, size_t length, bool stopAtZero)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < length; i += 2) {
        char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (stopAtZero && unit == 0)
            break;
        text += unit;
    }
    return text;
}

} // namespace

// The channel's calls (on its own thread: posted on) and the window orders (on the session thread).
struct RailCallbacks
{
    static UINT ServerHandshake(RailClientContext* channel)
    {
        FreeRdpSession& session = SessionOf(channel);
        session.Post([&rail = session.Rail()] { rail.SendWaitingPrograms(SessionRail::StartChance::ServerHandshake); });
        return CHANNEL_RC_OK;
    }

    static UINT ServerExecuteResult(RailClientContext* channel, const RAIL_EXEC_RESULT_ORDER* result)
    {
        std::u16string program = TextOf(result->exeOrFile.string, result->exeOrFile.length, true);
        if (program == kWakeUpProgram) // asked for by nobody, and known to fail
            return CHANNEL_RC_OK;
        FreeRdpSession& session = SessionOf(channel);
        UINT16 code = result->execResult;
        session.Post([&session, program, code] { session.Observer().RemoteProgramResult(program, code); });
        return CHANNEL_RC_OK;
    }

    static UINT ServerLocalMoveSize(RailClientContext* channel, const RAIL_LOCALMOVESIZE_ORDER* order)
    {
        FreeRdpSession& session = SessionOf(channel);
        RAIL_LOCALMOVESIZE_ORDER move = *order;
        session.Post([&session, move] {
            session.Observer().RemoteWindowMoveSize(move.windowId, move.isMoveSizeStart, move.moveSizeType, move.posX,
                                                    move.posY);
        });
        return CHANNEL_RC_OK;
    }

    // A window order: the fields it carries update what is known of the window.
    static BOOL WindowChanged(rdpContext* context, const WINDOW_ORDER_INFO* info, const WINDOW_STATE_ORDER* order)
    {
        SessionRail& rail = RailOf(context);
        bool firstRefused = false;
        RemoteWindowState* window = rail.m_windows.ForOrder(info->windowId, firstRefused);
        if (window == nullptr) {
            if (firstRefused)
                qCWarning(lcRdp) << "the server opened more than" << RemoteWindows::kMaxWindows
                                 << "windows; the further ones are ignored";
            return TRUE;
        }
        RailOrders::Apply(*window, info->fieldFlags, *order);
        rail.m_session.Observer().RemoteWindowChanged(*window);
        return TRUE;
    }

    static BOOL WindowDeleted(rdpContext* context, const WINDOW_ORDER_INFO* info)
    {
        SessionRail& rail = RailOf(context);
        if (rail.m_windows.Forget(info->windowId))
            rail.m_session.Observer().RemoteWindowDeleted(info->windowId);
        return TRUE;
    }

    // A window's icon; the server may keep it in a cache and name it there later.
    static BOOL WindowIcon(rdpContext* context, const WINDOW_ORDER_INFO* info, const WINDOW_ICON_ORDER* order)
    {
        if (order->iconInfo == nullptr)
            return TRUE;
        std::optional<QImage> image = RailOrders::IconImage(*order->iconInfo);
        if (!image)
            return TRUE; // a picture we cannot read leaves the icon as it was
        SessionRail& rail = RailOf(context);
        if (order->iconInfo->cacheId != 0xFFFF)
            rail.m_windows.KeepIcon(RailOrders::IconKey(order->iconInfo->cacheId, order->iconInfo->cacheEntry), *image);
        rail.m_session.Observer().RemoteWindowIcon(info->windowId, *image);
        return TRUE;
    }

    static BOOL WindowCachedIcon(rdpContext* context, const WINDOW_ORDER_INFO* info, const WINDOW_CACHED_ICON_ORDER* order)
    {
        SessionRail& rail = RailOf(context);
        const QImage* icon = rail.m_windows.CachedIcon(RailOrders::IconKey(order->cachedIcon.cacheId, order->cachedIcon.cacheEntry));
        if (icon != nullptr)
            rail.m_session.Observer().RemoteWindowIcon(info->windowId, *icon);
        return TRUE;
    }

    // The server shows a desktop of no remote program (a log-on or password screen), or its programs again.
    static BOOL NonMonitoredDesktop(rdpContext* context, const WINDOW_ORDER_INFO*)
    {
        RailOf(context).m_session.Observer().RemoteDesktopShown(true);
        return TRUE;
    }

    static BOOL MonitoredDesktop(rdpContext* context, const WINDOW_ORDER_INFO*, const MONITORED_DESKTOP_ORDER*)
    {
        RailOf(context).m_session.Observer().RemoteDesktopShown(false);
        return TRUE;
    }
};

void SessionRail::Connected(RailClientContext* channel)
{
    channel->custom = &m_session;
    channel->ServerHandshake = [](RailClientContext* c, const RAIL_HANDSHAKE_ORDER*) -> UINT {
        return RailCallbacks::ServerHandshake(c);
    };
    channel->ServerHandshakeEx = [](RailClientContext* c, const RAIL_HANDSHAKE_EX_ORDER*) -> UINT {
        return RailCallbacks::ServerHandshake(c);
    };
    channel->ServerExecuteResult = RailCallbacks::ServerExecuteResult;
    channel->ServerLocalMoveSize = RailCallbacks::ServerLocalMoveSize;
    channel->ServerSystemParam = [](RailClientContext*, const RAIL_SYSPARAM_ORDER*) -> UINT { return CHANNEL_RC_OK; };
    channel->ServerMinMaxInfo = [](RailClientContext*, const RAIL_MINMAXINFO_ORDER*) -> UINT { return CHANNEL_RC_OK; };
    channel->ServerLanguageBarInfo = [](RailClientContext*, const RAIL_LANGBAR_INFO_ORDER*) -> UINT {
        return CHANNEL_RC_OK;
    };
    channel->ServerGetAppIdResponse = [](RailClientContext*, const RAIL_GET_APPID_RESP_ORDER*) -> UINT {
        return CHANNEL_RC_OK;
    };
    m_channel = channel;
    m_serverReady = false;
    m_nextRetry = {};
}

void SessionRail::Disconnected()
{
    m_channel = nullptr;
}

void SessionRail::ReceiveWindowOrders(rdpContext* context)
{
    context->update->window->WindowCreate = RailCallbacks::WindowChanged;
    context->update->window->WindowUpdate = RailCallbacks::WindowChanged;
    context->update->window->WindowDelete = RailCallbacks::WindowDeleted;
    context->update->window->WindowIcon = RailCallbacks::WindowIcon;
    context->update->window->WindowCachedIcon = RailCallbacks::WindowCachedIcon;
    context->update->window->MonitoredDesktop = RailCallbacks::MonitoredDesktop;
    context->update->window->NonMonitoredDesktop = RailCallbacks::NonMonitoredDesktop;
}

void SessionRail::SetDesktopSize(uint32_t width, uint32_t height)
{
    m_desktopWidth = width;
    m_desktopHeight = height;
}

void SessionRail::Execute(ProgramStart start)
{
    m_programStarts.push_back(std::move(start));
    SendWaitingPrograms(StartChance::NewProgram);
}

void SessionRail::ServerSideUp()
{
    SendWaitingPrograms(StartChance::ServerSideUp);
}

bool SessionRail::ProgramsWaiting() const
{
    return m_channel != nullptr && !m_serverReady && m_wakeUps < kMostWakeUps;
}

void SessionRail::Retry()
{
    // The first chance is a second after the channel is up; then one a second, however busy the
    // connection is.
    auto now = std::chrono::steady_clock::now();
    if (m_nextRetry != std::chrono::steady_clock::time_point())
        SendWaitingPrograms(StartChance::Retry);
    m_nextRetry = now + std::chrono::seconds(1);
}

void SessionRail::SendClientInfo()
{
    // What this client can do, then the system parameters: the channel sends one message for each
    // parameter named in the mask.
    RAIL_CLIENT_STATUS_ORDER status{};
    status.flags = TS_RAIL_CLIENTSTATUS_ALLOWLOCALMOVESIZE | TS_RAIL_CLIENTSTATUS_ZORDER_SYNC;
    m_channel->ClientInformation(m_channel, &status);
    SendSystemParameters(SPI_MASK_SET_DRAG_FULL_WINDOWS | SPI_MASK_SET_KEYBOARD_CUES | SPI_MASK_SET_KEYBOARD_PREF |
                         SPI_MASK_SET_MOUSE_BUTTON_SWAP | SPI_MASK_SET_WORK_AREA | SPI_MASK_SET_HIGH_CONTRAST);
}

void SessionRail::SendSystemParameters(uint32_t mask)
{
    RAIL_SYSPARAM_ORDER parameters{};
    parameters.params = mask;
    parameters.dragFullWindows = TRUE;
    // The work area is the whole desktop: maximised windows fill it.
    parameters.workArea.right = static_cast<UINT16>(m_desktopWidth);
    parameters.workArea.bottom = static_cast<UINT16>(m_desktopHeight);
    parameters.highContrast.flags = 0x7E;
    m_channel->ClientSystemParam(m_channel, &parameters);
}

void SessionRail::SendWaitingPrograms(StartChance chance)
{
    if (m_channel == nullptr || !m_session.IsConnected())
        return;
    if (chance == StartChance::ServerHandshake) {
        if (!m_serverReady) {
            m_serverReady = true;
            SendClientInfo();
        } else {
            // A server may greet again after each start and forget the windows it had; told the work
            // area, it announces them again.
            SendSystemParameters(SPI_MASK_SET_WORK_AREA);
        }
    }
    if (!m_serverReady) {
        // Some servers speak only once a start came, and drop what they get before their side of the
        // session is up: on each chance the first start goes out again until the server answers. With
        // none to send (a session taken up again), the start of a program that cannot exist (a path
        // below a file) wakes the server, which then brings the windows the session still has.
        if ((chance != StartChance::ServerSideUp && chance != StartChance::Retry) || m_wakeUps >= kMostWakeUps)
            return;
        if (++m_wakeUps == kMostWakeUps)
            m_session.Observer().RemoteProgramResult(u"", RAIL_EXEC_E_HOOK_NOT_LOADED);
        RAIL_HANDSHAKE_ORDER handshake{};
        handshake.buildNumber = 0x00001DB0;
        m_channel->ClientHandshake(m_channel, &handshake);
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

void SessionRail::SendExecute(const ProgramStart& start)
{
    // The order is written here rather than by the channel, so that the program's name carries its
    // terminating NUL: servers that take the name's length in characters still read the name whole.
    const std::u16string program = start.program + u'\0';
    const std::u16string& directory = start.workingDirectory;
    const std::u16string& arguments = start.arguments;
    std::vector<uint8_t> pdu;
    auto put16 = [&pdu](size_t value) {
        pdu.push_back(static_cast<uint8_t>(value & 0xFF));
        pdu.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    };
    size_t length = 12 + 2 * (program.size() + directory.size() + arguments.size());
    if (length > 0xFFFF)
        return; // refused by FreeRdpSession::ExecuteProgram already
    put16(TS_RAIL_ORDER_EXEC);
    put16(length);
    put16(start.flags);
    put16(2 * program.size());
    put16(2 * directory.size());
    put16(2 * arguments.size());
    for (const std::u16string* text : {&program, &directory, &arguments}) { // NOLINT
        for (char16_t unit : *text)
            put16(unit);
    }
    freerdp* instance = m_session.Context()->instance;
    UINT16 channel = freerdp_channels_get_id_by_name(instance, RAIL_SVC_CHANNEL_NAME);
    if (channel == 0 || !instance->SendChannelData(instance, channel, pdu.data(), pdu.size()))
        m_session.Observer().RemoteProgramResult(start.program, RAIL_EXEC_E_FAIL);
}

void SessionRail::WindowMove(uint32_t id, int left, int top, int right, int bottom)
{
    if (m_channel == nullptr)
        return;
    RAIL_WINDOW_MOVE_ORDER move{};
    move.windowId = id;
    move.left = static_cast<INT16>(left);
    move.top = static_cast<INT16>(top);
    move.right = static_cast<INT16>(right);
    move.bottom = static_cast<INT16>(bottom);
    m_channel->ClientWindowMove(m_channel, &move);
}

void SessionRail::SystemCommand(uint32_t id, uint16_t command)
{
    if (m_channel == nullptr)
        return;
    RAIL_SYSCOMMAND_ORDER order{};
    order.windowId = id;
    order.command = command;
    m_channel->ClientSystemCommand(m_channel, &order);
}

void SessionRail::Activate(uint32_t id, bool active)
{
    if (m_channel == nullptr)
        return;
    RAIL_ACTIVATE_ORDER order{};
    order.windowId = id;
    order.enabled = active ? TRUE : FALSE;
    m_channel->ClientActivate(m_channel, &order);
}

bool SessionRail::SendKeyboardLayout(uint32_t layout)
{
    if (m_channel == nullptr || !m_serverReady)
        return false;
    RAIL_LANGUAGEIME_INFO_ORDER info{};
    info.ProfileType = TF_PROFILETYPE_KEYBOARDLAYOUT;
    info.LanguageID = layout & 0xFFFF;
    info.KeyboardLayout = layout;
    // The library refuses it for a server that did not announce the language's sync.
    return m_channel->ClientLanguageIMEInfo(m_channel, &info) == CHANNEL_RC_OK;
}
