#include "BrowserPageTest.h"

#include "common/HostFolder.h"
#include "control/ControlTestSupport.h"
#include "control/HttpListener.h"
#include "platform/ProgramFile.h"
#include "platform/SocketOwners.h"

#include <QWebEngineView>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace {

// The control server's request handling on a port of its own (the fixed ports may be taken by other
// tests meanwhile), with the program's own-browser check over the given program files.
class PageControlServer
{
public:
    explicit PageControlServer(std::vector<std::string> browserPrograms)
    {
        m_listener = std::make_shared<HttpListener>(
            m_io, [this](std::string_view target, const RequestCaller& caller) { return server.AnswerRequest(target, caller); },
            [browserPrograms](uint16_t serverPort, uint16_t clientPort) {
                return platform::LoopbackClientIsOwnProcess(serverPort, clientPort, browserPrograms);
            });
        if (m_listener->Listen(0)) {
            m_listener->StartAccepting();
            port = m_listener->LocalPort();
        }
        m_thread = std::thread([this] {
            auto work = boost::asio::make_work_guard(m_io);
            m_io.run();
        });
    }
    ~PageControlServer()
    {
        m_io.stop();
        m_thread.join();
    }

    RecordingServer server;
    int port = 0;

private:
    boost::asio::io_context m_io;
    std::shared_ptr<HttpListener> m_listener;
    std::thread m_thread;
};

// Every command the portal can send, as the portal sends it. "/update" shares its fetch slot with
// "/excute" and would be dropped while that runs, so it is left out.
struct Command
{
    std::string path;
    int code; // what reaches the queue
    std::string argument;
};

class ControlServerInPageTest : public BrowserPageTest
{
protected:
    void SetUp() override
    {
        BrowserPageTest::SetUp();
        SetModuleDirectoryForTesting(BrowserTestEnvironment::Get().scratch().string());
    }
    void TearDown() override
    {
        SetModuleDirectoryForTesting("");
        BrowserPageTest::TearDown();
    }

    std::vector<Command> Commands() const
    {
        std::string data = BrowserTestEnvironment::Get().scratch().string() + "/Data/";
        return {{"/openvpn?entry=vpn.example:1194*?*user=ann", 1, "entry=vpn.example:1194*?*user=ann"},
                {"/createdisk?path=//srv/share", 2, "path=//srv/share"},
                {"/openapp?ip=h1:3390*?*user=%E4%B8%AD", 3, "ip=h1:3390*?*user=\xE4\xB8\xAD"},
                {"/remoteapp?ip=h1*?*app=notepad", 4, "app=notepad*?*ip=h1"},
                {"/openurl?url=http://x/", 5, "url=http://x/"},
                {"/loginout", 6, ""},
                {"/web-homepage?url=http://x/", 10, "url=http://x/"},
                {"/web-apppage?url=http://x/", 11, "url=http://x/"},
                {"/browser?b", 13, ""},
                {"/SSOInfo?mail=dXNlcg==", 14, "mail=dXNlcg=="},
                {"/printing-file?" + m_server.Url("/files/doc.pdf"), 7, "path=" + data + "doc.pdf"},
                {"/excute?" + m_server.Url("/files/setup.sh"), 8, "path=" + data + "setup.sh"}};
    }

    // Sends every command from the page at `pageUrl`, one after the other; the statuses in order.
    QString SendFromPage(const QString& pageUrl, int controlPort)
    {
        QWebEngineView* view = Browser(pageUrl);
        if (!WaitForUrl(view, pageUrl))
            return QStringLiteral("page not loaded");
        QStringList paths;
        for (const Command& command : Commands())
            paths << QStringLiteral("'%1'").arg(QString::fromStdString(command.path));
        QString script = QStringLiteral("window.statuses = ''; (async function () { var out = [];"
                                        "for (const p of [%1]) { try { out.push((await fetch('http://127.0.0.1:%2' + p)).status); }"
                                        " catch (e) { out.push('error'); } } window.statuses = out.join(','); })(); 1")
                             .arg(paths.join(QLatin1Char(',')))
                             .arg(controlPort);
        Evaluate(view->page(), script);
        QString statuses;
        RunUntil([&] {
            statuses = Evaluate(view->page(), QStringLiteral("window.statuses")).toString();
            return !statuses.isEmpty();
        });
        return statuses;
    }

    static QString Repeated(const char* status, size_t count)
    {
        QStringList all;
        for (size_t i = 0; i < count; ++i)
            all << QString::fromLatin1(status);
        return all.join(QLatin1Char(','));
    }

    std::vector<std::pair<int, std::string>> Expected() const
    {
        std::vector<std::pair<int, std::string>> expected;
        for (const Command& command : Commands())
            expected.emplace_back(command.code, command.argument);
        return expected;
    }
};

TEST_F(ControlServerInPageTest, ThePortalPageDrivesEveryCommand)
{
    PageControlServer control({}); // the portal's origin alone lets it in
    ASSERT_NE(control.port, 0);
    control.server.Policy().SetPortalAddress([this] { return m_server.Url("/page/plain"); });
    EXPECT_EQ(SendFromPage(Url("/page/plain"), control.port), Repeated("200", Commands().size()));
    auto posted = control.server.WaitForPosted(Commands().size());
    // The fetched files are queued when their download ends, in either order.
    std::sort(posted.begin(), posted.end());
    auto expected = Expected();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(posted, expected);
}

TEST_F(ControlServerInPageTest, APageOfAnotherOriginIsRefusedUnlessInTheProgramsOwnBrowser)
{
    // The same server by another name is another origin.
    QString otherOrigin = QStringLiteral("http://localhost:%1/page/plain").arg(m_server.port());
    {
        PageControlServer control({});
        control.server.Policy().SetPortalAddress([this] { return m_server.Url("/page/plain"); });
        EXPECT_EQ(SendFromPage(otherOrigin, control.port), Repeated("403", Commands().size()));
        EXPECT_TRUE(control.server.WaitForPosted(0).empty());
    }
    m_handler.reset();
    {
        // Recognised by who holds the connection: this process or the engine's helpers.
        PageControlServer control({platform::RunningProgramPath(), BaseApp::HelperProgramPath()});
        control.server.Policy().SetPortalAddress([this] { return m_server.Url("/page/plain"); });
        EXPECT_EQ(SendFromPage(otherOrigin, control.port), Repeated("200", Commands().size()));
        EXPECT_EQ(control.server.WaitForPosted(Commands().size()).size(), Commands().size());
    }
}

} // namespace
