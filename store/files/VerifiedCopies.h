// Data files that were found to be their set's by their bytes (a copied
// folder, a restored backup), noted so that later readers need not read them
// all again: in the user's own cache folder, never in the data folder, which
// the reader may not write to and other readers share.
#pragma once

#include <cstdint>
#include <filesystem>

#include <sys/stat.h>

// $XDG_CACHE_HOME/kivona/verified-files, by default ~/.cache/kivona/...; empty
// when neither variable names a folder (nothing is then noted).
std::filesystem::path VerifiedCopiesFile();

// True when a file with the identity of `st` (device, inode, size, times of
// change and modification) was found earlier to hash to `hash`. A note that
// cannot be read counts as none.
bool VerifiedBefore(const struct stat& st, std::uint64_t hash);

// Notes that the file of `st` hashes to `hash`. Only a file unchanged for a
// while is noted: an edit in place a moment later could otherwise keep its
// times within the clock's step. Failing to write the note is no error.
void RememberVerified(const struct stat& st, std::uint64_t hash);
