/*
 * Implements the frameless main window. It holds the portal browser in a host widget under a
 * painted caption with four buttons, keeps a tray icon with a menu and a hidden mini window that
 * stands in for it, and saves its own position and the mini window's in the handler's settings.
 * Commands from the portal go through m_commands, whose VPN reports switch the mini window's icon.
 * exec runs a local event loop that ends when the dialog finishes; the exit menu entry saves the
 * placement and ends it with result 1.
 */
#include "OrvantaDlg.h"

#include "CaptionIcons.h"
#include "CaptionStyle.h"
#include "ExternalPrograms.h"
#include "MainButton.h"
#include "OrvMiniDlg.h"
#include "OrvantaHandler.h"
#include "WindowFrame.h"
#include "WindowPlacement.h"
#include "browser/BaseApp.h"
#include "browser/NetworkDlg.h"
#include "browser/WebHandler.h"
#include "browser/WebView.h"
#include "common/TextCodec.h"
#include "platform/AutoStart.h"
#include "platform/LocalDrives.h"
#include "platform/ProgramFile.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QWebEngineView>
#include <QWindow>

#include <cstdlib>

// The mover calls MainFrameHit with the window's geometry at each call, so the border and caption
// areas follow every move and resize.
OrvantaDlg::OrvantaDlg(OrvantaHandler& handler, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_handler(handler),
      m_commands(handler, this),
      m_mover(*this, [this](QPoint cursor) { return FramelessMover::MainFrameHit(geometry(), cursor); })
{
    connect(&m_commands, &PortalCommands::VpnStateChanged, this, &OrvantaDlg::OnVpnStateChanged);
    setWindowTitle(QStringLiteral("虚拟办公室"));
    setWindowIcon(ProgramPictures::ApplicationIcon());
    setMinimumSize(WindowFrame::kMinimumSize, WindowFrame::kMinimumSize);
    // About 95 percent opaque.
    setWindowOpacity(242.0 / 255.0);
    m_browserHost = new WebView(this);
    m_browserHost->setObjectName(QStringLiteral("browserHost"));

    // Order matters: PlaceWindows moves the mini window and lays out the caption buttons, and
    // LayoutCaption does nothing until the buttons exist, so both are created first.
    AddTrayIcon();
    CreateMiniWindow();
    CreateCaption();
    PlaceWindows();
    // Registered on every start; the tray menu's checked, disabled entry matches this.
    platform::RegisterAutoStart("orvanta", platform::RunningProgramPath(), "1");
    // The tray icon comes back by itself when the panel that shows it restarts.
    connect(&m_trayTimer, &QTimer::timeout, this, [this] {
        if (!m_tray->isVisible()) m_tray->show();
    });
    m_trayTimer.start(2000);
}

OrvantaDlg::~OrvantaDlg()
{
    m_trayTimer.stop();
    m_tray->hide();
    // The session ends with m_commands; its last VPN report must not reach a window half taken apart.
    disconnect(&m_commands, nullptr, this, nullptr);
}

int OrvantaDlg::exec()
{
    // The result starts at 0, so only done(1) from the exit entry returns 1; reject, as a
    // termination request uses, gives 0.
    setResult(0);
    show();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // The loop ends when finished is emitted, which done, accept and reject all do.
    loop.exec(QEventLoop::DialogExec);
    return result();
}

void OrvantaDlg::CreateCaption()
{
    m_ssoButton = new MainButton(this);
    m_diskButton = new MainButton(this);
    m_miniButton = new MainButton(this);
    m_menuButton = new MainButton(this);
    m_ssoButton->SetIcon(CaptionIcons::SingleSignOnIcon(), 18, 16);
    m_diskButton->SetIcon(CaptionIcons::CloudDiskIcon(), 16, 16);
    m_miniButton->SetIcon(CaptionIcons::MiniWindowIcon(), 16, 16);
    m_menuButton->SetIcon(CaptionIcons::MenuIcon(), 16, 16);
    m_ssoButton->setToolTip(QStringLiteral("单点登录"));
    m_diskButton->setToolTip(QStringLiteral("打开本地云盘"));
    m_miniButton->setToolTip(QStringLiteral("迷你窗口"));
    m_menuButton->setToolTip(QStringLiteral("功能菜单"));
    connect(m_menuButton, &QAbstractButton::clicked, this, &OrvantaDlg::ShowTrayMenu);
    connect(m_diskButton, &QAbstractButton::clicked, this, &OrvantaDlg::OpenCloudDisk);
    connect(m_miniButton, &QAbstractButton::clicked, this, &OrvantaDlg::ShowMiniWindow);
    connect(m_ssoButton, &QAbstractButton::clicked, this, &OrvantaDlg::RunSsoPicker);

    // Installed once per application: a second window finds the style already in place.
    if (qobject_cast<CaptionStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new CaptionStyle); // the application takes ownership

    // The tooltip palette is global, so these colours also apply to the mini window's tooltips.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipText, Qt::white);
    tips.setColor(QPalette::ToolTipBase, CaptionIcons::kCaptionColour);
    QToolTip::setPalette(tips);
}

void OrvantaDlg::CreateMiniWindow()
{
    m_mini = new OrvMiniDlg(this);
    m_mini->hide();
    connect(m_mini, &OrvMiniDlg::SsoRequested, this, &OrvantaDlg::RunSsoPicker);
    connect(m_mini, &OrvMiniDlg::TrayMenuRequested, this, &OrvantaDlg::ShowTrayMenu);
}

void OrvantaDlg::ShowMiniWindow()
{
    hide();
    m_mini->show();
    m_mini->raise();
}

void OrvantaDlg::AddTrayIcon()
{
    m_trayMenu = new QMenu(this);
    QAction* autoStart = m_trayMenu->addAction(QStringLiteral("开机自启动"));
    autoStart->setCheckable(true);
    autoStart->setChecked(true);
    autoStart->setEnabled(false); // registered at every start instead
    QAction* loginAddress = m_trayMenu->addAction(QStringLiteral("登录网址设置"));
    connect(loginAddress, &QAction::triggered, this, &OrvantaDlg::ChooseLoginAddress);
    m_trayMenu->addSeparator();
    QAction* exit = m_trayMenu->addAction(QStringLiteral("退出沙盒"));
    connect(exit, &QAction::triggered, this, &OrvantaDlg::OnExitChosen);

    m_tray = new QSystemTrayIcon(ProgramPictures::ApplicationIcon(), this);
    m_tray->setToolTip(QStringLiteral("Orvanta沙盒"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &OrvantaDlg::OnTrayActivated);
    m_tray->show();
}

bool OrvantaDlg::RunNetworkDialog()
{
    NetworkDlg dialog(this);
    dialog.SetAddress(QString::fromStdString(m_handler.ReadLoginAddressUtf8()));
    if (dialog.exec() != QDialog::Accepted) return false;
    // False when the dialog is cancelled or SetLoginAddress returns false; the address is passed
    // as UTF-16.
    return m_handler.SetLoginAddress(dialog.Address().toStdU16String());
}

void OrvantaDlg::ChooseLoginAddress()
{
    if (!RunNetworkDialog()) return;
    // The new address takes effect at once by reloading the initial page, when a browser exists.
    if (QWebEngineView* browser = HeldBrowser())
        browser->load(QUrl(QString::fromStdString(m_handler.InitialPageUrl())));
}

void OrvantaDlg::InitBrowser(BaseApp& engine)
{
    m_engine = &engine;
    // The browser is created even when that dialog is cancelled and the address stays empty.
    if (m_handler.ReadLoginAddressUtf8().empty()) RunNetworkDialog();
    CreateBrowser();
}

void OrvantaDlg::CreateBrowser()
{
    if (m_engine == nullptr) return;
    // Any earlier web handler is deleted first, so each call leaves exactly one; deleting a null
    // pointer does nothing.
    delete m_webHandler;
    WebHandler::Environment environment;
    environment.profile = m_engine->Profile();
    environment.messageToken = m_engine->MessageToken();
    environment.portalAddressUtf8 = [this] { return m_handler.ReadLoginAddressUtf8(); };
    // Posted, as a window-system request would be: the page's script finishes first.
    environment.minimiseMainWindow = [this] {
        QMetaObject::invokeMethod(this, &QWidget::showMinimized, Qt::QueuedConnection);
    };
    m_webHandler = new WebHandler(std::move(environment), this);
    m_webHandler->CreateBrowser(m_browserHost, QString::fromStdString(m_handler.InitialPageUrl()));
}

QWebEngineView* OrvantaDlg::HeldBrowser() const
{
    return m_webHandler != nullptr ? m_webHandler->GetBrowser() : nullptr;
}

void OrvantaDlg::ResizeBrowser()
{
    if (QWebEngineView* browser = HeldBrowser()) browser->resize(m_browserHost->size());
}

void OrvantaDlg::OnTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A hidden main window comes back through the mini window, not from here.
    if (reason != QSystemTrayIcon::DoubleClick) return;
    if (isVisible())
        show();
    else
        m_mini->show();
}

void OrvantaDlg::ShowTrayMenu()
{
    activateWindow();
    QPoint cursor = QCursor::pos();
    // The menu is placed its own width left of the cursor: a 120-pixel menu with the cursor at
    // (500, 300) opens at (380, 300).
    m_trayMenu->exec(cursor - QPoint(m_trayMenu->sizeHint().width(), 0)); // right-aligned at the cursor
}

void OrvantaDlg::OnExitChosen()
{
    SavePlacement();
    // done(1) emits finished, which quits the loop in exec with result 1.
    done(1);
}

void OrvantaDlg::OpenCloudDisk()
{
    ExternalPrograms::RunHidden(ExternalPrograms::StartDetachedCommandLine(platform::CloudDiskFolder()));
}

void OrvantaDlg::RunSsoPicker()
{
    m_commands.RunSsoPicker(this);
}

void OrvantaDlg::OnVpnStateChanged(int state)
{
    if (m_mini == nullptr) return;
    // State 1 chooses icon 0 (connected); every other state chooses icon 1.
    m_mini->SetIconChoice(state == 1 ? 0 : 1);
    m_mini->update();
}

void OrvantaDlg::PlaceWindows()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024 x 768 work area is assumed.
    QSize workArea = screen != nullptr ? screen->availableGeometry().size() : QSize(1024, 768);
    Settings& s = m_handler.settings();
    bool defaults = WindowPlacement::ChoosePlacement(s, workArea);
    setGeometry(s.XPos, s.YPos, s.Width, s.Height);
    m_mini->move(s.MinXPos, s.MinYPos);
    // ChoosePlacement returns true when it filled in default positions; those are saved at once.
    if (defaults) m_handler.SaveSettings();
    LayoutCaption();
}

