#include "Help.h"

#include "Platform.h"
#include "files/DataFolderRule.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace {

void sayNotOpened(QWidget* parent, const QString& file)
{
    Dialogs::message(
        parent, QStringLiteral("ヘルプファイル「%1」を開けませんでした。").arg(file), QStringLiteral("ヘルプ"));
}

} // namespace

void OpenProgramHelp(QWidget* parent, const QString& dataFolder, const QString& programFolder)
{
    QString file = QDir(dataFolder).filePath(QStringLiteral("OrpexHelp.chm"));
    if (!QFileInfo(file).isFile())
        file = QFile::decodeName(ProgramHelpFile(QFile::encodeName(programFolder).toStdString()).c_str());
    file = QDir::cleanPath(file);
    if (!QFileInfo(file).isFile()) {
        sayNotOpened(parent, file);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(file);
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty()) {
        // A desktop without a viewer for the file fails silently; say so.
        if (!QDesktopServices::openUrl(url)) sayNotOpened(parent, file);
        return;
    }
    // Qt hands the page to xdg-open and counts it opened once xdg-open runs;
    // but with no browser installed xdg-open fails only afterwards. Its exit
    // is awaited here, without blocking the window, so the path is said then
    // too. Owned by the application: a browser it runs outlives the window.
    auto* opener = new QProcess(QCoreApplication::instance());
    const QPointer<QWidget> owner(parent);
    QObject::connect(opener, &QProcess::finished, opener, [opener, owner, file](int code, QProcess::ExitStatus how) {
        if (how != QProcess::NormalExit || code != 0) sayNotOpened(owner, file);
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, owner, file](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        sayNotOpened(owner, file);
        opener->deleteLater();
    });
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start(xdgOpen, { url.toString() });
}
