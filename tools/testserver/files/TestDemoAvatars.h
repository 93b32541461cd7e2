#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace quibtest {

// Profile pictures of the demo: drawn here (no file ships), one look per
// kind, the colours picked by the id so each account has its own face.
namespace TestDemoAvatars {

enum class Kind { Person, Service };

// A square JPEG of `side` pixels.
QByteArray picture(const QString& id, Kind kind, int side = 160);

// Hands `put` the picture of each id with the paths (large and small) the
// client works out under its avatar base.
using Put = std::function<void(const QString& path, const QByteArray& bytes)>;
void serve(const Put& put, const QStringList& people, const QStringList& services);

} // namespace TestDemoAvatars
} // namespace quibtest
