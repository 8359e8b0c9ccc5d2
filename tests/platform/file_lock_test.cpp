#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"
#include "support/temp_folder.h"

namespace caixing::platform {
namespace {

// A lock conflicts with any other holder, in this process or another, and is
// free again once its holder lets go or dies, even by SIGKILL.
TEST(FileLock, HeldByOneHolderUntilItLetsGoOrDies) {
    caixing::testing::TempFolder folder;
    const std::string path = folder.file("run.journal");
    EXPECT_FALSE(FileLock::tryLock(path)) << "no file, no lock";
    caixing::testing::writeFile(path, "x");
    {
        auto held = FileLock::tryLock(path);
        ASSERT_TRUE(held);
        EXPECT_FALSE(FileLock::tryLock(path));
    }

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto lock = FileLock::tryLock(path);
        const char answer = lock ? '1' : '0';
        (void)!write(ready[1], &answer, 1);
        pause();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, '1');
    EXPECT_FALSE(FileLock::tryLock(path)) << "held by the other process";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(FileLock::tryLock(path)) << "released when its holder was killed";
    close(ready[0]);
    close(ready[1]);
}

}  // namespace
}  // namespace caixing::platform
