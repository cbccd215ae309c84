#pragma once

#include "FramelessMover.h"
#include "PortalCommands.h"

#include <QDialog>
#include <QSystemTrayIcon>
#include <QTimer>

#include <map>
#include <memory>
#include <string>

class BaseApp;
class MainButton;
class OrvantaHandler;
class OrvMiniDlg;
class QMenu;
class QWebEngineView;
class WebHandler;
class WebView;

// The main window: a borderless top-most dialog with a hand-drawn caption, four caption buttons and the
// browser below, and the tray icon. The portal's commands are carried out by the window's PortalCommands,
// which lives as long as the window.
class OrvantaDlg : public QDialog
{
    Q_OBJECT
public:
    explicit OrvantaDlg(OrvantaHandler& handler, QWidget* parent = nullptr);
    ~OrvantaDlg() override;

    PortalCommands& Commands() { return m_commands; }

    // Stops the SSL VPN (message 1029 of other systems; nothing inside the program sends it).
    void OnStopVpn() { m_commands.Vpn().StopVpn(); }

    // Runs the window until done() ends it. Hiding it meanwhile (the mini window stands in for it then)
    // does not end it, as a plain dialog's loop would.
    int exec() override;

    void PlaceWindows();
    void SavePlacement();
    void LayoutCaption();

    // The end of the window's start-up: the login-address dialog when there is no portal address yet,
    // then the browser on its first page.
    void InitBrowser(BaseApp& engine);
    void CreateBrowser();
    void ResizeBrowser();
    // The tray menu's login-address entry: a confirmed new address reloads the browser's first page.
    void ChooseLoginAddress();
    WebHandler* Browser() const { return m_webHandler; }

    QMenu* TrayMenu() const { return m_trayMenu; }
    OrvMiniDlg* MiniWindow() const { return m_mini; }

    // The single-sign-on picker (caption button 1001, and the mini window's "SSO" button): the entries'
    // names to choose from, then the chosen entry typed into the window that has the focus.
    void RunSsoPicker();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateCaption();
    void CreateMiniWindow();
    // Caption button 1003: the mini window takes the main window's place.
    void ShowMiniWindow();
    void AddTrayIcon();
    void ShowTrayMenu();
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void OnExitChosen();
    void OpenCloudDisk();
    // Runs the login-address dialog; true when the user confirmed an address that passed its test.
    bool RunNetworkDialog();
    // The main browser, or nothing before it exists.
    QWebEngineView* HeldBrowser() const;
    // The mini window's VPN indicator follows the state here once the mini window exists.
    void OnVpnStateChanged(int state);

    OrvantaHandler& m_handler;
    PortalCommands m_commands;
    MainButton* m_ssoButton = nullptr;  // 1001
    MainButton* m_diskButton = nullptr; // 1002
    MainButton* m_miniButton = nullptr; // 1003
    MainButton* m_menuButton = nullptr; // 1000
    WebView* m_browserHost = nullptr;   // 1004: the browser goes in here
    BaseApp* m_engine = nullptr;
    WebHandler* m_webHandler = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QTimer m_trayTimer;
    OrvMiniDlg* m_mini = nullptr;
    FramelessMover m_mover;
};
