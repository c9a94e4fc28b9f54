// The transfer of the window: its module is loaded at the first download and
// stays loaded, so the window's start never loads Qt Network.
#include "ListTransfer.h"

#include <QCoreApplication>
#include <QFile>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using Make = ListTransfer* (*)();

// By its whole path only: the loader's own search could take a file of the same
// name from a folder that is not the program's.
fs::path modulePath()
{
    const fs::path programFolder = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    std::error_code ec;
    const fs::path beside = programFolder / kListTransferModule;
    if (fs::is_regular_file(beside, ec)) return beside;
    return (programFolder / KIVONA_BIN_TO_LIBEXEC / kListTransferModule).lexically_normal();
}

} // namespace

std::unique_ptr<ListTransfer> LoadListTransfer(const fs::path& module, QString* reason)
{
    // Never closed: Qt Network registers types and keeps them for the process's
    // life. A second load of the same file only counts it.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto make = handle ? reinterpret_cast<Make>(dlsym(handle, kListTransferEntry)) : nullptr;
    if (!make) {
        const char* why = dlerror();
        if (reason)
            *reason = QStringLiteral("ダウンロードの部品「%1」を読み込めません（%2）。")
                          .arg(QFile::decodeName(module.c_str()), QString::fromLocal8Bit(why ? why : "?"));
        return nullptr;
    }
    return std::unique_ptr<ListTransfer>(make());
}

std::unique_ptr<ListTransfer> MakeListTransfer(QString* reason)
{
    return LoadListTransfer(modulePath(), reason);
}
