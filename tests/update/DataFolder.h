// A temporary data folder for the update windows' tests, and their
// capture of standard error.
#pragma once

#include "ListRows.h"
#include "Platform.h"
#include "TestFiles.h"
#include "U_EOrpex.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include <unistd.h>

// Everything `run` writes to standard error.
inline QString capturedStderr(const std::function<void()>& run)
{
    std::fflush(stderr);
    QTemporaryFile file;
    file.open();
    const int saved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    run();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

inline QByteArray bytes(const std::string& s)
{
    return QByteArray::fromStdString(s);
}

// A data folder holding the data of an older list, the archive it came from,
// and a stale KEN_ALL.CSV of yet another list that must never be imported.
class DataFolder {
public:
    DataFolder()
    {
        path = std::filesystem::path(dir.path().toStdString());
        kivonatest::writeFile(path / "old.csv", kivonatest::joinRows(kivonatest::okinawaList()));
        std::string why;
        if (!ImportKenAll(path / "old.csv", path, &why)) qFatal("fixture import failed: %s", why.c_str());
        std::filesystem::remove(path / "old.csv");
        kivonatest::writeFile(path / "ken_all.lzh", "the previous archive");
        kivonatest::writeFile(path / "KEN_ALL.CSV", kivonatest::joinRows(kivonatest::kyotoList()));
    }

    std::map<std::string, std::string> dataFiles() const
    {
        std::map<std::string, std::string> files;
        for (const char* name : { "prefecture.dat", "city.dat", "town.dat", "zipindex.dat" })
            files[name] = kivonatest::readFile(path / name);
        return files;
    }

    QStringList prefectures() const
    {
        QStringList names;
        for (const auto& p : ReadPrefectures(path / "prefecture.dat"))
            names << fromCp932(p.Name.view());
        return names;
    }

    QStringList listing() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

    QTemporaryDir dir;
    std::filesystem::path path;
};
