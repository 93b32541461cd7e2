/*
 * Both open functions first hand a URL to FMDesktopLink and raise an alert only when it is
 * refused, while the two NotOpened functions go straight to the alert. Titles travel as text keys
 * and are localized just before they are shown, so callers pass the key, not a translation. The
 * file alert can lead back into openFolder, which may end in an alert of its own.
 */
#include "ui/kit/FMDesktopOpening.h"

#include "files/FMDesktop.h"
#include "foundation/FMLog.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMKit.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace FMDesktopOpening {

namespace {

// What could not be opened, with the address or path beneath it.
void tell(const QString& title, const QString& what) {
    FMAlert::defaultAlert()->messageText(FMKit::localized(title))->informativeText(what)->show();
}

} // namespace

bool openLink(const QUrl& url, const QString& title) {
    // An invalid url skips the desktop and goes straight to the alert.
    if (url.isValid() && FMDesktopLink::get().openUrl(url)) return true;
    qCInfo(lcApp) << "no program of the desktop opened an address";
    // A local file is shown as a path with the platform's separators, not as a file: address.
    linkNotOpened(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString(), title);
    return false;
}

void linkNotOpened(const QString& address, const QString& title) {
    tell(title.isEmpty() ? QStringLiteral("无法打开此链接") : title, address);
}

bool openFolder(const QString& folder) {
    if (!folder.isEmpty() && FMDesktopLink::get().openUrl(QUrl::fromLocalFile(folder))) return true;
    qCInfo(lcApp) << "no program of the desktop opened a folder";
    tell(QStringLiteral("无法打开此文件夹"), QDir::toNativeSeparators(folder));
    return false;
}

QMessageBox* fileNotOpened(QWidget* window, const QString& path, const QString& shownName) {
    const QFileInfo file(path);
    const bool here = !path.isEmpty() && file.exists();
    QString info = shownName.isEmpty() ? file.fileName() : shownName;
    auto alert = FMAlert::newAlert();
    if (window) alert->forWindow(window);
    alert->messageText(FMKit::localized(QStringLiteral("无法打开此文件")));
    if (!here) {
        alert->addButton(FMKit::localized(QStringLiteral("确定")));
        // A missing file gets neither a location nor a folder button, since there is nothing to
        // lead to.
        return alert->informativeText(info)->show();
    }
    // Where it is, so the person can open it another way.
    const QString folder = file.absolutePath();
    info += QLatin1Char('\n') +
            FMKit::localized(QStringLiteral("文件位置：%@")).replace(QLatin1String("%@"), QDir::toNativeSeparators(file.absoluteFilePath()));
    return alert->informativeText(info)
        ->addButton(FMKit::localized(QStringLiteral("打开所在文件夹")))
        ->addButton(FMKit::localized(QStringLiteral("取消")))
        ->completionHandler([folder](qint64 code) {
            // The folder is captured by value because the answer comes after this function has
            // returned.
            if (code == FMAlert::kFirstButton) openFolder(folder);
        });
}

} // namespace FMDesktopOpening
