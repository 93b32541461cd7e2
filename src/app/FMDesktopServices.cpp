#include "app/FMDesktopServices.h"

#include "files/FMImageLoader.h"
#include "files/FMVideoDevice.h"
#include "foundation/FMModule.h"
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

QImage FMDesktopServices::videoFrame(const QString& pathOrUrl, double seconds) {
    static const FMVideoDeviceCalls* const calls = FMModule::callTable<FMVideoDeviceCalls>(
        QStringLiteral("quib_video.so"), kFMVideoDeviceCallsGetter, kFMVideoDeviceCallsVersion);
    if (!calls) return {};
    const bool local = QFileInfo(pathOrUrl).isFile();
    if (!local && !FMImageLoader::isFetchable(pathOrUrl)) return {};
    QImage out;
    calls->frame(pathOrUrl.toUtf8().constData(), local, seconds, 5000,
                 [](void* context, const unsigned char* argb, int w, int h, int stride) {
                     *static_cast<QImage*>(context) = QImage(argb, w, h, stride, QImage::Format_ARGB32).copy();
                 },
                 &out);
    return out;
}

bool FMDesktopServices::showQuickLook(const QString& url) {
    // Our own window, fetching through the image loader (http or https only).
    if (!FMImageLoader::isFetchable(url)) return false;
    return JJQuickLookWC::showWindowByData({url}, 0, QRect(100, 100, 100, 200), nullptr) != nullptr;
}

QString FMDesktopServices::pickFile() { return QFileDialog::getOpenFileName(nullptr); }
