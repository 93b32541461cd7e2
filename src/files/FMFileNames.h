#pragma once

#include "foundation/FMSafeName.h"

#include <QString>

// Names and paths of files the transfers keep in the shared file cache.
// A name taken from a message or a URL is only ever used as one path
// component directly inside the cache folder: anything that could climb out
// of it, hide a separator or mislead a reader is refused.
namespace FMFileNames {

// The rules of one plain component and the last component of a path
// (foundation/FMSafeName.h).
using FMSafeName::isSafeFileName;
using FMSafeName::lastComponentOfPath;
using FMSafeName::sanitizedFileName;

// The last path component of a URL's path, percent-decoded; empty when the
// URL has none. "http://h/a/b%20c.pdf?x=1" -> "b c.pdf".
QString lastComponentOfURL(const QString& url);

// `name` directly inside `folder`, or empty when the name is not safe or the
// folder is empty.
QString pathInFolder(const QString& folder, const QString& name);
// True when `path` lies inside `folder` (after cleaning both).
bool isInsideFolder(const QString& path, const QString& folder);

// Candidate names of a file in the cache: "invoice.pdf", "invoice(1).pdf",
// "invoice(2).pdf", ... A trailing "(n)" of the given name is dropped first,
// so numbering starts again at 1.
struct Candidates {
    QString base;   // name without extension and without a trailing "(n)"
    QString suffix; // "." + extension, or empty
    explicit Candidates(const QString& fileName);
    QString at(int n) const; // n = 0 is the plain name
};

// MD5 of a file's content as 32 lower-case hexadecimal characters; empty when
// nothing can be read at the path.
QString fileMD5(const QString& path);
// Size in bytes; 0 when missing or unreadable.
qint64 fileSize(const QString& path);
bool fileExists(const QString& path); // a file, not a folder
// Anything is at the path: a file, a folder or a link (one that leads
// nowhere too). A new file is never made at such a name.
bool nameTaken(const QString& path);
// Writes `bytes` as a fresh file beside `path` and renames it into place: a
// link at the path is replaced, never followed. False when nothing was written.
bool writeReplacing(const QString& path, const QByteArray& bytes);

// A base name (without extension) of exactly 32 characters, taken as an MD5.
QString md5FromName(const QString& name);

} // namespace FMFileNames
