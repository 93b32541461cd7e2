/*
 * Each dialog function follows the same round: startFolder gives the place to open, the dialog
 * runs, and remember stores the folder of the answer for the next one. The folder is shared by
 * open and save dialogs through one settings key.
 */
#include "ui/kit/FMFileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kLastFolderKey = QStringLiteral("FMFileDialogLastFolder");

QString documentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

} // namespace

namespace FMFileDialogs {

QString startFolder() {
    const QString last = QSettings().value(kLastFolderKey).toString();
    // A folder since removed or unmounted is no place to start.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return documentsFolder();
}

void remember(const QString& chosenPath) {
    if (chosenPath.isEmpty()) return;
    // For "/home/a/b.txt" this keeps "/home/a"; the file itself need not exist yet, as when
    // saving.
    const QString folder = QFileInfo(chosenPath).absolutePath();
    if (QFileInfo(folder).isDir()) QSettings().setValue(kLastFolderKey, folder);
}

QString openFileName(QWidget* parent, const QString& filter) {
    const QString path = QFileDialog::getOpenFileName(parent, QString(), startFolder(), filter);
    // A cancelled dialog returns an empty path, which remember ignores, so the earlier folder
    // stays.
    remember(path);
    return path;
}

QStringList openFileNames(QWidget* parent, const QString& filter) {
    const QStringList paths = QFileDialog::getOpenFileNames(parent, QString(), startFolder(), filter);
    if (!paths.isEmpty()) remember(paths.first());
    return paths;
}

QString saveFileName(QWidget* parent, const QString& proposedName, const QString& filter) {
    // Only the name of what is proposed: the folder is ours to choose.
    const QString name = QFileInfo(proposedName).fileName();
    // A proposed "x/report.pdf" starts as "report.pdf" inside startFolder(); without a name the
    // dialog gets just the folder.
    const QString start = name.isEmpty() ? startFolder() : QDir(startFolder()).filePath(name);
    const QString path = QFileDialog::getSaveFileName(parent, QString(), start, filter);
    remember(path);
    return path;
}

} // namespace FMFileDialogs
