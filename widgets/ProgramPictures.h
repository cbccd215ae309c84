#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>

// The program's own pictures, shared by the main program and the remote desktop client.
namespace ProgramPictures {

// The loading animation (an animated GIF) that the built-in pages, the login-address dialog and the
// remote desktop client show while they wait.
QByteArray LoadingAnimation();

// The colour of the program's caption and icon.
inline const QColor kProgramColour(42, 86, 153);

// The icon of the program's windows and tray entry, drawn so that it scales cleanly.
QIcon ApplicationIcon();

} // namespace ProgramPictures
