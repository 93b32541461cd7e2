#pragma once

#include "foundation/FMWiring.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>

class FMAccountSession;

// What file and call handling needs of the desktop: opening an address or a
// file with its default application, the player and image windows, the file
// picker, and decoding a video frame for a cover. The application installs
// the desktop's implementation; tests install one that records. The
// fallback opens and shows nothing and picks no file.
class FMDesktop {
public:
    virtual ~FMDesktop() = default;

    // Hands `url` to the desktop's default handler (a browser for https, the
    // default application for a file URL); false when nothing was opened.
    virtual bool openUrl(const QUrl& url);
    // The media windows below serve `session`, the account of the screen
    // that opens them: they close when it ends (none: they serve no account).
    // Plays a local file or a remote video; `shared` uses the one shared
    // player window rather than a new one.
    virtual bool showPlayer(const QString& pathOrUrl, bool shared, FMAccountSession* session);
    // Plays a local video in a new player window. When it has played to its
    // end, `ended` runs on the main thread; its answer true closes the window.
    // The fallback shows the player without telling its end.
    virtual bool playVideo(const QString& path, std::function<bool()> ended, FMAccountSession* session);
    // Shows a remote image in the image viewer.
    virtual bool showQuickLook(const QString& url, FMAccountSession* session);
    // A file the user picked, or empty when the picker was cancelled.
    virtual QString pickFile();
    // The frame of a video at `seconds` (local path or remote URL); a null
    // image when there is none. Called off the main thread.
    virtual QImage videoFrame(const QString& pathOrUrl, double seconds);

    static FMDesktop& fallback();
};

using FMDesktopLink = FMWired<FMDesktop>;
