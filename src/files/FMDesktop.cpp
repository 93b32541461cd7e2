/*
 * Default answers for a desktop that opens nothing: false, an empty path or a null image.
 */
#include "files/FMDesktop.h"

bool FMDesktop::openUrl(const QUrl&) { return false; }
bool FMDesktop::showPlayer(const QString&, bool, FMAccountSession*) { return false; }
// Goes through the virtual showPlayer, so overriding that alone also changes this.
bool FMDesktop::playVideo(const QString& path, std::function<bool()>, FMAccountSession* session) {
    return showPlayer(path, false, session);
}
bool FMDesktop::showQuickLook(const QString&, FMAccountSession*) { return false; }
QString FMDesktop::pickFile() { return QString(); }
QImage FMDesktop::videoFrame(const QString&, double) { return QImage(); }

FMDesktop& FMDesktop::fallback() {
    static FMDesktop quiet;
    return quiet;
}
