#pragma once

#include <QByteArray>
#include <QString>

namespace quibtest {

class TestFileServer;

// Profile pictures of the demo: drawn here (no file ships), one look per
// kind, the colours picked by the id so each account has its own face.
namespace TestDemoAvatars {

enum class Kind { Person, Service };

// A square JPEG of `side` pixels.
QByteArray picture(const QString& id, Kind kind, int side = 160);

// Serves the picture of each id at the address the client works out for it.
void serve(TestFileServer& files, const QStringList& people, const QStringList& services);

} // namespace TestDemoAvatars
} // namespace quibtest
