#pragma once

#include <QByteArray>

// The program's own pictures, shared by the main program and the remote desktop client.
namespace ProgramPictures {

// The loading animation (an animated GIF) that the built-in pages, the login-address dialog and the
// remote desktop client show while they wait.
QByteArray LoadingAnimation();

} // namespace ProgramPictures
