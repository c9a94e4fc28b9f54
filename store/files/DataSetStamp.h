// What identifies the data set of a folder as it is on disk, so that a window
// can tell when someone else (kivona-tool, another copy of the program) has
// replaced it under records it read before.
#pragma once

#include <filesystem>
#include <string>

// Device, inode, size and modification time of each of the four data files
// (kDataFiles), "-" for one that is missing. Any replacement changes an inode,
// any write a time: two equal stamps mean the same set.
std::string DataSetStamp(const std::filesystem::path& folder);
