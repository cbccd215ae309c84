/*
 * Tests FileNameFromUrl, which takes a local file name from a URL, and DownloadFile, which fetches
 * a URL into a Data folder and reports success. Each DownloadFileTest uses a FixtureServer, whose
 * paths choose the reply, and a per-process temporary folder removed in both SetUp and TearDown.
 * Parameter tables pair a URL or path with the expected name, or with the expected result and
 * final file contents. The other tests cover overwriting, refusal before anything is created,
 * unwritable targets, non-web schemes, unanswered connections and the stop flag.
 */
#include "fixtures/FixtureServer.h"
#include "transfer/FileDownload.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

struct NameCase
{
    const char* url;
    std::optional<std::string> name;
};

// Lets gtest label each generated case by its URL in test output.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.url;
}

class FileNameFromUrlTest : public testing::TestWithParam<NameCase>
{
};

TEST_P(FileNameFromUrlTest, TakesTheLastSegment)
{
    // The table shows the name ends at the first "?" or "&" after the last "/", and percent
    // escapes are kept as written.
    EXPECT_EQ(FileNameFromUrl(GetParam().url), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameFromUrlTest,
    testing::Values(NameCase{"http://h/dir/report.pdf?id=7", "report.pdf"}, NameCase{"http://h/a.pdf&x=1", "a.pdf"},
                    NameCase{"http://h/d/a.pdf?x=1&y=2", "a.pdf"},
                    // the last character is never the separator, so a trailing "/" stays in the name
                    NameCase{"http://h/dir/", "dir/"}, NameCase{"http://h/%E4%B8%AD.pdf", "%E4%B8%AD.pdf"},
                    NameCase{"http://h/?q", ""}, NameCase{"nourl", std::nullopt}, NameCase{"x/", std::nullopt},
                    NameCase{"/", std::nullopt}, NameCase{"", std::nullopt}));

class DownloadFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A zero port means the fixture server did not start, so every download below would fail
        // for that reason alone.
        ASSERT_NE(m_server.port(), 0);
        // The pid keeps parallel test processes from sharing or deleting each other's folder. Data
        // itself is not created here, so tests can check whether DownloadFile creates it.
        m_data = fs::temp_directory_path() / ("orv-dl-" + std::to_string(getpid())) / "Data";
        // Clears leftovers from an earlier run that stopped before TearDown.
        fs::remove_all(m_data.parent_path());
    }
    void TearDown() override { fs::remove_all(m_data.parent_path()); }

    bool Download(const std::string& url, std::string& localPath)
    {
        // Every download shares m_stop, so a test sets it before calling to exercise cancellation.
        return DownloadFile(url, m_data, localPath, m_stop);
    }

    static std::string Contents(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string, which the "" expectations depend
        // on.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    FixtureServer m_server;
    fs::path m_data;
    std::atomic<bool> m_stop{false};
};

struct TransferCase
{
    const char* path;
    bool succeeds;
    const char* contents; // what the local file holds afterwards
};

void PrintTo(const TransferCase& c, std::ostream* os)
{
    *os << c.path;
}

class DownloadOutcomeTest : public DownloadFileTest, public testing::WithParamInterface<TransferCase>
{
};

TEST_P(DownloadOutcomeTest, SucceedsOnlyWithStatus200)
{
    std::string localPath;
    EXPECT_EQ(Download(m_server.Url(GetParam().path), localPath), GetParam().succeeds);
    // Even a failed download is expected to report a path inside the Data folder.
    EXPECT_EQ(fs::path(localPath).parent_path(), m_data);
    EXPECT_EQ(Contents(localPath), GetParam().contents);
}

// Only a final 200 counts as success. 404 and 302 replies fail but leave their body in the file,
// ten chained redirects still succeed, eleven fail with an empty file, and a cut-off transfer
// keeps the ten bytes that arrived.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadOutcomeTest,
    testing::Values(TransferCase{"/files/doc.pdf?id=7", true, "content of doc.pdf"},
                    TransferCase{"/status/404/doc.pdf", false, "status body"},
                    TransferCase{"/status/302/doc.pdf", false, "status body"},
                    TransferCase{"/chain/10/doc.pdf", true, "content of doc.pdf"},
                    TransferCase{"/chain/11/doc.pdf", false, ""}, // more than 10 redirects
                    TransferCase{"/partial/doc.pdf", false, "0123456789"}));

TEST_F(DownloadFileTest, OverwritesAnExistingFile)
{
    fs::create_directories(m_data);
    // The old content is longer than the new, so passing shows the file is truncated rather than
    // written over from its start.
    std::ofstream(m_data / "doc.pdf") << "an older and much longer file";
    std::string localPath;
    ASSERT_TRUE(Download(m_server.Url("/files/doc.pdf"), localPath));
    EXPECT_EQ(Contents(localPath), "content of doc.pdf");
}

TEST_F(DownloadFileTest, AUrlWithoutFileNameIsRefusedBeforeAnythingIsCreated)
{
    std::string localPath;
    EXPECT_FALSE(Download("nourl", localPath));
    // Data must not exist afterwards, so the name check has to come before any folder is created.
    EXPECT_FALSE(fs::exists(m_data));
}

TEST_F(DownloadFileTest, AFileThatCannotBeCreatedIsAFailedDownload)
{
    std::string localPath;
    // The name is empty, so the local path is the Data folder itself.
    EXPECT_FALSE(Download(m_server.Url("/files/?x"), localPath));
    // The folder is expected to be created before opening the file fails.
    EXPECT_TRUE(fs::is_directory(m_data));
}

TEST_F(DownloadFileTest, OnlyWebProtocolsAreFetched)
{
    // A local file with known content, asked for directly and through a web server's redirect.
    fs::path secret = m_data.parent_path() / "secret.txt";
    fs::create_directories(secret.parent_path());
    std::ofstream(secret) << "local secret";
    std::string fileUrl = "file://" + secret.string();
    std::string localPath;
    EXPECT_FALSE(Download(fileUrl, localPath));
    EXPECT_EQ(Contents(localPath), "");
    localPath.clear();
    EXPECT_FALSE(Download(m_server.Url("/redirect?to=" + fileUrl), localPath));
    EXPECT_NE(Contents(localPath), "local secret");
    // Scans the whole temporary folder, so a copy of the secret saved under any name is caught.
    for (const auto& entry : fs::recursive_directory_iterator(m_data.parent_path())) {
        if (entry.is_regular_file() && entry.path() != secret)
            EXPECT_NE(Contents(entry.path().string()), "local secret") << entry.path();
    }
}

TEST_F(DownloadFileTest, AServerThatNeverAcceptsTimesOut)
{
    // A listener whose accept queue is full: further connection attempts get no answer at all.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // With a backlog of 0 and nothing ever calling accept, the four non-blocking filler
    // connections fill the queue.
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose one; getsockname reads the chosen port back.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(s);
    }
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/files/doc.pdf";
    std::string localPath;
    // Returning at all shows DownloadFile gives up on its own; without a timeout this test would
    // hang.
    EXPECT_FALSE(Download(url, localPath));
    for (int s : fillers)
        close(s);
    close(listener);
}

TEST_F(DownloadFileTest, StopAbortsARunningTransfer)
{
    // Set before the call, so the download has to check the flag and return false instead of
    // waiting out the slow response.
    m_stop = true;
    std::string localPath;
    EXPECT_FALSE(Download(m_server.Url("/slow/5/doc.pdf"), localPath));
}

} // namespace
