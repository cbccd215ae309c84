/*
 * Checks in real pages what the browser handler's settings do: no context menu, self-signed sites
 * and plain-http scripts accepted, the failure page only when the portal address fails, downloads
 * offered under the documents folder, declined downloads not saved, and popups opened as separate
 * views with the same behaviour. Pages come from the fixture server through BrowserPageTest's
 * Browser and are driven with script through Evaluate, with QTest mouse events, and by polling
 * with RunUntil. The download tests answer the save prompt through m_savePath and read back what
 * was offered from m_proposedSavePaths. FailurePageTest runs over pairs of portal setting and
 * failing address and watches both the load status and the browser's log messages.
 */
#include "BrowserPageTest.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <cstdlib>
#include <functional>

namespace fs = std::filesystem;

namespace {

using WebHandlerInPageTest = BrowserPageTest;

bool AMenuIsShown()
{
    // Any visible top-level QMenu counts, whichever view opened it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w) != nullptr && w->isVisible())
            return true;
    return false;
}

void RightClick(QWebEngineView* view)
{
    // The focus proxy, when there is one, is the child widget that takes input for the page, so
    // the events go to it.
    QWidget* target = view->focusProxy() != nullptr ? view->focusProxy() : view;
    QPoint centre = target->rect().center();
    QTest::mousePress(target, Qt::RightButton, {}, centre);
    QTest::mouseRelease(target, Qt::RightButton, {}, centre);
}

// Right-clicks until `reached` says the click got there: a freshly loaded page takes input only once the
// engine has set up its view.
bool RightClickUntil(QWebEngineView* view, const std::function<bool()>& reached)
{
    // Up to 20 clicks, each given half a second to show its effect: about ten seconds in all.
    for (int i = 0; i < 20; ++i) {
        RightClick(view);
        if (RunUntil(reached, 500))
            return true;
    }
    return false;
}

TEST_F(WebHandlerInPageTest, RightClickingAPageOpensNoMenu)
{
    QWebEngineView* view = Browser(Url("/page/plain"));
    ASSERT_TRUE(WaitForUrl(view, Url("/page/plain")));
    // The counter tells whether the click reached the page at all, apart from whether a menu
    // appeared.
    Evaluate(view->page(), QStringLiteral("window.menus = 0; addEventListener('contextmenu', function () { menus++; }); 1"));
    // The page sees the right click...
    ASSERT_TRUE(RightClickUntil(view, [&] { return Evaluate(view->page(), QStringLiteral("window.menus")).toInt() > 0; }));
    // ...and no menu comes.
    RunUntil(AMenuIsShown, 1500);
    // RunUntil only waited up to 1.5 s for a menu; this check is what fails the test if one came.
    EXPECT_FALSE(AMenuIsShown());

    // The same click on a view left as the engine makes it does open the menu.
    QWebEngineView plain;
    // A view with the engine's default settings, sized and shown so the same click can reach it.
    plain.resize(400, 300);
    plain.show();
    ASSERT_TRUE(LoadAndWait(&plain, QUrl(Url("/page/plain"))));
    EXPECT_TRUE(RightClickUntil(&plain, AMenuIsShown));
    // Menus are closed so a menu from this control view cannot still be showing for a later test.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w) != nullptr)
            w->close();
}

TEST_F(WebHandlerInPageTest, ASelfSignedSiteLoadsWithoutAskingAndMayUsePlainScripts)
{
    fs::path certificate = BrowserTestEnvironment::Get().scratch() / "site.crt";
    fs::path key = BrowserTestEnvironment::Get().scratch() / "site.key";
    // A self-signed certificate valid one day, with an unencrypted key, written into the scratch
    // folder; openssl must be on the path.
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=orvanta-test -keyout " +
                          key.string() + " -out " + certificate.string() + " >/dev/null 2>&1";
    // Zero only when the shell ran the command and it exited with status 0.
    ASSERT_EQ(std::system(command.c_str()), 0);
    FixtureServer secure(certificate.string(), key.string());
    ASSERT_NE(secure.port(), 0);

    // The script comes from 0.0.0.0, which reaches the local server but, unlike 127.0.0.1, does not
    // count as a secure origin.
    QString script = QStringLiteral("http://0.0.0.0:%1/script/plain").arg(m_server.port());
    // The page comes over https and loads its script over plain http; the title shows the page
    // loaded without a certificate prompt, and scriptLoaded that the plain-http script ran.
    QString page = QString::fromStdString(secure.Url("/page/mixed?src=")) + script;
    QWebEngineView* view = Browser(page);
    ASSERT_TRUE(WaitForUrl(view, page));
    EXPECT_EQ(view->title(), QStringLiteral("mixed"));
    EXPECT_EQ(Evaluate(view->page(), QStringLiteral("window.scriptLoaded")).toString(), QStringLiteral("plain"));
}

struct FailureCase
{
    const char* name;
    const char* setting; // the portal address; PORT stands for a port nobody listens on
    const char* failing; // the address that fails to load
    // Whether the failure page is expected for this case.
    bool failurePage;
};

// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailurePageTest : public BrowserPageTest, public testing::WithParamInterface<FailureCase>
{
protected:
    // Only the first PORT is replaced; each case's strings hold it at most once.
    static std::string WithDeadPort(std::string text, int port)
    {
        size_t at = text.find("PORT");
        if (at != std::string::npos)
            text.replace(at, 4, std::to_string(port));
        return text;
    }
};

TEST_P(FailurePageTest, OnlyThePortalAddressFailingShowsTheFailurePage)
{
    // A port that was just free: nothing answers there.
    int deadPort = 0;
    {
        // The server closes at the end of the block, leaving its port free with nothing listening
        // there.
        FixtureServer gone;
        deadPort = gone.port();
    }
    BrowserTestEnvironment::Get().SetPortalAddress(WithDeadPort(GetParam().setting, deadPort));
    QString failing = QString::fromStdString(WithDeadPort(GetParam().failing, deadPort));
    // What the browser decides on a failure it decides at once, and says so: the portal is told apart
    // from other addresses in the failure's own handling, which runs before this test's.
    static QStringList s_portalFailures;
    // Static so the capture-less handler below can reach it, as qInstallMessageHandler takes a
    // plain function pointer; cleared because it keeps its contents from the previous case.
    s_portalFailures.clear();
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
        // Only messages in the browser's log category that mention a failed load are kept; all
        // other messages are dropped, not passed on to the previous handler.
        if (QString::fromLatin1(context.category) == QStringLiteral("orvanta.browser") &&
            text.contains(QStringLiteral("could not be loaded")))
            s_portalFailures.append(text);
    });
    QWebEngineView* view = Browser(failing);
    bool failed = false;
    int portalFailuresAtFailure = -1;
    QObject::connect(view->page(), &QWebEnginePage::loadingChanged, view, [&](const QWebEngineLoadingInfo& info) {
        // Only the first failure counts, together with the number of portal messages at that
        // moment, so later loads, such as the failure page's own, change nothing.
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && !failed) {
            failed = true;
            portalFailuresAtFailure = static_cast<int>(s_portalFailures.size());
        }
    });
    bool loadFailed = RunUntil([&] { return failed; });
    // The previous handler is restored before any ASSERT can end the test.
    qInstallMessageHandler(previous);
    ASSERT_TRUE(loadFailed) << "the load never failed";
    if (GetParam().failurePage) {
        // Exactly one portal message at the first failure: the browser's own handling logged it
        // before this test's slot ran.
        EXPECT_EQ(portalFailuresAtFailure, 1);
        EXPECT_TRUE(WaitForUrl(view, QStringLiteral("kepnar://client/failed.html")));
    } else {
        EXPECT_EQ(portalFailuresAtFailure, 0) << "another address was taken for the portal";
        EXPECT_NE(view->url().toString(), QStringLiteral("kepnar://client/failed.html"));
    }
}

