#pragma once

#include <QString>

class QMessageBox;
class QUrl;
class QWidget;

// Handing a link, a folder or a file to the desktop's programs (the installed
// FMDesktop), and telling the person when none of them took it: an alert that
// names what could not be opened, and for a file where it is. The address or
// path is shown as plain text, so it can still be read and used by hand.
namespace FMDesktopOpening {

// An address (a web page, a meeting room, a document) for the desktop's
// handler. When nothing opened it: an alert with `title` (a key of the
// texts; by default "无法打开此链接") over the address, and false.
bool openLink(const QUrl& url, const QString& title = QString());
// The same alert for an address that is not handed to the desktop at all
// (one it must not open).
void linkNotOpened(const QString& address, const QString& title = QString());
// A folder for the file manager; when nothing opened it: an alert naming the
// folder, and false.
bool openFolder(const QString& folder);
// The alert for a file no program opened: "无法打开此文件", its shown name,
// and, when it is on this computer, where it is with a button that opens its
// folder. Sits on `window` (null: the window in front, else the main window).
QMessageBox* fileNotOpened(QWidget* window, const QString& path, const QString& shownName);

} // namespace FMDesktopOpening
