#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class FMAccountSession;

// What every file-showing screen shares: size and voice-length texts, the
// icon of an extension, video covers, opening a file or a file URL, and
// picking a file to send. Main thread, apart from the cover extraction.
namespace FMFileHelpers {

// Extension groups, compared with the lower-cased extension.
const QStringList& imageExtensions();
const QStringList& videoExtensions();
const QStringList& audioExtensions();
// Received files opened with the desktop's default application: documents,
// archives and the media groups. Anything else (programs, scripts, desktop
// entries, unknown kinds) is never handed to the desktop.
const QStringList& openableExtensions();

// "%.02fB", "KB", "MB", "G", "T" by powers of 1024; nil (nullopt) from 1024^5.
std::optional<QString> getSizeStringWithSize(double size);
// 59" under a minute, else 1'5" (whole seconds, fractions dropped).
QString getVoiceTimeWithLength(double seconds);
// Image resource name for an extension ("icon_file_other" for none).
QString getExtIconWithExt(const QString& ext);

// Opens a local file when one exists at `path`, else the remote URL. A
// media window opened serves `session` (FMDesktop).
bool openFile(const QString& path, const QString& fileURL, FMAccountSession* session = nullptr);
// Local file: images and documents with the default application, audio and
// video in the shared player window. Refused (false) when missing, of a kind
// not openable, or when its content is a program, script or desktop entry.
bool openFileWithPath(const QString& path, FMAccountSession* session = nullptr);
// Remote file: images in the image viewer, videos in a new player window;
// anything else is not opened.
bool openFileWithURL(const QString& url, FMAccountSession* session = nullptr);

// Largest file that can be sent: 200 MiB.
inline constexpr qint64 kMaxUploadSize = 209715200;
// Lets the user pick a file to send: the callback gets its path, or an
// empty text (after a transient text) when it is too large or unreadable;
// it is not called when the picker is cancelled. The size is checked before
// the file is read. A path handed out here may be uploaded (see
// isUploadSource).
void selectFileToUpload(const std::function<void(const QString& path)>& callback);

// Local files the user chose to send (picked, recorded, pasted): only these
// may become the source of an upload.
void allowUploadSource(const QString& path);
bool isUploadSource(const QString& path);
void clearUploadSources();

// Video covers: `completion(found, image, placeholder)`. A cached cover
// answers at once; otherwise the placeholder first (found, null image,
// placeholder true) and then the frame at 0.8 s (or not found), on the main
// queue. Local videos are keyed by path, size and modification time, remote
// ones by the MD5 of their URL; covers stay in memory and as JPEG files in
// the file cache; without `keepOnDisk` a new cover stays in memory only.
using CoverCompletion = std::function<void(bool found, const QImage& image, bool placeholder)>;
void getVideoCoverWithURL(const QString& url, CoverCompletion completion, bool keepOnDisk = true);
// The cover key of a video ("" when there is no such local file).
QString videoCoverKey(const QString& url);
// Forgets the cover of a video, in memory and on disk.
void forgetVideoCover(const QString& url);
// Forgets the covers held in memory (tests; a new account).
void clearVideoCoverMemory();

} // namespace FMFileHelpers
