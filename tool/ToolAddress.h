// kivona-tool's address commands: `address` (written addresses to their codes)
// and `check` (an address book's codes judged, as CSV).
#pragma once

#include <filesystem>
#include <string_view>

// Runs `command` ("address" or "check") on the words after it; the exit
// status. Throws KivonaError (ToolError) for a usage or data error.
int RunAddressCommand(
    std::string_view command, int argc, const char* const* argv, const std::filesystem::path& toolFolder);
