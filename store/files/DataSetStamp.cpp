/*
 * Joins one semicolon-terminated field per data file, in kDataFiles order, so stamps compare as
 * plain strings.
 */
#include "files/DataSetStamp.h"

#include "U_EOrpex.h"

#include <sys/stat.h>

std::string DataSetStamp(const std::filesystem::path& folder)
{
    std::string stamp;
    for (const char* name : kDataFiles) {
        struct stat st { };
        // Any stat failure, not only a missing file, yields the dash field.
        if (::stat((folder / name).c_str(), &st) != 0) {
            stamp += "-;";
            continue;
        }
        stamp += std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' + std::to_string(st.st_size) + ':'
            + std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ';';
    }
    return stamp;
}
