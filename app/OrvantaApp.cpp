#include "OrvantaApp.h"

#include "CaptionIcons.h"
#include "Diagnostics.h"
#include "OrvantaDlg.h"
#include "ProcessKind.h"
#include "SettingsFile.h"
#include "common/HostFolder.h"
#include "platform/InstanceLock.h"
#include "platform/ProcessGuards.h"
#include "platform/ProgramFile.h"
#include "platform/TerminationSignals.h"
#include "rdp/freerdp/FreeRdpControl.h"
#include "vpn/VpnManager.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QUrl>

#include <memory>

OrvantaApp::OrvantaApp() = default;

OrvantaApp::~OrvantaApp()
{
    Shutdown();
}

int OrvantaApp::Run(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // An engine helper process: no settings, no lock, no port, no window.
    if (ProcessKindFromArguments(arguments) != ProcessKind::Browser) return 0;
    return RunBrowserProcess(argc, argv);
}

int OrvantaApp::RunBrowserProcess(int argc, char** argv)
{
    // The process holds passwords: no core dump, and no other process of the user reads its memory.
    platform::ForbidMemoryInspection();
    Diagnostics::RouteLibraryMessages();
    m_handler.LoadSettings();

    // A second start ends here, silently; the running instance is not disturbed. Without a private
    // place for the lock the program runs unguarded, and says why.
    platform::InstanceLock::Attempt instance = platform::InstanceLock::Acquire(kInstanceLockName);
    if (instance.heldByAnother) return 0;
    if (!instance.lock) qCWarning(lcStartup) << "started without the single-instance lock:" << instance.why.c_str();

    // What a run killed before its end left behind; no other instance can be using it now.
    SettingsFile::RemoveLeftovers(OrvantaHandler::SettingsPath());
    VpnManager::RemoveLeftovers();

    BaseApp::PrepareProcess();
    QApplication application(argc, argv);
    FreeRdpControl::InitializeLibrary();
    application.setQuitOnLastWindowClosed(false);
    application.setWindowIcon(ProgramPictures::ApplicationIcon());
    // Without an engine the program runs on; the browser area then stays empty.
    m_engine.Initialize(StateDirectory() + "/cache", [this] { return m_handler.ReadLoginAddressUtf8(); });

    // SIGINT and SIGTERM end the event loop, so that shutdown below runs instead of the process dying.
    // A request that arrives while the login-address dialog runs ends that dialog and the program.
    std::unique_ptr<QSocketNotifier> signalNotifier;
    bool endRequested = false;
    int signalFd = platform::TerminationSignals::Install();
    if (signalFd >= 0) {
        signalNotifier = std::make_unique<QSocketNotifier>(signalFd, QSocketNotifier::Read);
        QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &application, [&endRequested] {
            platform::TerminationSignals::Drain();
            endRequested = true;
            // The program runs in dialogs' loops, not the application's: each open dialog is ended, and
            // the main window even while it is hidden (the mini window stands in for it then).
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(window);
                    dialog != nullptr &&
                    (dialog->isVisible() || qobject_cast<OrvantaDlg*>(dialog) != nullptr))
                    dialog->reject();
        });
    }

    CommandRelay relay; // until the main window exists, delivered commands are dropped
    m_server.SetCommandReceiver(&relay);
    ConfigureCallerPolicy();
    m_server.StartServer(); // the program runs on even when no port could be had

    {
        OrvantaDlg window(m_handler);
        relay.SetHandler(&window.Commands());
        m_server.AttachWindowState(&window.Commands());
        window.InitBrowser(m_engine); // asks for the portal address first when there is none
        if (!endRequested) {
            window.show();
            window.exec();
        }
        // From here on neither server thread reaches the window; its destruction logs out.
        m_server.DetachWindowState();
        relay.SetHandler(nullptr);
    }

    relay.Close();
    Shutdown();
    m_engine.Shutdown();
    return 0;
}

void OrvantaApp::ConfigureCallerPolicy()
{
    // The address in the form browsers send as a page's origin (an international host name encoded).
    m_server.Policy().SetPortalAddress([this] {
        return QUrl(QString::fromStdString(m_handler.ReadLoginAddressUtf8())).toEncoded().toStdString();
    });
    m_server.Policy().SetExtraOrigins(CallerPolicy::ReadPolicyFile(kPolicyFile));
    m_server.SetEmbeddedBrowserPrograms({platform::RunningProgramPath(), BaseApp::HelperProgramPath()});
}

void OrvantaApp::Shutdown()
{
    // Threads stop and are joined before anything they use is destroyed.
    m_server.Stop();
    m_server.SetCommandReceiver(nullptr);
}
