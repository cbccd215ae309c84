#include "StartConnection.h"

#include "CMstscax.h"
#include "Dispids.h"
#include "common/TextCodec.h"

#include <iterator>

namespace {

using ValueOf = RdpValue (*)(const ConnectionInput&);

// One setting: where it goes, and its value for the client and for the embedded window.
struct SettingRow
{
    int dispid;
    ValueOf client;
    ValueOf embedded;
};

bool On(const std::string& flag)
{
    return flag == "1";
}

std::u16string Wide(const std::string& text)
{
    return TextCodec::AnsiToUtf16(text);
}

// A value that does not depend on the input.
template <auto Value>
RdpValue Fixed(const ConnectionInput&)
{
    return Value;
}

// Current systems say "wide area network"; older ones, and an unknown one, "local area network".
RdpValue ConnectionType(const ConnectionInput& in)
{
    return in.windowsMajorVersion < 10 ? 6u : 5u;
}

RdpValue Password(const ConnectionInput& in) { return Wide(in.password); }
RdpValue ClipboardFlag(const ConnectionInput& in) { return On(in.clipboardFlag); }
RdpValue DeviceFlag(const ConnectionInput& in) { return On(in.deviceFlag); }
RdpValue PrinterFlag(const ConnectionInput& in) { return On(in.printerFlag); }
RdpValue Port(const ConnectionInput& in) { return int32_t{in.port}; }
RdpValue Server(const ConnectionInput& in) { return Wide(in.server); }
RdpValue User(const ConnectionInput& in) { return Wide(in.user); }
RdpValue Width(const ConnectionInput& in) { return int32_t{in.width}; }
RdpValue Height(const ConnectionInput& in) { return int32_t{in.height}; }
RdpValue Depth(const ConnectionInput& in) { return int32_t{in.depth}; }
RdpValue ClientTitle(const ConnectionInput&) { return std::u16string(u"Orvanta沙盒"); }
RdpValue EmbeddedTitle(const ConnectionInput&) { return std::u16string(u"Orvanta Client"); }

constexpr auto Off = Fixed<false>;
constexpr auto Yes = Fixed<true>;
constexpr auto Zero = Fixed<int32_t{0}>;
constexpr auto One = Fixed<int32_t{1}>;

// The advanced settings, in the order they are put.
const SettingRow kAdvancedSettings[] = {
    {Dispid::ClearTextPassword, Password, Password},
    {Dispid::AllowBackgroundInput, Zero, Zero},
    {Dispid::AcceleratorPassthrough, One, One},
    {Dispid::DisableRdpdr, Zero, Zero},
    {Dispid::RedirectClipboard, ClipboardFlag, Yes},
    {Dispid::RedirectDevices, DeviceFlag, Off},
    {Dispid::Compress, One, One},
    {Dispid::SmartSizing, Yes, Yes},
    {Dispid::SmoothScroll, One, One},
    {Dispid::BitmapPeristence, One, One},
    {Dispid::BitmapPersistence, One, One},
    {Dispid::RelativeMouseMode, Off, Off},
    {Dispid::RedirectDirectX, Off, Off},
    {Dispid::RedirectPrinters, PrinterFlag, PrinterFlag},
    {Dispid::RdpPort, Port, Port},
    {Dispid::NetworkConnectionType, ConnectionType, ConnectionType},
    {Dispid::EnableAutoReconnect, Off, Off},
    {Dispid::DisableCtrlAltDel, One, One},
    // font smoothing and enhanced graphics
    {Dispid::PerformanceFlags, Fixed<int32_t{0x90}>, Fixed<int32_t{0x90}>},
    {Dispid::EnableCredSspSupport, Yes, Yes},
};

// The control's own properties, in the order they are put.
const SettingRow kControlSettings[] = {
    {Dispid::FullScreen, Off, Off},
    {Dispid::FullScreenTitle, ClientTitle, EmbeddedTitle},
    {Dispid::Server, Server, Server},
    {Dispid::UserName, User, User},
    {Dispid::DesktopWidth, Width, Width},
    {Dispid::DesktopHeight, Height, Height},
    {Dispid::ColorDepth, Depth, Depth},
};

template <size_t N>
bool PutAll(RdpDispatch& target, const SettingRow (&rows)[N], const ConnectionInput& input, RdpOwner owner)
{
    for (const SettingRow& row : rows) {
        if (!target.PutProperty(row.dispid, owner == RdpOwner::Client ? row.client(input) : row.embedded(input)))
            return false;
    }
    return true;
}

// Every local drive is shared but the one that stands for the cloud disk.
void ChooseDrives(RdpDriveCollection& drives)
{
    // A collection that cannot tell its size is skipped.
    std::optional<int> count = drives.DriveCount();
    for (int i = 0; count && i < *count; ++i) {
        if (RdpDrive* drive = drives.DriveByIndex(i))
            drive->SetRedirectionState(drive->Name() != u"X:\\");
    }
}

void ApplyNonScriptable(RdpNonScriptable& settings, const ConnectionInput& input)
{
    settings.SetRedirectDynamicDevices(On(input.deviceFlag));
    settings.SetWarnAboutClipboardRedirection(false);
    settings.SetUIParentWindowHandle(input.ownerWindow);
    settings.SetRedirectDynamicDrives(On(input.driveFlag));
    if (On(input.driveFlag)) {
        if (RdpDriveCollection* drives = settings.DriveCollection())
            ChooseDrives(*drives);
    }
}

} // namespace

bool StartConnection(CMstscax& control, const ConnectionInput& input, RdpOwner owner)
{
    if (RdpNonScriptable* nonScriptable = control.NonScriptable())
        ApplyNonScriptable(*nonScriptable, input);

    RdpDispatch* advanced = control.AdvancedSettings();
    if (advanced == nullptr || !PutAll(*advanced, kAdvancedSettings, input, owner))
        return false;
    if (!PutAll(control, kControlSettings, input, owner))
        return false;

    if (RdpSecuredSettings* secured = control.SecuredSettings()) {
        secured->SetKeyboardHookMode(0);
        if (owner == RdpOwner::Client && !input.startProgram.empty())
            secured->SetStartProgram(Wide(input.startProgram));
    }
    if (RdpRemoteProgram* remote = control.RemoteProgram())
        remote->SetRemoteProgramMode(owner == RdpOwner::Embedded);
    return control.Connect();
}
