#include "app/FMDesktopServices.h"

#include "files/FMImageLoader.h"
#include "files/FMVideoDevice.h"
#include "foundation/FMModule.h"
#include "ui/media/FMPlayerWindow.h"
#include "ui/kit/FMFileDialogs.h"
#include "ui/media/JJQuickLookWC.h"

#include <QDesktopServices>
#include <QFileInfo>

bool FMDesktopServices::openUrl(const QUrl& url) { return url.isValid() && QDesktopServices::openUrl(url); }

bool FMDesktopServices::showPlayer(const QString& pathOrUrl, bool shared, FMAccountSession* session) {
    // Our own player window: a local file, or an http(s) address.
    const bool local = QFileInfo(pathOrUrl).isFile();
    if (!local && !FMImageLoader::isFetchable(pathOrUrl)) return false;
    // A new one goes when it closes; the shared one stays.
    FMPlayerWindow* window = shared ? FMPlayerWindow::shared() : new FMPlayerWindow;
    // The shared one serves the account that shows it now.
    window->setSession(session);
    window->setUrl(pathOrUrl);
    window->showWindow();
    return true;
}

bool FMDesktopServices::playVideo(const QString& path, std::function<bool()> ended, FMAccountSession* session) {
    if (!QFileInfo(path).isFile()) return false;
    auto* window = new FMPlayerWindow;
    window->setSession(session);
    if (ended)
        window->playEndSubject().subscribe(window, [window, ended](const QVariant&) {
            if (ended()) window->closeWindow();
        });
    window->setUrl(path);
    window->showWindow();
    return true;
}

bool FMDesktopServices::showQuickLook(const QString& url, FMAccountSession* session) {
    // Our own window, fetching through the image loader (http or https only).
    if (!FMImageLoader::isFetchable(url)) return false;
    return JJQuickLookWC::showWindowByData({url}, 0, QRect(100, 100, 100, 200), nullptr, session) != nullptr;
}

QString FMDesktopServices::pickFile() { return FMFileDialogs::openFileName(nullptr); }

QImage FMDesktopServices::videoFrame(const QString& pathOrUrl, double seconds) {
    static const FMVideoDeviceCalls* const calls = FMModule::callTable<FMVideoDeviceCalls>(
        QStringLiteral("quib_video.so"), kFMVideoDeviceCallsGetter, kFMVideoDeviceCallsVersion);
    if (!calls || !calls->frame || pathOrUrl.isEmpty()) return QImage();
    const bool local = QFileInfo(pathOrUrl).isFile();
    // Remote videos only over http(s); nothing else is handed to the decoder.
    if (!local && !FMImageLoader::isFetchable(pathOrUrl)) return QImage();
    QImage image;
    const auto keep = [](void* context, const unsigned char* argb, int w, int h, int stride) {
        *static_cast<QImage*>(context) = QImage(argb, w, h, stride, QImage::Format_ARGB32).copy();
    };
    const QByteArray source = pathOrUrl.toUtf8();
    if (!calls->frame(source.constData(), local, seconds, kFrameTimeoutMs, keep, &image)) return QImage();
    return image;
}
