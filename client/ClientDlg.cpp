/*
 * The remote desktop window holds the connection control and, while no session is shown, a centred
 * animation with a status label. The session begins once, after the first show. With a fixed size
 * it begins at once at the settings' size. When maximised, it waits until the window size settles
 * and takes that size as the desktop size. Connect hides the control and starts a connection, and
 * OnConnected spreads the control over the whole window. A disconnect that is not final shows the
 * reconnecting text and hands over to ReconnectPacer, whose TryNow calls Connect again, while
 * network hints ask it to try at once. A final disconnect or a close ends the dialog with 1.
 */
#include "ClientDlg.h"

#include "rdp/CMstscax.h"
#include "rdp/DisconnectReasons.h"
#include "rdp/StartConnection.h"
#include "widgets/CLabel.h"
#include "widgets/CPictureEx.h"
#include "widgets/DialogUnits.h"
#include "widgets/ProgramPictures.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMimeData>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcClient, "orvanta.client", QtWarningMsg)

} // namespace

ClientDlg::ClientDlg(ClientSettings settings, CMstscax* control, QWidget* parent)
    : QDialog(parent), m_settings(std::move(settings)), m_control(control)
{
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    // The maximise button is offered only when Maximised() holds.
    if (Maximised())
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
    setWindowTitle(QString::fromStdString(m_settings.title));
    setWindowIcon(ProgramPictures::ApplicationIcon());
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    CreateControls();
    PlaceWindow();

    connect(&m_reconnect, &ReconnectPacer::TryNow, this, [this] { Connect(); });
    // The hint is queued onto the dialog's thread before it touches m_reconnect.
    m_networkHints = platform::NetworkHints::Watch([this] {
        QMetaObject::invokeMethod(this, [this] { m_reconnect.TryAtOnce(); }, Qt::QueuedConnection);
    });
    connect(m_control, &CMstscax::OnConnected, this, &ClientDlg::OnConnected);
    connect(m_control, &CMstscax::OnDisconnected, this, &ClientDlg::OnDisconnected);
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &ClientDlg::RepublishClipboard);
}

void ClientDlg::CreateControls()
{
    // The template's layout, in dialog units of the dialog's 9-point font.
    QFont dialogFont = font();
    dialogFont.setPointSize(9);
    DialogUnits units(dialogFont);
    // Parenting hands the control to the dialog, so it is deleted with the dialog.
    m_control->setParent(this);
    m_control->setGeometry(units.ToPixels(0, 0, 319, 200));

    m_label = new CLabel(this, CLabel::Style::CenterImage);
    m_label->setGeometry(units.ToPixels(28, 14, 281, 15));
    m_label->SetFontSize(10).SetBkColor(Qt::white).SetTextColor(Qt::black).SetFontBold(false);
    m_label->SetText(QString::fromUtf8(kConnectingText));

    m_picture = new CPictureEx(this);
    m_picture->move(units.ToPixels(102, 32, 90, 90).topLeft());
    m_picture->Load(ProgramPictures::LoadingAnimation());
    m_picture->Draw();
    resize(units.ToPixels(319, 200));
}

void ClientDlg::PlaceWindow()
{
    if (!Maximised()) {
        // The client area is exactly the desktop size, at the top left of the screen, in a fixed frame.
        setFixedSize(m_settings.width, m_settings.height);
        move(0, 0);
        return;
    }
    setWindowState(Qt::WindowMaximized);
    // There are two single-shot timers. m_settle fires 150 ms after it was last started, and
    // resizeEvent restarts it. m_settleLimit fires 3 s after the show in any case. Whichever fires
    // first calls TakeMaximisedSize, which acts only once.
    m_settle.setSingleShot(true);
    m_settle.setInterval(150);
    m_settleLimit.setSingleShot(true);
    m_settleLimit.setInterval(3000);
    connect(&m_settle, &QTimer::timeout, this, &ClientDlg::TakeMaximisedSize);
    connect(&m_settleLimit, &QTimer::timeout, this, &ClientDlg::TakeMaximisedSize);
}

void ClientDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_begun makes the session start only once, although showEvent comes again after each
    // restore.
    if (m_begun)
        return;
    if (Maximised()) {
        m_settleLimit.start();
        m_settle.start();
        return;
    }
    m_begun = true;
    // Begin is queued so that it runs after the show has completed.
    QMetaObject::invokeMethod(this, &ClientDlg::Begin, Qt::QueuedConnection);
}

void ClientDlg::TakeMaximisedSize()
{
    if (m_begun)
        return;
    m_begun = true;
    m_settle.stop();
    m_settleLimit.stop();
    // The settled size becomes the desktop size; a maximised window of 1920x1040, for example,
    // asks for a 1920x1040 desktop.
    m_settings.width = width();
    m_settings.height = height();
    Begin();
}

