#include "Help.h"

#include "DataFolderRule.h"
#include "Platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

void OpenProgramHelp(QWidget* parent, const QString& dataFolder, const QString& programFolder)
{
    QString file = QDir(dataFolder).filePath(QStringLiteral("OrpexHelp.chm"));
    if (!QFileInfo(file).isFile())
        file = QFile::decodeName(ProgramHelpFile(QFile::encodeName(programFolder).toStdString()).c_str());
    // A desktop without a viewer for the file fails silently; say so.
    if (!QFileInfo(file).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(file)))) {
        Dialogs::message(parent, QStringLiteral("ヘルプファイル「%1」を開けませんでした。").arg(QDir::cleanPath(file)),
            QStringLiteral("ヘルプ"));
    }
}