void OrvantaDlg::SavePlacement()
{
    Settings& s = m_handler.settings();
    QRect frame = geometry();
    s.XPos = frame.x();
    s.YPos = frame.y();
    s.Width = frame.width();
    s.Height = frame.height();
    // The mini window's position is saved even while it is hidden, and PlaceWindows restores it at
    // the next start.
    s.MinXPos = m_mini->x();
    s.MinYPos = m_mini->y();
    m_handler.SaveSettings();
}

void OrvantaDlg::LayoutCaption()
{
    // Resize events call this too; until CreateCaption has run the buttons are null and there is
    // nothing to lay out.
    if (m_menuButton == nullptr) return;
    auto layout = WindowFrame::LayoutCaption(size(), m_menuButton->size(), m_ssoButton->size());
    m_menuButton->setGeometry(layout.menuButton);
    m_diskButton->setGeometry(layout.diskButton);
    m_ssoButton->setGeometry(layout.ssoButton);
    m_miniButton->setGeometry(layout.miniButton);
    m_browserHost->setGeometry(layout.browserHost);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, width() + 1, height() + 1), 1.5, 1.5);
    // The mask is the window's outline with corners rounded by 1.5 pixels, taken as a polygon.
    setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    update();
    // Last, so the browser takes the host's new size.
    ResizeBrowser();
}

void OrvantaDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Everything except the browser host is filled with the caption colour, so the browser area is
    // never painted over.
    QRegion background = QRegion(rect()).subtracted(QRegion(m_browserHost->geometry()));
    painter.setClipRegion(background);
    painter.fillRect(rect(), CaptionIcons::kCaptionColour);
    painter.setClipping(false);

    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::white);
    // The title is centred in the caption strip, one pixel below the top.
    painter.drawText(QRect(0, 1, width(), WindowFrame::kCaptionHeight), Qt::AlignCenter,
                     QStringLiteral("虚拟办公室"));
}

void OrvantaDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Every size change lays out the buttons, the browser and the mask again.
    LayoutCaption();
}

void OrvantaDlg::keyPressEvent(QKeyEvent* event)
{
    // Neither Escape nor Enter ends the window.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
