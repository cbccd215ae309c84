#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

// The program's own pictures, shared by the main program and the remote desktop client.
namespace ProgramPictures {

// The loading animation (an animated GIF) that the built-in pages, the login-address dialog and the
// remote desktop client show while they wait.
QByteArray LoadingAnimation();

// The colour of the program's caption and icon.
inline const QColor kProgramColour(42, 86, 153);

// The icon of the program's windows and tray entry, drawn so that it scales cleanly.
QIcon ApplicationIcon();

// The mini window's outline, 48 x 48: white outside, the program's colour inside. Every pixel that is
// not white belongs to the window.
QImage MiniWindowShape();

// The colours of the mini window's VPN badge.
inline const QColor kVpnConnectedColour(46, 160, 67);
inline const QColor kVpnNotConnectedColour(150, 150, 150);

// The mini window's icons, 48 x 48, transparent outside the outline: a badge in the connected or the
// not-connected colour at the lower right.
QPixmap MiniWindowIcon(bool vpnConnected);

} // namespace ProgramPictures
