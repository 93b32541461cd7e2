/*
 * Turns sizes, durations and extensions into texts and icon names, decides which files are opened
 * and how, records which paths may be uploaded, and supplies video covers. Opening tries the local
 * path before the URL, and both roads end at FMDesktopLink. A cover is sought in memory, then on
 * disk, then extracted in the background, under one key from videoCoverKey throughout. The upload
 * set and the cover map are process-wide, each with its own mutex, which must be held while the
 * accessor's reference is used.
 */
#include "files/FMFileHelpers.h"

#include "files/FMDesktop.h"
#include "files/FMFileNames.h"
#include "foundation/FMDispatch.h"
#include "foundation/FMFileManager.h"
#include "foundation/FMLog.h"
#include "foundation/FMReports.h"
#include "http/FMHTTPTransport.h"
#include "security/MD5Util.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include <cmath>
#include <mutex>

namespace FMFileHelpers {

namespace {

// The folder part is cut off first, so a dot in a folder name does not count: "/a.b/readme" gives
// an empty text, "/a/x.tar.GZ" gives "gz".
QString lowerExtension(const QString& pathOrName) {
    const QString name = pathOrName.section(QLatin1Char('/'), -1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The extension of a URL's path, not of its query or fragment.
QString urlExtension(const QString& url) { return lowerExtension(QUrl(url).path()); }

// Content kinds never handed to the desktop, whatever the file's name says:
// the default handler of these runs them.
bool isRunnableContent(const QString& path) {
    static const QStringList runnable{
        "application/x-executable",  "application/x-sharedlib",      "application/x-desktop",
        "application/x-shellscript", "application/x-ms-dos-executable", "application/x-msdownload",
        "application/x-perl",        "text/x-python",                 "application/x-python-code",
        "application/vnd.microsoft.portable-executable", "application/x-elf"};
    // MatchContent ignores the name, so a script called "a.pdf" is judged by its bytes. The
    // inherits test below also catches types derived from a listed one.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    for (const QString& name : runnable)
        if (type.inherits(name)) return true;
    return false;
}

std::mutex& uploadMutex() {
    static std::mutex m;
    return m;
}
QSet<QString>& uploadSources() {
    static QSet<QString> set;
    return set;
}
// canonicalFilePath resolves links, so a file reached through a link and directly has one entry.
// It is empty for a missing file, hence the fallback to the cleaned absolute path.
QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : c;
}

// Covers are looked up by the caller's thread and inserted by the background extraction, so every
// access to the map takes this lock.
std::mutex& coverMutex() {
    static std::mutex m;
    return m;
}
QHash<QString, QImage>& coverMemory() {
    static QHash<QString, QImage> covers;
    return covers;
}
// Returns a copy made under the lock; a reference into the hash could be invalidated by a later
// insert. QImage shares its pixels, so the copy is cheap.
std::optional<QImage> memoryCover(const QString& key) {
    std::lock_guard lock(coverMutex());
    auto it = coverMemory().constFind(key);
    if (it == coverMemory().constEnd()) return std::nullopt;
    return *it;
}
void keepCover(const QString& key, const QImage& image) {
    std::lock_guard lock(coverMutex());
    coverMemory().insert(key, image);
}
QString coverDiskPath(const QString& key) {
    return QDir(FMFileManager::sharedManager()->fileCachePath()).filePath(key + QStringLiteral(".jpg"));
}

} // namespace

const QStringList& imageExtensions() {
    static const QStringList l{"jpg", "png", "jpeg", "bmp", "gif"};
    return l;
}
const QStringList& videoExtensions() {
    static const QStringList l{"wmv", "avi", "mkv", "rmvb", "rm", "xvid", "mp4", "3gp", "mpg", "mov", "mpv"};
    return l;
}
const QStringList& audioExtensions() {
    static const QStringList l{"amr", "mp3", "wav", "wma", "acc", "ogg", "ape", "flac", "flv"};
    return l;
}
const QStringList& openableExtensions() {
    // Built once from the three media groups, so an extension added to one of those becomes
    // openable too.
    static const QStringList l = [] {
        QStringList out = imageExtensions() + videoExtensions() + audioExtensions();
        out << "pdf" << "doc" << "docx" << "xls" << "xlsx" << "ppt" << "pptx" << "txt" << "rtf" << "csv"
            << "odt" << "ods" << "odp" << "zip" << "rar" << "7z";
        return out;
    }();
    return l;
}

// The first power of 1024 above the size picks the unit: 1536 is below 1024², so it gives 1536 /
// 1024 = "1.50KB". Rounding comes after that choice, so 1048575 shows as "1024.00KB".
std::optional<QString> getSizeStringWithSize(double size) {
    if (!(size > 0)) size = 0; // negative (and NaN) count as 0
    const double k = 1024.0;
    if (size < k) return QString::asprintf("%.02fB", size);
    if (size < k * k) return QString::asprintf("%.02fKB", size / k);
    if (size < k * k * k) return QString::asprintf("%.02fMB", size / (k * k));
    if (size < k * k * k * k) return QString::asprintf("%.02fG", size / (k * k * k));
    if (size < k * k * k * k * k) return QString::asprintf("%.02fT", size / (k * k * k * k));
    return std::nullopt;
}

QString getVoiceTimeWithLength(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    // The cap keeps the cast within qint64, as converting an out-of-range double is undefined.
    // 65.9 becomes 65, shown as 1'5".
    const qint64 n = static_cast<qint64>(std::floor(std::min(seconds, 9.0e15)));
    if (n <= 59) return QString::number(n) + QLatin1Char('"');
    return QString::number(n / 60) + QLatin1Char('\'') + QString::number(n % 60) + QLatin1Char('"');
}

// Expects the extension without its dot; ".pdf" would match no group and get the icon for other
// files.
QString getExtIconWithExt(const QString& extArg) {
    const QString ext = extArg.toLower();
    if (ext.isEmpty()) return QStringLiteral("icon_file_other");
    if (imageExtensions().contains(ext)) return QStringLiteral("icon_file_image");
    if (videoExtensions().contains(ext)) return QStringLiteral("icon_file_video");
    if (audioExtensions().contains(ext)) return QStringLiteral("icon_file_mp3");
    if (ext == "zip" || ext == "rar" || ext == "7z") return QStringLiteral("icon_file_zip");
    if (ext == "pdf") return QStringLiteral("icon_file_pdf");
    if (ext == "doc" || ext == "docx") return QStringLiteral("icon_file_word");
    if (ext == "xls" || ext == "xlsx") return QStringLiteral("icon_file_excel");
    if (ext == "ppt" || ext == "pptx") return QStringLiteral("icon_file_ppt");
    return QStringLiteral("icon_file_other");
}

// Once something exists at the path, its result is final: a folder or a refused file returns false
// without trying the URL.
bool openFile(const QString& path, const QString& fileURL, FMAccountSession* session) {
    if (!path.isEmpty() && QFileInfo::exists(path)) return openFileWithPath(path, session);
    return openFileWithURL(fileURL, session);
}

bool openFileWithPath(const QString& path, FMAccountSession* session) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) return false;
    const QString ext = lowerExtension(path);
    // The extension is tested first, so the content is read only for names that are already
    // allowed.
    if (!openableExtensions().contains(ext) || isRunnableContent(path)) {
        qCWarning(lcFiles) << "a file of a kind that could run was not opened";
        return false;
    }
    FMDesktop& desktop = FMDesktopLink::get();
    if (audioExtensions().contains(ext) || videoExtensions().contains(ext)) return desktop.showPlayer(path, true, session);
    return desktop.openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

bool openFileWithURL(const QString& url, FMAccountSession* session) {
    // The parsed scheme, not the text's start: "httpx:" is no web address.
    if (!FMHTTPTransport::isWebAddress(url)) return false;
    const QString ext = urlExtension(url);
    if (imageExtensions().contains(ext)) return FMDesktopLink::get().showQuickLook(url, session);
    if (videoExtensions().contains(ext)) return FMDesktopLink::get().showPlayer(url, false, session);
    return false;
}

void selectFileToUpload(const std::function<void(const QString& path)>& callback) {
    const QString path = FMDesktopLink::get().pickFile();
    if (path.isEmpty()) return;
    auto answer = [&](const QString& p) {
        if (callback) callback(p);
    };
    const QFileInfo info(path);
    // The size first: a file far above the limit is refused without reading it.
    if (info.isFile() && info.size() > kMaxUploadSize) {
        FMReports::send(FMReport::Kind::FileTooLarge, info.fileName());
        answer(QString());
        return;
    }
    // Hashing serves as the test that the file can be read to its end; the digest itself is
    // dropped. Folders also end up here, since the size test applies to files only.
    if (!info.isFile() || FMFileNames::fileMD5(path).isEmpty()) {
        FMReports::send(FMReport::Kind::FileTypeUnsupported);
        answer(QString());
        return;
    }
    // Must come before the answer: the callback may start the upload at once, and isUploadSource
    // has to know the path by then.
    allowUploadSource(path);
    answer(path);
}

void allowUploadSource(const QString& path) {
    if (path.isEmpty()) return;
    std::lock_guard lock(uploadMutex());
    uploadSources().insert(canonical(path));
}

bool isUploadSource(const QString& path) {
    if (path.isEmpty()) return false;
    std::lock_guard lock(uploadMutex());
    return uploadSources().contains(canonical(path));
}

void clearUploadSources() {
    std::lock_guard lock(uploadMutex());
    uploadSources().clear();
}

QString videoCoverKey(const QString& url) {
    if (url.isEmpty()) return QString();
    if (url.startsWith(QLatin1String("http"))) return MD5Util::getMD5StringWithString(url);
    const QFileInfo info(url);
    if (!info.isFile()) return QString();
    // Size and time are part of the key, so a changed file gets a new cover instead of its old
    // one. The newlines keep the fields from running into each other.
    const QString stamp = info.absoluteFilePath() + QLatin1Char('\n') + QString::number(info.size()) +
                          QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch());
    return MD5Util::getMD5StringWithString(stamp);
}