// A trailing slash missing on either side still counts as the portal address, and so does a
// failure reached through the splash page; another path on the same host does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailurePageTest,
    testing::Values(FailureCase{"SameAddress", "http://127.0.0.1:PORT/", "http://127.0.0.1:PORT/", true},
                    FailureCase{"SettingWithoutSlash", "http://127.0.0.1:PORT", "http://127.0.0.1:PORT/", true},
                    FailureCase{"PathWithSlashSettingWithout", "http://127.0.0.1:PORT/a", "http://127.0.0.1:PORT/a/",
                                true},
                    FailureCase{"SettingWithSlashPathWithout", "http://127.0.0.1:PORT/a/", "http://127.0.0.1:PORT/a",
                                true},
                    FailureCase{"ThroughTheSplashPage", "http://127.0.0.1:PORT", "kepnar://client/Splash.html", true},
                    FailureCase{"AnotherAddress", "http://127.0.0.1:PORT/portal", "http://127.0.0.1:PORT/other",
                                false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(WebHandlerInPageTest, ADownloadIsOfferedInTheDocumentsFolderUnderItsOwnName)
{
    fs::path target = BrowserTestEnvironment::Get().scratch() / "saved" / "chosen.pdf";
    // The path the save prompt is answered with; the file must appear there with the served
    // content.
    m_savePath = QString::fromStdString(target.string());
    QWebEngineView* view = Browser(Url("/page/download"));
    ASSERT_TRUE(WaitForUrl(view, Url("/page/download")));
    Evaluate(view->page(), QStringLiteral("document.getElementById('report').click()"));
    ASSERT_TRUE(RunUntil([&] { return !m_proposedSavePaths.empty(); }));
    // The offer is the home folder's Documents plus the download's own name, report.pdf, not the
    // path the test chooses.
    QString documents = QString::fromStdString((fs::path(std::getenv("HOME")) / "Documents" / "report.pdf").string());
    EXPECT_EQ(m_proposedSavePaths.front(), documents);
    EXPECT_TRUE(RunUntil([&] {
        QFile file(m_savePath);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "content of report.pdf";
    }));
}

TEST_F(WebHandlerInPageTest, ADownloadTheUserDeclinesIsNotSaved)
{
    // An empty save path makes the prompt decline.
    m_savePath.clear();
    QWebEngineView* view = Browser(Url("/page/download"));
    ASSERT_TRUE(WaitForUrl(view, Url("/page/download")));
    Evaluate(view->page(), QStringLiteral("document.getElementById('report').click()"));
    ASSERT_TRUE(RunUntil([&] { return !m_proposedSavePaths.empty(); }));
    // The next download of the page is taken: once it is saved, the declined one has been dealt with.
    fs::path taken = BrowserTestEnvironment::Get().scratch() / "saved" / "taken.pdf";
    m_savePath = QString::fromStdString(taken.string());
    Evaluate(view->page(), QStringLiteral("document.getElementById('report').click()"));
    ASSERT_TRUE(RunUntil([&] {
        QFile file(m_savePath);
        return file.open(QIODevice::ReadOnly) && file.readAll() == "content of report.pdf";
    })) << "the second download was never saved";
    // Two offers: both clicks reached the prompt, the declined one included.
    EXPECT_EQ(m_proposedSavePaths.size(), 2u);
    // Nothing was written at the offered place for the declined download.
    EXPECT_FALSE(fs::exists(fs::path(std::getenv("HOME")) / "Documents" / "report.pdf"));
    EXPECT_EQ(view->url().toString(), Url("/page/download")); // the page stays
}

QWebEngineView* PopupTitled(const QString& title)
{
    // The first visible top-level view with that title, or null.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<QWebEngineView*>(w); view != nullptr && view->isVisible() && view->title() == title)
            return view;
    return nullptr;
}

TEST_F(WebHandlerInPageTest, APopupOpensInItsOwnWindowWithTheSameBehaviour)
{
    QWebEngineView* view = Browser(Url("/page/plain"));
    ASSERT_TRUE(WaitForUrl(view, Url("/page/plain")));
    Evaluate(view->page(), QStringLiteral("window.open('/page/popup', '_blank', 'width=300,height=200'); 1"));
    ASSERT_TRUE(RunUntil([] { return PopupTitled(QStringLiteral("popup")) != nullptr; }));
    QWebEngineView* popup = PopupTitled(QStringLiteral("popup"));
    EXPECT_NE(popup, view);
    // JsQueryEnv answering Embed shows the popup gets the same script environment as the main
    // view.
    EXPECT_EQ(Evaluate(popup->page(), QStringLiteral("JsQueryEnv()")).toString(), QStringLiteral("Embed"));
    EXPECT_EQ(popup->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(Handler().GetBrowser(), view); // the main browser stays the one the window holds

    // QPointer turns null once the popup's view is deleted, which is how the script's
    // window.close() is observed.
    QPointer<QWebEngineView> watched(popup);
    Evaluate(popup->page(), QStringLiteral("window.close()"));
    EXPECT_TRUE(RunUntil([&] { return watched.isNull(); }));
}

} // namespace
