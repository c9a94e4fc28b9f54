// The data set on disk may be replaced while a window shows it (by
// kivona-tool, or another copy of the program). Records read from the old set
// must not be used with the new files: a city run of one set read from another
// set's city.dat is some other prefecture's cities. This watch says when the
// set is no longer the one read; the window only listens and reloads.
#pragma once

#include <QObject>

#include <filesystem>
#include <string>

class QFileSystemWatcher;

class DataSetWatch : public QObject {
    Q_OBJECT
public:
    DataSetWatch(std::filesystem::path folder, QObject* parent);

    // Remembers the set as it is now. Taken before the set is read, so that a
    // set replaced meanwhile is seen as changed.
    void markRead();
    // True while the four files are those remembered.
    bool unchanged() const;

Q_SIGNALS:
    // Seen on disk without being asked: the set is no longer the one remembered.
    void changed();

private:
    void onDiskChange();
    void watchFolder();

    const std::filesystem::path folder;
    std::string readStamp;
    QFileSystemWatcher* watcher;
};
