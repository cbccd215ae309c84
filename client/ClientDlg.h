#pragma once

#include "ParseCommandLine.h"
#include "platform/NetworkHints.h"
#include "rdp/ReconnectPacer.h"
#include "rdp/SessionSettings.h"

#include <QDialog>
#include <QTimer>

#include <memory>

class CLabel;
class CMstscax;
class CPictureEx;

// The remote desktop client's one window, "Orvanta Rdp": it shows the connecting text and the loading
// animation until the session is up, then the remote desktop. It reconnects after every disconnect that
// is not final (the first time at once, then after a pause that grows to 10 s, or as soon as the server
// is reachable again) and closes after a final one. While it is the active window it turns whatever text another program copies into plain text of
// its own.
class ClientDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr const char* kConnectingText = "正在连接...";
    static constexpr const char* kReconnectingText = "检测到Orvanta沙盒已断开，正在重连...";

    // The window takes `control` (the remote desktop control, or a stand-in) as its child, and the
    // settings' password.
    ClientDlg(ClientSettings settings, CMstscax* control, QWidget* parent = nullptr);

    // The pause before reconnect attempt `attempt` (0 for the first after a disconnect).
    static int ReconnectDelayMs(int attempt);

    // The desktop size the session asks for: the command line's, or the maximised window's client area.
    QSize DesktopSize() const { return {m_settings.width, m_settings.height}; }
    CMstscax* Control() const { return m_control; }
    CLabel* Label() const { return m_label; }
    CPictureEx* Picture() const { return m_picture; }
    bool ReconnectPending() const { return m_reconnect.Pending(); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CreateControls();
    bool Maximised() const { return m_settings.width == 0 || m_settings.height == 0; }
    // Sizes the window; a maximised one takes its size once the window system has settled it.
    void PlaceWindow();
    void TakeMaximisedSize();
    void Begin();
    // Connects with the session's settings; the animation and the text show until the session is up.
    bool Connect();
    void LayOut();
    void ShowWaiting(bool waiting);
    void OnConnected();
    void OnDisconnected(int reason);
    void RepublishClipboard();

    ClientSettings m_settings;
    SessionSettings m_session; // made once the desktop's size is known; every reconnect uses it again
    CMstscax* m_control;
    CPictureEx* m_picture = nullptr;
    CLabel* m_label = nullptr;
    bool m_begun = false;
    int m_attempt = 0;
    ReconnectPacer m_reconnect;
    std::unique_ptr<platform::NetworkHints> m_networkHints; // the network is back: a waiting attempt goes now
    QTimer m_settle; // waits for the maximised size to stop changing
    QTimer m_settleLimit;
};
