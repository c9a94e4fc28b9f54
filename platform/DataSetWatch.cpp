#include "DataSetWatch.h"

#include "U_EOrpex.h"
#include "files/DataSetStamp.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

DataSetWatch::DataSetWatch(std::filesystem::path folder_, QObject* parent)
    : QObject(parent)
    , folder(std::move(folder_))
    , readStamp(DataSetStamp(folder))
    , watcher(new QFileSystemWatcher(this))
{
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &DataSetWatch::onDiskChange);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &DataSetWatch::onDiskChange);
    watchFolder();
}

void DataSetWatch::markRead()
{
    readStamp = DataSetStamp(folder);
    watchFolder();
}

bool DataSetWatch::unchanged() const
{
    return DataSetStamp(folder) == readStamp;
}

void DataSetWatch::onDiskChange()
{
    // Other files of the folder (the settings, a download) change nothing.
    if (!unchanged()) Q_EMIT changed();
    watchFolder();
}

// The folder for files replaced by a rename, the files for writes in place.
// A watch ends with the file it was on, so it is set again after each change.
void DataSetWatch::watchFolder()
{
    QStringList paths { QFile::decodeName(folder.lexically_normal().c_str()) };
    if (paths.first().size() > 1 && paths.first().endsWith(QLatin1Char('/'))) paths.first().chop(1);
    for (const char* name : kDataFiles) {
        const QString path = QFile::decodeName((folder / name).c_str());
        if (QFileInfo(path).isFile()) paths << path;
    }
    const QStringList watched = watcher->files() + watcher->directories();
    for (const QString& p : paths) {
        if (!watched.contains(p)) watcher->addPath(p);
    }
}
