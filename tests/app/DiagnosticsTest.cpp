// The program's diagnostics: a failure nothing else reports gives a warning line, and with every debug
// line on, nothing the portal sends as a secret appears.
#include "app/Diagnostics.h"
#include "fixtures/CommandText.h"
#include "common/TextCodec.h"
#include "app/CommandRelay.h"
#include "app/OrvantaHandler.h"
#include "app/PortalCommands.h"
#include "common/HostFolder.h"
#include "fixtures/CommandsHost.h"
#include "fixtures/QtTestApplication.h"
#include "fixtures/StandInLog.h"
#include "transfer/FileDownload.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_messages;

void Capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::scoped_lock guard(g_mutex);
    g_messages += std::string(type == QtWarningMsg ? "W " : "D ") +
                  (context.category ? context.category : "") + ": " + message.toStdString() + "\n";
}

class DiagnosticsTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { EnsureQtApplication<QCoreApplication>(); }

    void SetUp() override
    {
        m_scratch = PrepareCommandsHost("orv-diag");
        {
            std::scoped_lock guard(g_mutex);
            g_messages.clear();
        }
        m_previous = qInstallMessageHandler(Capture);
        QLoggingCategory::setFilterRules(QStringLiteral("orvanta.*.debug=true"));
        Diagnostics::RouteLibraryMessages();
    }

    void TearDown() override
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        fs::remove_all(m_scratch);
    }

    std::string Messages()
    {
        std::scoped_lock guard(g_mutex);
        return g_messages;
    }

    void Run(PortalCommands& commands, int code, const std::u16string& argument)
    {
        bool finished = false;
        commands.HandleCommand(*CommandOf(code, TextCodec::Utf16ToUtf8(argument)), [&] { finished = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 15000));
    }

    fs::path m_scratch;
    QtMessageHandler m_previous = nullptr;
};

TEST_F(DiagnosticsTest, NoSecretThePortalSendsAppearsInAnyLine)
{
    OrvantaHandler handler;
    {
        PortalCommands commands(handler);
        Run(commands, 1, u"entry=vpn.example:1194*?*user=ann*?*passwd=VpnSecret42");
        ASSERT_TRUE(QTest::qWaitFor([&] { return commands.VpnState() == 1; }, 15000));
        Run(commands, 3, u"ip=srv1*?*user=ann*?*passwd=AppSecret42");
        Run(commands, 2, u"path=//srv/share*?*user1=ann*?*passwd=DiskSecret42");
        Run(commands, 14, u"mail=U3NvU2VjcmV0NDI=");
        Run(commands, 6, u"");
    }
    std::string messages = Messages();
    // Every step was told of (so the check below looked at real lines)...
    EXPECT_NE(messages.find("D orvanta.commands: command 1 with \"entry,passwd,user\""), std::string::npos)
        << messages;
    EXPECT_NE(messages.find("D orvanta.vpn: state 1"), std::string::npos) << messages;
    EXPECT_NE(messages.find("D orvanta.library: client Orvanta Client #"), std::string::npos) << messages;
    EXPECT_NE(messages.find(" started for srv1"), std::string::npos) << messages;
    // ...and no secret, nor the management password, is among them.
    for (const char* secret :
         {"VpnSecret42", "AppSecret42", "DiskSecret42", "U3NvU2VjcmV0NDI", "SsoSecret42"})
        EXPECT_EQ(messages.find(secret), std::string::npos) << secret;
}

TEST_F(DiagnosticsTest, SilentFailuresGiveAWarningLine)
{
    OrvantaHandler handler;
    handler.settings().NetApp = u"/nonexistent/browser";
    {
        PortalCommands commands(handler);
        Run(commands, 5, u"url=http://x/");
        // A config.xml that is a folder cannot be written over.
        fs::create_directories(m_scratch / "host" / "config.xml");
        SetModuleDirectoryForTesting((m_scratch / "host").string());
        Run(commands, 11, u"url=http://portal.example/");
        SetModuleDirectoryForTesting("");
    }
    std::string localPath;
    std::atomic<bool> stop{false};
    EXPECT_FALSE(
        DownloadFile("http://127.0.0.1:9/files/a.pdf?token=T0ken", m_scratch.string(), localPath, stop));
    std::string messages = Messages();
    EXPECT_NE(messages.find("W orvanta.commands: could not start /nonexistent/browser"), std::string::npos)
        << messages;
    EXPECT_NE(messages.find("W orvanta.settings: config.xml could not be written"), std::string::npos)
        << messages;
    EXPECT_NE(messages.find("W orvanta.transfer: download of http://127.0.0.1:9/files/a.pdf failed: "),
              std::string::npos)
        << messages;
    EXPECT_EQ(messages.find("T0ken"), std::string::npos);
}

} // namespace