void ClientDlg::Begin()
{
    qCDebug(lcClient) << "connecting to" << m_settings.server.c_str() << "at" << m_settings.width << "x"
                      << m_settings.height;
    // The session settings are built only now, from the settled size.
    m_session = ClientSessionSettings(m_settings);
    // If the first connection cannot even be started, the dialog ends with 1.
    if (!Connect()) {
        qCWarning(lcClient) << "the connection could not be started";
        done(1);
    }
}

bool ClientDlg::Connect()
{
    // A pending retry is cancelled first, so a timer and a network hint cannot start two
    // connections.
    m_reconnect.Cancel();
    m_control->hide();
    // While connecting, the control is hidden and shrunk to 1x1, so the animation and label show
    // in its place.
    m_control->setGeometry(0, 0, 1, 1);
    update();
    bool started = StartConnection(*m_control, m_session);
    // The waiting display is shown whether or not the start succeeded.
    ShowWaiting(true);
    return started;
}

void ClientDlg::ShowWaiting(bool waiting)
{
    m_picture->setVisible(waiting);
    m_label->setVisible(waiting);
}

void ClientDlg::OnConnected()
{
    qCDebug(lcClient) << "connected";
    // The attempt count is reset, so the next disconnect starts again at the first delay.
    m_attempt = 0;
    ShowWaiting(false);
    m_control->setGeometry(rect());
    m_control->show();
    m_control->setFocus(Qt::OtherFocusReason);
}

void ClientDlg::OnDisconnected(int reason)
{
    if (DisconnectReason::IsFinal(reason)) {
        qCDebug(lcClient) << "disconnected, reason" << reason << "(final): closing";
        done(1);
        return;
    }
    // The current attempt number is used and then incremented. The delay is only logged here, and
    // Schedule gets the same number as m_attempt - 1. On a first disconnect, for example, attempt
    // 0 is logged and scheduled, and m_attempt becomes 1.
    int delay = ReconnectDelayMs(m_attempt++);
    qCDebug(lcClient) << "disconnected, reason" << reason << ": reconnecting in" << delay << "ms";
    m_label->SetText(QString::fromUtf8(kReconnectingText));
    m_control->hide();
    ShowWaiting(true);
    m_reconnect.Schedule(m_session.server, static_cast<uint16_t>(m_session.port), m_attempt - 1);
}

int ClientDlg::ReconnectDelayMs(int attempt)
{
    return DisconnectReason::ReconnectDelayMs(attempt);
}

void ClientDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
    // A resize while the window is still settling pushes the 150 ms timer back. Before the show,
    // or after the size was taken, nothing restarts.
    if (!m_begun && Maximised() && m_settle.isActive())
        m_settle.start(); // the window is still settling
}

void ClientDlg::LayOut()
{
    int w = width(), h = height();
    // The hidden control keeps its 1x1 size until OnConnected.
    if (m_control->isVisible())
        m_control->setGeometry(0, 0, w, h);
    QSize picture = m_picture->size();
    m_picture->move((w - picture.width()) / 2, (h - picture.height()) / 2);
    // The picture is centred and the label sits 5 px below the picture's lower edge. With h = 600
    // and a 90 px picture, the picture top is 255 and the label top is 350.
    m_label->move((w - m_label->width()) / 2, (h + picture.height()) / 2 + 5);
}

void ClientDlg::focusInEvent(QFocusEvent* event)
{
    QDialog::focusInEvent(event);
    // Focus is passed on to the control, so keys reach the session.
    m_control->setFocus(event->reason());
}

void ClientDlg::closeEvent(QCloseEvent* event)
{
    // Every close is turned into done(1), so exec always returns 1.
    event->ignore();
    done(1);
}

void ClientDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter belong to the session, not to the dialog.
    event->accept();
}

void ClientDlg::RepublishClipboard()
{
    QClipboard* clipboard = QApplication::clipboard();
    // What this program put there is plain text already.
    if (clipboard->ownsClipboard())
        return;
    // Only text another program copied while this window is in front.
    if (!isActiveWindow()) {
        qCDebug(lcClient) << "clipboard changed while another window is in front: left alone";
        return;
    }
    // Plain text only: a list of copied files also counts as text to Qt, but it is no text, and is
    // left as it is.
    const QMimeData* data = clipboard->mimeData();
    if (data == nullptr || !data->hasFormat(QStringLiteral("text/plain")))
        return;
    QString text = data->text();
    // Writing the text back makes this program the clipboard owner. The dataChanged this causes
    // then returns at the ownsClipboard check, which prevents a loop.
    clipboard->setText(text);
    qCDebug(lcClient) << "clipboard text made plain";
}
