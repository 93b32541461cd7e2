#include "app/FMDesktopServices.h"

#include "files/FMImageLoader.h"
#include "ui/media/FMPlayerWindow.h"
#include "ui/media/JJQuickLookWC.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>

bool FMDesktopServices::openUrl(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

bool FMDesktopServices::showPlayer(const QString& pathOrUrl, bool shared) {
    // Our own player window: a local file, or an http(s) address.
    const bool local = QFileInfo(pathOrUrl).isFile();
    if (!local && !FMImageLoader::isFetchable(pathOrUrl)) return false;
    FMPlayerWindow* window = shared ? FMPlayerWindow::shared() : new FMPlayerWindow;
    if (!shared) window->setAttribute(Qt::WA_DeleteOnClose);
    window->setUrl(pathOrUrl);
    window->showWindow();
    return true;
}


bool FMDesktopServices::showQuickLook(const QString& url) {
    // Our own window, fetching through the image loader (http or https only).
    if (!FMImageLoader::isFetchable(url)) return false;
    return JJQuickLookWC::showWindowByData({url}, 0, QRect(100, 100, 100, 200), nullptr) != nullptr;
}

QString FMDesktopServices::pickFile() { return QFileDialog::getOpenFileName(nullptr); }
