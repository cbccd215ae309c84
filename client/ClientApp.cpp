#include "ClientApp.h"

#include "ClientDlg.h"
#include "ParseCommandLine.h"
#include "rdp/freerdp/FreeRdpControl.h"

#include "common/ClientSecrets.h"
#include "common/SecretText.h"
#include "platform/Descriptor.h"
#include "platform/ProcessGuards.h"

#include <QApplication>

namespace {

// What the session helper library handed over through an inherited pipe (never the command line).
// Taken before anything else starts, so no other thread or child sees the descriptor.
ClientSecrets::Fields TakeHandedSecrets()
{
    std::optional<std::string> handed = platform::TakeInheritedContent(ClientSecrets::kVariable, ClientSecrets::kLimit);
    if (!handed) return {};
    std::optional<ClientSecrets::Fields> fields = ClientSecrets::Decode(*handed);
    WipeSecret(*handed);
    return fields ? std::move(*fields) : ClientSecrets::Fields{};
}

// A handed password wins over a /p: switch of someone who started the client by hand, and a handed
// user name (UTF-8, whole) over the command line's.
void ApplyHandedSecrets(ClientSecrets::Fields& handed, ClientSettings& settings)
{
    auto password = handed.find(ClientSecrets::kPassword);
    if (password != handed.end())
        settings.password = Secret(std::move(password->second));
    auto user = handed.find(ClientSecrets::kUser);
    if (user != handed.end())
        settings.user = user->second;
    for (auto& [name, value] : handed)
        WipeSecret(value);
}

} // namespace

int ClientApp::Run(int argc, char** argv)
{
    // The process holds a password: no core dump, and no other process of the user reads its memory.
    platform::ForbidMemoryInspection();
    ClientSecrets::Fields handed = TakeHandedSecrets();
    // The window's class comes from the application's name.
    QApplication::setApplicationName(QString::fromLatin1(kWindowClass));
    QApplication application(argc, argv);
    FreeRdpControl::InitializeLibrary();

    ClientSettings settings;
    // The arguments are in the locale's character set already, the program's 8-bit set.
    ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), settings);
    ApplyHandedSecrets(handed, settings);
    ClientDlg window(std::move(settings), new FreeRdpControl);
    window.exec();
    // The process ends with its window; the exit code means nothing.
    return 0;
}
