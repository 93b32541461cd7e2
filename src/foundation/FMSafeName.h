#pragma once

#include <QString>

// One plain path component made of a text someone else wrote (a file name
// from a message, a URL or a server reply): what could climb out of a folder,
// hide a separator or mislead a reader is refused or replaced.
namespace FMSafeName {

// True for a name that is one plain path component: not empty, not "." or
// "..", no separator or look-alike of one (U+2215, U+2044, U+FF0F, U+FF3C,
// U+29F8, U+29F9), no control or bidirectional formatting character (NUL,
// line breaks, U+202E and friends), at most 255 UTF-8 bytes.
bool isSafeFileName(const QString& name);

// A name made safe to be one path component: separators and their
// look-alikes, control and formatting characters become "_", leading dots go,
// at most 255 UTF-8 bytes; `fallback` (when safe) for what is left empty.
QString sanitizedFileName(const QString& name, const QString& fallback);

// The last component of a path or of a name that may be one: what follows
// the last "/" or "\\" ("/a/b/c.pdf" -> "c.pdf"), as it is.
QString lastComponentOfPath(const QString& pathOrName);
// The same made safe as above; empty when nothing usable is left ("..",
// "/", a name of control characters).
QString lastSafeComponent(const QString& pathOrName);

} // namespace FMSafeName
