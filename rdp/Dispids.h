#pragma once

// The dispatch identifiers of the remote desktop control's properties and methods that the program
// uses, by the object they belong to.
namespace Dispid {

// The control itself.
inline constexpr int Server = 1;
inline constexpr int UserName = 3;
inline constexpr int Connected = 6;
inline constexpr int DesktopWidth = 12;
inline constexpr int DesktopHeight = 13;
inline constexpr int FullScreenTitle = 19;
inline constexpr int Connect = 30;
inline constexpr int Disconnect = 31;
inline constexpr int ColorDepth = 100;
inline constexpr int SecuredSettings = 102;
inline constexpr int FullScreen = 104;
inline constexpr int AdvancedSettings = 507;
inline constexpr int RemoteProgram = 604;

// The advanced-settings object.
inline constexpr int EnableCredSspSupport = 17;
inline constexpr int SmoothScroll = 101;
inline constexpr int AcceleratorPassthrough = 102;
inline constexpr int RdpPort = 108;
inline constexpr int DisableCtrlAltDel = 110;
inline constexpr int Compress = 121;
inline constexpr int BitmapPeristence = 122; // the published name, with this letter order
inline constexpr int AllowBackgroundInput = 161;
inline constexpr int DisableRdpdr = 174;
inline constexpr int BitmapPersistence = 182;
inline constexpr int SmartSizing = 184;
inline constexpr int ClearTextPassword = 186;
inline constexpr int RedirectPrinters = 192;
inline constexpr int PerformanceFlags = 200;
inline constexpr int EnableAutoReconnect = 206;
inline constexpr int RedirectClipboard = 213;
inline constexpr int RedirectDevices = 218;
inline constexpr int RelativeMouseMode = 221;
inline constexpr int RedirectDirectX = 234;
inline constexpr int NetworkConnectionType = 235;

} // namespace Dispid
