// The set's replacement made to fail, or the process to die, at one step on
// one file, through the store's step hook: what the crash tests of the
// national set and the office set share.
#pragma once

#include "DataSet.h"

#include <csignal>
#include <string>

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

} // namespace storetest
