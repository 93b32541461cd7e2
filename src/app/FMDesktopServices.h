#pragma once

#include "files/FMDesktop.h"

// The desktop's side of opening files and meeting rooms: the default
// handler of an address (QDesktopServices), the file picker, and the
// player window and the quick look for media.
class FMDesktopServices : public FMDesktop {
public:
    // How long one cover frame may take, reading included.
    static constexpr int kFrameTimeoutMs = 15000;
    bool openUrl(const QUrl& url) override;
    bool showPlayer(const QString& pathOrUrl, bool shared, FMAccountSession* session) override;
    bool playVideo(const QString& path, std::function<bool()> ended, FMAccountSession* session) override;
    bool showQuickLook(const QString& url, FMAccountSession* session) override;
    QString pickFile() override;
    // Decoded by the video module (FFmpeg), on the calling thread; any
    // thread may ask. A file that cannot be read gives a null image.
    QImage videoFrame(const QString& pathOrUrl, double seconds) override;
};
