/*
 * Tests the single-instance lock, which lets one holder at a time own a named lock file. The first
 * test points XDG_RUNTIME_DIR at a private temporary folder. It checks that a held name is refused
 * both to a forked process and to a second Acquire in the same process, that a different name is
 * independent, and that releasing the holder frees the name. The parameterised test unsets
 * XDG_RUNTIME_DIR so the lock falls back to /tmp/orvanta-UID. Each case plants something there
 * first, then a child running as a test user acquires the lock, and the test checks which folder
 * the lock landed in, who owns it and that the folder is 0700. Creating users, chown and setuid
 * need administrative rights.
 */
#include "platform/InstanceLock.h"

#include "fixtures/TestUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(InstanceLockTest, OneHolderPerNameUntilReleased)
{
    auto folder = std::filesystem::temp_directory_path() / ("orv-lock-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Overwrite is 1, so any value already set is replaced; the exists check below depends on
    // Acquire placing the lock in this folder.
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);

    auto first = platform::InstanceLock::Acquire("Orvanta RemoteApp");
    ASSERT_NE(first.lock, nullptr) << first.why;
    EXPECT_TRUE(std::filesystem::exists(folder / "Orvanta RemoteApp.lock"));

    // Another process cannot take it while this one holds it.
    pid_t child = fork();
    // The child exits 0 only when its Acquire was refused because the name is held elsewhere;
    // _exit leaves without running the copied process's destructors or test teardown.
    if (child == 0) {
        auto second = platform::InstanceLock::Acquire("Orvanta RemoteApp");
        _exit(second.lock == nullptr && second.heldByAnother ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WIFEXITED stops a crashed or killed child from passing as a status of 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // While first holds the name, even this same process is told it is held by another.
    EXPECT_TRUE(platform::InstanceLock::Acquire("Orvanta RemoteApp").heldByAnother);
    // The returned value is a temporary, so its lock is released at the end of this line.
    EXPECT_NE(platform::InstanceLock::Acquire("another name").lock, nullptr);
    // Releasing the only holder must make the name free again for the next Acquire.
    first.lock.reset();
    EXPECT_NE(platform::InstanceLock::Acquire("Orvanta RemoteApp").lock, nullptr);
    std::filesystem::remove_all(folder);
    // Unset so later tests in this process do not inherit the folder.
    unsetenv("XDG_RUNTIME_DIR");
}

// Without XDG_RUNTIME_DIR the shared /tmp is tried: another user may have made the folder there first.
struct PlantedCase
{
    const char* name;
    std::function<void(const std::string& shared, const Account& user, const Account& other)> plant;
    // Only these two spellings are used; anything other than "TMP" selects the state folder.
    const char* expected; // "TMP": /tmp/orvanta-UID; "STATE": ~/.local/state/orvanta
};

// Lets gtest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const PlantedCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlantedRuntimeFolderTest : public testing::TestWithParam<PlantedCase>
{
protected:
    void SetUp() override
    {
        // Users of their own: other tests' programs run as the shared test users and make their folders.
        m_user = TestUser("orvplant");
        m_other = TestUser("orvplant2");
        ASSERT_TRUE(m_user && m_other) << "useradd failed";
        // The folder the fallback uses for this user, which is what the "TMP" cases expect.
        m_shared = "/tmp/orvanta-" + std::to_string(m_user->pw_uid);
        // Cleaning before the test means leftovers from an earlier failed run cannot decide the
        // case.
        Clean();
    }
    void TearDown() override
    {
        // Closing the planted descriptor releases its flock before the folders are removed.
        if (m_planted >= 0) close(m_planted);
        Clean();
    }
    void Clean()
    {
        // The error_code overloads report a missing path instead of throwing.
        std::error_code ignored;
        std::filesystem::remove_all(m_shared, ignored);
        std::filesystem::remove_all(m_user->pw_dir + "/.local/state/orvanta", ignored);
        std::filesystem::remove_all("/tmp/orv-planted-target", ignored);
    }

    std::optional<Account> m_user, m_other;
    std::string m_shared;
    int m_planted = -1;
};

TEST_P(PlantedRuntimeFolderTest, TheUsersLockIsPrivateAndNeverAnotherUsersFile)
{
    const PlantedCase& c = GetParam();
    c.plant(m_shared, *m_user, *m_other);
    // The other user holds a lock on whatever file stands at the user's lock path now.
    std::string plantedLock = m_shared + "/Orvanta RemoteApp.lock";
    // Only the held-lock case has a file here; otherwise open fails and m_planted stays -1.
    // LOCK_NB keeps the parent from blocking.
    m_planted = open(plantedLock.c_str(), O_RDWR | O_CLOEXEC);
    if (m_planted >= 0) flock(m_planted, LOCK_EX | LOCK_NB);

    pid_t child = fork();
    if (child == 0) {
        // setgroups and setgid must come before setuid, since the process can no longer change
        // them once it has dropped root's uid; exit 3 marks that switch failing.
        if (setgroups(0, nullptr) != 0 || setgid(m_user->pw_gid) != 0 || setuid(m_user->pw_uid) != 0) _exit(3);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_STATE_HOME");
        setenv("HOME", m_user->pw_dir.c_str(), 1);
        auto attempt = platform::InstanceLock::Acquire("Orvanta RemoteApp");
        // Exit 0 means a lock was got, 1 means held by another, and 2 means any other failure.
        _exit(attempt.lock != nullptr ? 0 : attempt.heldByAnother ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the user got no lock of its own";
    std::string expected = std::string(c.expected) == "TMP" ? m_shared : m_user->pw_dir + "/.local/state/orvanta";
    struct stat lock {};
    // lstat examines a link at the path itself instead of following it.
    ASSERT_EQ(lstat((expected + "/Orvanta RemoteApp.lock").c_str(), &lock), 0) << expected;
    EXPECT_EQ(lock.st_uid, m_user->pw_uid);
    struct stat folder {};
    ASSERT_EQ(lstat(expected.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedRuntimeFolderTest,
    testing::Values(
        PlantedCase{"nothing planted", [](const std::string&, const Account&, const Account&) {}, "TMP"},
        PlantedCase{"another user's folder with a held lock",
                    [](const std::string& shared, const Account&, const Account& other) {
                        // mkdir's mode is reduced by the umask, so chmod sets 0777 outright.
                        mkdir(shared.c_str(), 0777);
                        chmod(shared.c_str(), 0777);
                        std::ofstream(shared + "/Orvanta RemoteApp.lock");
                        chown((shared + "/Orvanta RemoteApp.lock").c_str(), other.pw_uid, other.pw_gid);
                        // The folder and its lock file both belong to the other user, so the user
                        // is expected to fall back to the state folder.
                        chown(shared.c_str(), other.pw_uid, other.pw_gid);
                    },
                    "STATE"},
        PlantedCase{"a link to a folder of the user's own",
                    [](const std::string& shared, const Account& user, const Account&) {
                        mkdir("/tmp/orv-planted-target", 0700);
                        chown("/tmp/orv-planted-target", user.pw_uid, user.pw_gid);
                        // A link in place of the folder is refused even though its target is the
                        // user's own.
                        symlink("/tmp/orv-planted-target", shared.c_str());
                    },
                    "STATE"},
        PlantedCase{"the user's own folder that others may enter",
                    [](const std::string& shared, const Account& user, const Account&) {
                        // The user's own folder is still refused while others may enter it (0755).
                        mkdir(shared.c_str(), 0755);
                        chmod(shared.c_str(), 0755);
                        chown(shared.c_str(), user.pw_uid, user.pw_gid);
                    },
                    "STATE"}));

} // namespace
