#include "app/OrvantaHandler.h"
#include "common/HostFolder.h"
#include "common/TextCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTestUser = "orvtest";

// The unprivileged user the state folder is chosen for; made when missing (the tests run as root).
const passwd* TestUser()
{
    if (getpwnam(kTestUser) == nullptr)
        std::system(("useradd -m " + std::string(kTestUser) + " >/dev/null 2>&1").c_str());
    return getpwnam(kTestUser);
}

struct StateCase
{
    const char* name;
    bool hostOwnedByUser;    // a build tree or a portable copy, else installed by root
    const char* xdgDataHome; // nullptr: unset; "HOME" stands for the user's home
    const char* expected;    // "HOST", or a path below the user's home ("~/...") or absolute
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs `work` as the test user in a child process; what it wrote to its output.
std::string AsTestUser(const passwd& user, const std::function<std::string()>& work)
{
    int pipes[2];
    if (pipe(pipes) != 0) return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        close(pipes[0]);
        if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0) _exit(3);
        setenv("HOME", user.pw_dir, 1);
        std::string result = work();
        ssize_t ignored = write(pipes[1], result.data(), result.size());
        (void)ignored;
        _exit(0);
    }
    close(pipes[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}

// A host folder made by root, a data folder, and the test user's own folder cleared before and after.
class UserStateFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(geteuid(), 0u) << "these tests choose a folder for another user and must run as root";
        m_user = TestUser();
        ASSERT_NE(m_user, nullptr) << "no test user could be made";
        m_host = fs::temp_directory_path() / ("orv-state-host-" + std::to_string(getpid()));
        fs::remove_all(m_host);
        fs::create_directories(m_host);
        fs::permissions(m_host, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        m_data = fs::temp_directory_path() / ("orv-state-data-" + std::to_string(getpid()));
        fs::remove_all(m_data);
        fs::remove_all(fs::path(m_user->pw_dir) / ".local/share/orvanta");
    }
    void TearDown() override
    {
        fs::remove_all(m_host);
        fs::remove_all(m_data);
        if (m_user != nullptr) fs::remove_all(fs::path(m_user->pw_dir) / ".local/share/orvanta");
        SetModuleDirectoryForTesting("");
    }

    const passwd* m_user = nullptr;
    fs::path m_host;
    fs::path m_data;
};

class StateFolderTest : public UserStateFixture, public testing::WithParamInterface<StateCase>
{
};

TEST_P(StateFolderTest, IsTheHostFolderWhenTheUserMayWriteItElseTheUsersDataFolder)
{
    const StateCase& c = GetParam();
    if (c.hostOwnedByUser) {
        ASSERT_EQ(chown(m_host.c_str(), m_user->pw_uid, m_user->pw_gid), 0);
    }
    if (c.xdgDataHome == nullptr)
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", std::string(c.xdgDataHome) == "DATA" ? m_data.c_str() : c.xdgDataHome, 1);
    SetModuleDirectoryForTesting(m_host.string());
    std::string state = AsTestUser(*m_user, [] {
        std::string folder = StateDirectory();
        struct stat info
        {
        };
        bool privateFolder = stat(folder.c_str(), &info) == 0 && (info.st_mode & 077) == 0;
        return folder + (privateFolder ? " private" : " shared");
    });
    std::string expected = std::string(c.expected) == "HOST" ? m_host.string() + " shared"
                           : std::string(c.expected) == "DATA"
                               ? (m_data / "orvanta").string() + " private"
                               : std::string(m_user->pw_dir) + c.expected + " private";
    EXPECT_EQ(state, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StateFolderTest,
                         testing::Values(StateCase{"a build tree the user owns", true, nullptr, "HOST"},
                                         StateCase{"installed, no XDG_DATA_HOME", false, nullptr,
                                                   "/.local/share/orvanta"},
                                         StateCase{"installed, XDG_DATA_HOME set", false, "DATA", "DATA"},
                                         StateCase{"installed, a relative XDG_DATA_HOME is ignored", false,
                                                   "relative/data", "/.local/share/orvanta"}));

struct PresetCase
{
    const char* name;
    bool hostSettings;   // an administrator's config.xml in the host folder
    bool siteSettings;   // /etc/orvanta/config.xml (a stand-in path here)
    bool userSettings;   // the user has a config.xml already
    const char* address; // the portal address the user's settings end with
};

void PrintTo(const PresetCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsPresetTest : public UserStateFixture, public testing::WithParamInterface<PresetCase>
{
protected:
    void TearDown() override
    {
        if (m_madeSite) fs::remove_all("/etc/orvanta");
        UserStateFixture::TearDown();
    }
    bool m_madeSite = false;
};

TEST_P(SettingsPresetTest, AUsersFirstSettingsStartFromTheSitesAndLaterOnesStay)
{
    const PresetCase& c = GetParam();
    unsetenv("XDG_DATA_HOME");
    const fs::path site = "/etc/orvanta/config.xml";
    ASSERT_FALSE(fs::exists(site)) << "this machine has site settings of its own; they are not touched";
    if (c.hostSettings)
        std::ofstream(m_host / "config.xml") << "<root><NetLink>http://host.example/</NetLink></root>";
    if (c.siteSettings) {
        fs::create_directories(site.parent_path());
        std::ofstream(site) << "<root><NetLink>http://site.example/</NetLink></root>";
        m_madeSite = true;
    }
    fs::path own = fs::path(m_user->pw_dir) / ".local/share/orvanta";
    if (c.userSettings) {
        fs::create_directories(own);
        std::ofstream(own / "config.xml") << "<root><NetLink>http://mine.example/</NetLink></root>";
        ASSERT_EQ(std::system(("chown -R " + std::string(kTestUser) + ": '" + own.string() + "'").c_str()),
                  0);
    }
    SetModuleDirectoryForTesting(m_host.string());
    // The handler reads its settings as the program does at its start.
    std::string address = AsTestUser(*m_user, [] {
        OrvantaHandler handler;
        handler.LoadSettings();
        return TextCodec::Utf16ToUtf8(handler.settings().NetLink);
    });
    EXPECT_EQ(address, c.address);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsPresetTest,
    testing::Values(PresetCase{"the host folder's settings", true, true, false, "http://host.example/"},
                    PresetCase{"the site's settings", false, true, false, "http://site.example/"},
                    PresetCase{"none: empty", false, false, false, ""},
                    PresetCase{"the user's own stay", true, true, true, "http://mine.example/"}));

} // namespace