void clearVideoCoverMemory() {
    std::lock_guard lock(coverMutex());
    coverMemory().clear();
}

// Call this while a local video is still in place and unchanged: its key is derived from the
// file's size and time, so once the file is gone the key is empty and nothing is removed.
void forgetVideoCover(const QString& urlArg) {
    QString url = urlArg;
    if (url.startsWith(QLatin1String("file:"))) url = QUrl(url).toLocalFile();
    const QString key = videoCoverKey(url);
    if (key.isEmpty()) return;
    {
        // The lock covers the map only and is released before the slower file removal.
        std::lock_guard lock(coverMutex());
        coverMemory().remove(key);
    }
    QFile::remove(coverDiskPath(key));
}

void getVideoCoverWithURL(const QString& urlArg, CoverCompletion completion, bool keepOnDisk) {
    if (!completion) return;
    QString url = urlArg;
    // videoCoverKey takes local videos as plain paths, so a file URL is converted before the key
    // is made.
    if (url.startsWith(QLatin1String("file:"))) url = QUrl(url).toLocalFile();
    const QString key = videoCoverKey(url);
    if (key.isEmpty()) {
        completion(false, QImage(), false);
        return;
    }
    if (auto cover = memoryCover(key)) {
        completion(true, *cover, false);
        return;
    }
    const QString disk = coverDiskPath(key);
    if (QFileInfo::exists(disk)) {
        // A cached file that does not decode is passed over, and the extraction below can replace
        // it.
        QImage image(disk);
        if (!image.isNull()) {
            keepCover(key, image);
            completion(true, image, false);
            return;
        }
    }
    // The background task uses this raw pointer, so the desktop object must outlive any extraction
    // still running.
    FMDesktop* desktop = &FMDesktopLink::get();
    FMDispatch::background([desktop, url, key, disk, completion, keepOnDisk] {
        FMDispatch::mainAsync([completion] { completion(true, QImage(), true); });
        const QImage frame = desktop->videoFrame(url, 0.8);
        if (frame.isNull()) {
            FMDispatch::mainAsync([completion] { completion(false, QImage(), false); });
            return;
        }
        // Stored before the frame is delivered, so a new request made from inside the completion
        // is answered from memory.
        keepCover(key, frame);
        FMDispatch::mainAsync([completion, frame] { completion(true, frame, false); });
        if (!keepOnDisk) return;
        // Written atomically: a reader never finds half a cover.
        QSaveFile out(disk);
        // commit comes last and only after a full encode; if an earlier step fails, QSaveFile
        // discards its temporary file and the target stays as it was.
        const bool saved = out.open(QIODevice::WriteOnly) && frame.save(&out, "JPG", 85) && out.commit();
        // The cover was delivered: a copy that could not be kept on disk is
        // made again next time, never a second, contrary outcome.
        if (!saved) qCWarning(lcFiles) << "a video cover could not be kept on disk";
    });
}

} // namespace FMFileHelpers
