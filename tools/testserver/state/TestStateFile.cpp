/*
 * Keeps registered parts in one JSON file: load() hands each part its stored value, and
 * saveIfChanged() collects them all again and writes only if the serialized bytes differ from the
 * last write. The watch() timer and saveSoon() both end in saveIfChanged(). Parts must be added
 * before load(), which restores only those registered by then.
 */
#include "state/TestStateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <utility>

namespace quibtest {

namespace {
constexpr int kFormat = 1;
}

TestStateFile::TestStateFile(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {
    connect(&m_timer, &QTimer::timeout, this, [this] { saveIfChanged(); });
}

void TestStateFile::addPart(const QString& name, Save save, Restore restore) {
    m_parts.append({name, std::move(save), std::move(restore)});
}

bool TestStateFile::load(QString* error) {
    m_restored = false;
    QFile file(m_path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    // toInt() gives 0 for a missing or non-numeric format, so such a file is refused too, as is an
    // empty one.
    if (!doc.isObject() || doc.object().value("format").toInt() != kFormat) {
        if (error)
            *error = QStringLiteral("%1 is not a state this server wrote (%2)")
                         .arg(m_path, parseError.error ? parseError.errorString() : QStringLiteral("unknown format"));
        return false;
    }
    const QJsonObject root = doc.object();
    m_flags = root.value("seeded").toObject();
    const QJsonObject parts = root.value("parts").toObject();
    for (const Part& part : m_parts)
        if (parts.contains(part.name)) part.restore(parts.value(part.name));
    m_restored = true;
    return true;
}

bool TestStateFile::saveIfChanged() {
    QJsonObject parts;
    for (const Part& part : m_parts) parts.insert(part.name, part.save());
    const QByteArray now =
        QJsonDocument(QJsonObject{{"format", kFormat}, {"seeded", m_flags}, {"parts", parts}}).toJson(QJsonDocument::Compact);
    // m_written is empty until the first commit and load() doesn't fill it, so the first check
    // goes on to write.
    if (now == m_written) return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // QSaveFile writes beside the file and renames it over the old one on commit.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // It holds passwords' digests and session keys: the owner's alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A failed write needs no check here: commit() then returns false and leaves the old file in
    // place.
    file.write(now);
    if (!file.commit()) return false;
    // Set only after the commit, so the next check retries a failed save.
    m_written = now;
    return true;
}

void TestStateFile::watch(int ms) {
    m_timer.start(ms);
}

void TestStateFile::saveSoon() {
    if (m_saveQueued) return;
    m_saveQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before saving, so a call made while the parts are being collected queues another
        // check.
        m_saveQueued = false;
        saveIfChanged();
    });
}

} // namespace quibtest
