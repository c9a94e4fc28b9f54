#include "ExtractLzh.h"

std::filesystem::path ExtractLzh(const std::filesystem::path&, const std::filesystem::path&)
{
    throw ExtractError("not built yet");
}

bool IsListArchive(const std::filesystem::path&)
{
    return false;
}
