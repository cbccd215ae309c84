/*
 * Drives the main window with the shared browser engine against a local fixture server, from its
 * first start to the tray menu's address setting. SetUp gives each test a host folder whose
 * config.xml is removed, and points the environment's portal address at whatever the handler
 * holds. The window is built lazily by Window(), so a test can arm WhenTheDialogShows before
 * InitBrowser or a tray action brings up the modal address dialog. The timer that
 * WhenTheDialogShows arms polls for that dialog and hands it to the test once. StoredFile then
 * reads back the configuration the dialog saved.
 */
#include "BrowserTestEnvironment.h"
#include "app/OrvantaDlg.h"
#include "app/OrvantaHandler.h"
#include "widgets/CXEditPrompt.h"
#include "browser/NetworkDlg.h"
#include "browser/WebHandler.h"
#include "common/HostFolder.h"
#include "fixtures/FixtureServer.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The main window with the test's engine, in a host folder of its own.
class MainWindowBrowserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.port(), 0);
        m_hostFolder = BrowserTestEnvironment::Get().scratch() / "host";
        fs::create_directories(m_hostFolder);
        SetModuleDirectoryForTesting(m_hostFolder.string());
        // Removing the saved configuration means a test starts without the address an earlier test
        // stored; the first test relies on that to see the dialog.
        fs::remove(m_hostFolder / "config.xml");
        // Given as a function rather than a value, so it answers with whatever the handler holds
        // when it is called, including an address stored through the dialog during the test.
        BrowserTestEnvironment::Get().SetPortalAddressSource([this] { return m_handler.ReadLoginAddressUtf8(); });
    }

    void TearDown() override
    {
        // The window, built over m_handler, is destroyed here before the environment's portal
        // address and module directory are reset.
        m_window.reset();
        BrowserTestEnvironment::Get().SetPortalAddress("");
        SetModuleDirectoryForTesting("");
    }

    OrvantaDlg& Window()
    {
        if (!m_window)
            m_window = std::make_unique<OrvantaDlg>(m_handler);
        return *m_window;
    }

    // Whenever the login-address dialog is up, `act` gets it (once).
    void WhenTheDialogShows(std::function<void(NetworkDlg&)> act)
    {
        // Parented to the window, so the timer is deleted with the window even if no dialog ever
        // shows.
        auto* timer = new QTimer(&Window());
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            // Polled every 50 ms; a tick with no visible address dialog in front does nothing and
            // waits for the next.
            auto* dialog = qobject_cast<NetworkDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            // Stopped and released before `act` runs, so `act` is called once only, even if it
            // processes events or the dialog stays up.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        });
        timer->start(50);
    }

    std::string StoredFile() const
    {
        std::ifstream in(m_hostFolder / "config.xml", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    FixtureServer m_server;
    fs::path m_hostFolder;
    OrvantaHandler m_handler;
    std::unique_ptr<OrvantaDlg> m_window;
};

TEST_F(MainWindowBrowserTest, WithoutAnAddressTheDialogComesFirstAndCancelLeavesTheFailurePage)
{
    QString caption;
    bool browserExisted = true;
    WhenTheDialogShows([&](NetworkDlg& dialog) {
        caption = dialog.windowTitle();
        // Read inside the dialog: this shows the address is asked for before any browser exists.
        browserExisted = Window().Browser() != nullptr;
        dialog.reject();
    });
    Window().InitBrowser(BrowserTestEnvironment::Get().engine());
    EXPECT_EQ(caption, QStringLiteral("Orvanta沙盒登录地址"));
    EXPECT_FALSE(browserExisted);
    ASSERT_NE(Window().Browser(), nullptr);
    Window().show();
    // With the dialog cancelled, no address is stored and the new browser lands on the failure
    // page.
    EXPECT_TRUE(WaitForUrl(Window().Browser()->GetBrowser(), QStringLiteral("kepnar://client/failed.html")));
    EXPECT_EQ(m_handler.ReadLoginAddressUtf8(), "");
}

TEST_F(MainWindowBrowserTest, TheTrayItemTakesATestedAddressAndReloadsTheSplashPage)
{
    std::string first = m_server.Url("/page/plain");
    // Widening byte by byte is enough because the fixture URL is ASCII.
    m_handler.SetLoginAddress(std::u16string(first.begin(), first.end()));
    bool dialogShown = false;
    WhenTheDialogShows([&](NetworkDlg&) { dialogShown = true; });
    Window().InitBrowser(BrowserTestEnvironment::Get().engine());
    Window().show();
    QWebEngineView* browser = Window().Browser()->GetBrowser();
    ASSERT_TRUE(WaitForUrl(browser, QString::fromStdString(first)));
    EXPECT_FALSE(dialogShown); // an address was there: no dialog at start

    QAction* item = nullptr;
    // Found by its text; if several items matched, the last one would be kept.
    for (QAction* action : Window().TrayMenu()->actions())
        if (action->text() == QStringLiteral("登录网址设置"))
            item = action;
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());

    // A bare host: https is tried first and fails (the server speaks plain HTTP), then http passes.
    std::string bare = "127.0.0.1:" + std::to_string(m_server.port()) + "/portal";
    QString prefilled;
    WhenTheDialogShows([&](NetworkDlg& dialog) {
        auto* edit = dialog.findChild<CXEditPrompt*>();
        prefilled = edit->WindowText();
        edit->SetWindowText(QString::fromStdString(bare));
        dialog.findChild<QPushButton*>()->click();
    });
    item->trigger();
    // The dialog opens with the stored address already filled in.
    EXPECT_EQ(prefilled, QString::fromStdString(first));
    // The bare host was stored with the scheme that passed, http, not the https tried first.
    EXPECT_EQ(m_handler.ReadLoginAddressUtf8(), "http://" + bare);
    EXPECT_NE(StoredFile().find("<NetLink>http://" + bare + "</NetLink>"), std::string::npos);
    EXPECT_TRUE(WaitForUrl(browser, QString::fromStdString("http://" + bare)));
    // Pointer equality shows the new address reloaded the existing view rather than building
    // another one.
    EXPECT_EQ(Window().Browser()->GetBrowser(), browser); // the same browser, reloaded
}

} // namespace
