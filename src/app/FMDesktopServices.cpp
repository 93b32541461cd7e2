#include "app/FMDesktopServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>

bool FMDesktopServices::openUrl(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

bool FMDesktopServices::showPlayer(const QString& pathOrUrl, bool) {
    if (QFileInfo(pathOrUrl).isFile()) return openUrl(QUrl::fromLocalFile(pathOrUrl));
    const QUrl url(pathOrUrl);
    return url.scheme() == QLatin1String("https") && openUrl(url);
}

bool FMDesktopServices::showQuickLook(const QString& url) {
    const QUrl u(url);
    return u.scheme() == QLatin1String("https") && openUrl(u);
}

QString FMDesktopServices::pickFile() { return QFileDialog::getOpenFileName(nullptr); }
