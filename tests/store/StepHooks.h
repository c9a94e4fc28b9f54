// The set's replacement made to fail, or the process to die, at one step on
// one file, through the store's step hook: what the crash tests of the
// national set and the office set share.
#pragma once

#include "files/DataSet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace storetest {

using storedetail::SetStep;

inline SetStep hookStep;
inline std::string hookFile;

// Throws at the step, as a failed write would.
inline void failAtStep(SetStep step, const char* file)
{
    if (step == hookStep && hookFile == file) throw StoreError("書き込みに失敗しました（試験）。");
}

// Kills the process at the step, as a crash or a power cut would.
inline void dieAtStep(SetStep step, const char* file)
{
    if (step == hookStep && hookFile == file) ::raise(SIGKILL);
}

// Runs `import` in a child process that dies at the step on `file`, as the
// user `uid` when it is not 0; fails unless the child died there.
inline ::testing::AssertionResult killedAtStep(
    SetStep step, const std::string& file, const std::function<void()>& import, uid_t uid = 0)
{
    hookStep = step;
    hookFile = file;
    const pid_t child = ::fork();
    if (child < 0) return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        if (uid != 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)) ::_exit(3);
        storedetail::setStepHook = dieAtStep;
        import();
        ::_exit(0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return ::testing::AssertionFailure() << "the run did not reach the step";
    return ::testing::AssertionSuccess();
}

} // namespace storetest
