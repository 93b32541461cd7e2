#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The file dialogs of every screen. They open in the folder a dialog was
// last answered in (kept in the user defaults), else in the user's documents
// folder: never in the process's working folder, which is wherever the
// program happened to be started.
namespace FMFileDialogs {

// Where the next dialog opens.
QString startFolder();
// Keeps the folder of a chosen path for the next dialog.
void remember(const QString& chosenPath);

QString openFileName(QWidget* parent, const QString& filter = QString());
QStringList openFileNames(QWidget* parent, const QString& filter = QString());
// `proposedName` is a file name; the dialog proposes it in startFolder().
QString saveFileName(QWidget* parent, const QString& proposedName, const QString& filter = QString());

} // namespace FMFileDialogs
