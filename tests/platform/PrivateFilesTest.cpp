/*
 * Checks that removing orphaned private files deletes only a file named prefix, process id, suffix
 * whose process has ended, and keeps every name that differs from that.
 */
#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
int EndedProcessId()
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    // The child has been reaped, so its id names no process until the system reuses it.
    return child;
}

TEST(PrivateFilesTest, OnlyTheFilesOfEndedProcessesAreRemoved)
{
    fs::path runtime = fs::temp_directory_path() / ("orv-private-" + std::to_string(getpid()));
    fs::create_directories(runtime);
    // owner_all leaves the runtime folder at 0700.
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    std::string ended = std::to_string(EndedProcessId());
    std::string running = std::to_string(getpid());
    std::string orphan = platform::WritePrivateFile("management-" + ended + ".pwd", "x\n");
    ASSERT_FALSE(orphan.empty());
    // The folder is taken from the written path because WritePrivateFile chooses it.
    fs::path folder = fs::path(orphan).parent_path();
    // Each kept name is either a live process, pid 1, extra text around the ended id, another
    // prefix or an empty id.
    const std::string kept[] = {"management-" + running + ".pwd", "management-1.pwd", "management-x" + ended + ".pwd",
                                "management-" + ended + ".pwd.bak", "other-" + ended + ".pwd", "management-.pwd"};
    for (const std::string& name : kept)
        ASSERT_FALSE(platform::WritePrivateFile(name, "x\n").empty()) << name;

    platform::RemoveOrphanedPrivateFiles("management-", ".pwd");
    EXPECT_FALSE(fs::exists(orphan));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name; // pid 1 runs; the others name no process

    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime);
}

} // namespace
