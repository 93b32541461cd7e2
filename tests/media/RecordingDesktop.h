#pragma once

// A desktop that records what it was asked to open, pick or decode.

#include "files/FMDesktop.h"

#include <QImage>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

namespace media_test {

// Records every request; answers as a desktop that can open everything
// (with `opensUrls` false: one with no program for addresses, no browser).
struct RecordingDesktop : FMDesktop {
    QStringList opened;     // "url:<u>", "player:<shared>:<p>", "look:<u>"
    QString picked;         // what the picker answers
    QImage frame;           // the video frame it decodes
    std::atomic<int> frameReads{0};
    bool opensUrls = true;

    bool openUrl(const QUrl& url) override {
        opened << "url:" + url.toString(QUrl::FullyEncoded);
        return opensUrls;
    }
    bool showPlayer(const QString& p, bool shared, FMAccountSession*) override {
        opened << QStringLiteral("player:%1:%2").arg(shared ? "shared" : "new", p);
        return true;
    }
    // The last video played, and its end as the player would tell it.
    std::function<bool()> videoEnded;
    bool playVideo(const QString& p, std::function<bool()> ended, FMAccountSession*) override {
        opened << "video:" + p;
        videoEnded = std::move(ended);
        return true;
    }
    bool showQuickLook(const QString& url, FMAccountSession*) override {
        opened << "look:" + url;
        return true;
    }
    QString pickFile() override { return picked; }
    QImage videoFrame(const QString&, double seconds) override {
        ++frameReads;
        return seconds == 0.8 ? frame : QImage();
    }
};

} // namespace media_test
