#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace quibtest {

// What the standalone servers hold, kept across a restart: one JSON file of
// named parts, read at start and written again whenever a part changed
// (checked a few times a second, since the server may be ended by a signal
// at any time). A write goes to a temporary file that then replaces the old
// one, so a kill in the middle leaves the last whole state.
class TestStateFile : public QObject {
public:
    explicit TestStateFile(QString path, QObject* parent = nullptr);

    using Save = std::function<QJsonValue()>;
    using Restore = std::function<void(const QJsonValue&)>;
    // A part: what it holds now, and how it takes a kept value back.
    void addPart(const QString& name, Save save, Restore restore);

    // Reads the file and restores each part it holds, in the order the parts
    // were added. Answers false with `error` set when the file exists but
    // cannot be read (never overwritten then); a missing file is a first run.
    bool load(QString* error);
    // Whether the last load found a kept state.
    bool restored() const { return m_restored; }
    // Marks kept beside the parts (what was seeded once).
    bool flag(const QString& name) const { return m_flags.value(name).toBool(); }
    void setFlag(const QString& name) { m_flags.insert(name, true); }

    // Writes the state when it differs from what was written last; false
    // when a write failed (tried again at the next check).
    bool saveIfChanged();
    // Checks every `ms` from now on.
    void watch(int ms = 250);
    // Checks once the current event is handled (a message just taken in).
    void saveSoon();

    QString path() const { return m_path; }

private:
    struct Part {
        QString name;
        Save save;
        Restore restore;
    };
    QString m_path;
    QList<Part> m_parts;
    QJsonObject m_flags;
    QByteArray m_written;
    bool m_restored = false;
    bool m_saveQueued = false;
    QTimer m_timer;
};

} // namespace quibtest
