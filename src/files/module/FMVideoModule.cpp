// The player window's view and the cover frames (see files/FMVideoDevice.h):
// Qt Multimedia and its widgets are linked here only.
#include "files/FMVideoDevice.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <memory>

struct FMVideoPlayer {
    std::unique_ptr<QMediaPlayer> player;
    QVideoWidget* widget = nullptr; // owned by whoever embeds it, else deleted here
    void (*ended)(void*) = nullptr;
    void* context = nullptr;
};

namespace {

QUrl urlOf(const char* source, bool isLocalFile) {
    const QString text = QString::fromUtf8(source ? source : "");
    return isLocalFile ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
}

FMVideoPlayer* open(void (*ended)(void*), void* context) {
    auto* p = new FMVideoPlayer;
    p->player = std::make_unique<QMediaPlayer>();
    p->widget = new QVideoWidget;
    p->player->setVideoOutput(p->widget);
    p->ended = ended;
    p->context = context;
    QObject::connect(p->player.get(), &QMediaPlayer::mediaStatusChanged, p->player.get(),
                     [p](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::LoadedMedia) p->player->play();
                         if (status == QMediaPlayer::EndOfMedia && p->ended) p->ended(p->context);
                     });
    return p;
}

void close(FMVideoPlayer* p) {
    if (!p) return;
    p->player->stop();
    p->player->setVideoOutput(static_cast<QObject*>(nullptr));
    if (p->widget && !p->widget->parent()) delete p->widget;
    delete p;
}

void* view(FMVideoPlayer* p) { return p->widget; }

void load(FMVideoPlayer* p, const char* source, bool isLocalFile) { p->player->setSource(urlOf(source, isLocalFile)); }
void play(FMVideoPlayer* p) { p->player->play(); }
void pause(FMVideoPlayer* p) { p->player->pause(); }
void stop(FMVideoPlayer* p) {
    p->player->pause();
    p->player->setSource(QUrl());
}

bool frame(const char* source, bool isLocalFile, double seconds, int timeoutMs,
           void (*deliver)(void*, const unsigned char*, int, int, int), void* context) {
    QEventLoop loop;
    QMediaPlayer player;
    QVideoSink sink;
    QImage found;
    const qint64 target = qint64(seconds * 1000);
    player.setVideoSink(&sink);
    player.setAudioOutput(nullptr);
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, &loop, [&](const QVideoFrame& f) {
        if (!f.isValid() || !found.isNull()) return;
        // The first frame at or after the time asked for (or the last one).
        if (f.startTime() >= 0 && f.startTime() / 1000 + 40 < target) return;
        found = f.toImage().convertToFormat(QImage::Format_ARGB32);
        loop.quit();
    });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia) {
            player.setPosition(target);
            player.play();
        } else if (status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::EndOfMedia) {
            loop.quit();
        }
    });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop, [&] { loop.quit(); });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    player.setSource(urlOf(source, isLocalFile));
    loop.exec();
    player.stop();
    if (found.isNull()) return false;
    deliver(context, found.constBits(), found.width(), found.height(), int(found.bytesPerLine()));
    return true;
}

const FMVideoDeviceCalls kCalls = {kFMVideoDeviceCallsVersion, open, close, view, load, play, pause, stop, frame};

} // namespace

extern "C" __attribute__((visibility("default"))) const FMVideoDeviceCalls* quib_video_calls() { return &kCalls; }
