#include "ClientApp.h"

#include "ClientDlg.h"
#include "ParseCommandLine.h"
#include "rdp/freerdp/FreeRdpControl.h"

#include <QApplication>

int ClientApp::Run(int argc, char** argv)
{
    // The window's class comes from the application's name.
    QApplication::setApplicationName(QString::fromLatin1(kWindowClass));
    QApplication application(argc, argv);
    FreeRdpControl::InitializeLibrary();

    ClientSettings settings;
    // The arguments are in the locale's character set already, the program's 8-bit set.
    ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), settings);
    ClientDlg window(settings, new FreeRdpControl);
    window.exec();
    // The process ends with its window; the exit code means nothing.
    return 0;
}
