#include "storage/FMStoredJSON.h"

#include "foundation/FMString.h"
#include "foundation/FMModelMapping.h"
#include "storage/JXMessageObject.h"

#include <QChar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <QByteArray>
#include <QHash>
#include <QVarLengthArray>
#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// Two generations: a hit in the older one moves to the newer, a full newer
// one becomes the older and the oldest answers go. A list read again stays in
// memory while a generation holds it whole (a list longer than that would
// miss on every row of every read): up to 32,768 conversations whose texts
// fit the byte bound. Nothing grows without bound.
constexpr qsizetype kMaxEntries = 32768;            // per generation
constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;   // stored text kept per generation (~1 KB a row)
constexpr qsizetype kMaxRememberedBytes = 64 * 1024; // longer texts are read each time

struct Entry {
    QVariant value;
    std::shared_ptr<const JXMessageObject> message; // filled on first use
};

struct Memory {
    std::mutex lock;
    QHash<QByteArray, Entry> current;
    QHash<QByteArray, Entry> previous;
    qsizetype currentBytes = 0;
    // Counts every change to the tables: an entry pointer taken at one count
    // is good while the count stays.
    quint64 changes = 0;

    // The entry for `key` in the newer generation, moved there if it was in
    // the older one; null when neither has it. Called with the lock held.
    Entry* find(const QByteArray& key) {
        auto it = current.find(key);
        if (it != current.end()) return &it.value();
        auto old = previous.find(key);
        if (old == previous.end()) return nullptr;
        const QByteArray kept = old.key(); // the deep copy made at insert
        Entry moved = std::move(old.value());
        previous.erase(old);
        ++changes;
        return insert(kept, std::move(moved));
    }

    Entry* insert(const QByteArray& key, Entry entry) {
        if (current.size() >= kMaxEntries || currentBytes + key.size() > kMaxBytes) {
            previous = std::move(current);
            current = {};
            currentBytes = 0;
        }
        ++changes;
        currentBytes += key.size();
        return &current.insert(key, std::move(entry)).value();
    }
};

Memory& memory() {
    static Memory m;
    return m;
}

// The entry this thread's last remembered() answered from: the list reads a
// row's last message and then its message record, one lookup of the ~1 KB
// text instead of two.
struct LastAnswer {
    quint64 changes = 0;
    Entry* entry = nullptr;
};
thread_local LastAnswer t_lastAnswer;

void noteAnswer(const Memory& m, Entry* e) { t_lastAnswer = LastAnswer{m.changes, e}; }

const QVariantMap* mapOf(const Entry& e);

// The entry whose value is `map` itself: the last answer when it is, else
// the entry for the text. Called with the lock held.
Entry* entryFor(Memory& m, const QByteArray& key, const QVariantMap& map) {
    Entry* last = t_lastAnswer.changes == m.changes ? t_lastAnswer.entry : nullptr;
    const QVariantMap* lastMap = last ? mapOf(*last) : nullptr;
    if (lastMap && lastMap->isSharedWith(map)) return last;
    return m.find(key);
}

// A key over the caller's bytes, for looking up only (no copy).
QByteArray lookupKey(QByteArrayView stored) {
    return QByteArray::fromRawData(stored.data(), stored.size());
}

const QVariantMap* mapOf(const Entry& e) {
    return e.value.typeId() == QMetaType::QVariantMap ? static_cast<const QVariantMap*>(e.value.constData())
                                                      : nullptr;
}

// True when the text holds no control or format character, told from its
// UTF-16 units; false also when only the full check can tell (surrogates).
bool isPlainText(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u < 0x7F) continue;
        if (u < 0xA0) return false; // C0 controls, DEL and C1 controls
        if (c.isSurrogate()) return false;
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format) return false;
    }
    return true;
}

// --- a message record filled from its map --------------------------------------

// What setFromJSON(map) does for a JXMessageObject, with the map walked once
// alongside the class's JSON names in the map's own order, instead of one
// lookup per property and per stored value: for each property the first of
// its names present, coerced and written in property order, then the record's
// own reading of its stored values.
struct MessageMapPlan {
    struct Name {
        QString key;
        int field;  // index in readFields, or -1 for a stored value
        int rank;   // position among the field's names (or the stored value's index)
    };
    std::vector<Name> names; // sorted by key as QMap sorts
    qsizetype fieldCount = 0;
    qsizetype storedCount = 0;
};

const MessageMapPlan& messageMapPlan() {
    static const MessageMapPlan plan = [] {
        MessageMapPlan p;
        const JXMessageObject proto;
        const auto& fields = FMModelMapping::readFields(proto);
        p.fieldCount = fields.size();
        for (qsizetype f = 0; f < fields.size(); ++f)
            for (qsizetype k = 0; k < fields[f].keys.size(); ++k) p.names.push_back({fields[f].keys[k], int(f), int(k)});
        const QStringList& stored = JXMessageObject::storedValueKeys();
        p.storedCount = stored.size();
        for (qsizetype i = 0; i < stored.size(); ++i) p.names.push_back({stored[i], -1, int(i)});
        std::stable_sort(p.names.begin(), p.names.end(),
                         [](const MessageMapPlan::Name& a, const MessageMapPlan::Name& b) { return a.key < b.key; });
        return p;
    }();
    return plan;
}

// What coerce() answers for the usual pairs of stored and property type,
// written without a QVariant in between; any other pair takes coerce.
void writeField(JXMessageObject& record, const FMModelMapping::ReadField& field, const QVariant& value) {
    const int target = field.writer.type.id();
    const int held = value.typeId();
    if (value.isValid() && !value.isNull()) {
        if (target == QMetaType::QVariant) {
            QVariant copy = value;
            FMModelMapping::write(record, field.writer, &copy);
            return;
        }
        if (held == target && (target == QMetaType::QString || target == QMetaType::LongLong ||
                               target == QMetaType::Double || target == QMetaType::Bool)) {
            FMModelMapping::write(record, field.writer, const_cast<void*>(value.constData()));
            return;
        }
        if (held == QMetaType::LongLong) {
            const qint64 n = value.toLongLong();
            if (target == QMetaType::Bool) {
                bool flag = n != 0;
                FMModelMapping::write(record, field.writer, &flag);
                return;
            }
            if (target == QMetaType::Int && n >= std::numeric_limits<int>::min() &&
                n <= std::numeric_limits<int>::max()) {
                int number = int(n);
                FMModelMapping::write(record, field.writer, &number);
                return;
            }
            if (target == QMetaType::Double) {
                double number = double(n);
                FMModelMapping::write(record, field.writer, &number);
                return;
            }
        }
    }
    QVariant v = FMModel::coerce(value, field.writer.type);
    if (v.isValid()) FMModelMapping::writeCoerced(record, field.writer, v);
}

void fillMessageFromMap(JXMessageObject& record, const QVariantMap& map) {
    const MessageMapPlan& plan = messageMapPlan();
    const auto& fields = FMModelMapping::readFields(record);
    QVarLengthArray<const QVariant*, 96> chosen(plan.fieldCount);
    QVarLengthArray<int, 96> chosenRank(plan.fieldCount);
    QVarLengthArray<const QVariant*, 24> stored(plan.storedCount);
    std::fill(chosen.begin(), chosen.end(), nullptr);
    std::fill(stored.begin(), stored.end(), nullptr);

    auto name = plan.names.cbegin();
    const auto names = plan.names.cend();
    for (auto it = map.cbegin(); it != map.cend() && name != names; ++it) {
        const QString& key = it.key();
        while (name != names && name->key < key) ++name;
        for (auto same = name; same != names && same->key == key; ++same) {
            if (same->field < 0) {
                stored[same->rank] = &it.value();
            } else if (!chosen[same->field] || same->rank < chosenRank[same->field]) {
                chosen[same->field] = &it.value();
                chosenRank[same->field] = same->rank;
            }
        }
    }
    for (qsizetype f = 0; f < plan.fieldCount; ++f)
        if (chosen[f]) writeField(record, fields[f], *chosen[f]);
    record.readStoredValues(stored.constData());
}

} // namespace

QVariant FMStoredJSON::jsonValue(const QString& text) {
    if (text.isEmpty() || !FMString::fm_isJsonString(text)) return {};
    if (!isPlainText(text)) return FMString::fm_JSONValue(text);
    // Nothing to drop: fm_JSONValue's own reading of the text as it is.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return {};
    if (doc.isObject()) return doc.object().toVariantMap();
    if (doc.isArray()) return doc.array().toVariantList();
    return {};
}

QVariant FMStoredJSON::remembered(QByteArrayView stored, const std::function<QVariant()>& read) {
    if (stored.size() > kMaxRememberedBytes) return read();
    Memory& m = memory();
    const QByteArray key = lookupKey(stored);
    {
        std::lock_guard<std::mutex> lock(m.lock);
        if (Entry* e = m.find(key)) {
            noteAnswer(m, e);
            return e->value;
        }
    }
    QVariant value = read();
    std::lock_guard<std::mutex> lock(m.lock);
    Entry* e = m.find(key);
    if (!e) e = m.insert(QByteArray(stored.data(), stored.size()), Entry{value, nullptr});
    noteAnswer(m, e);
    return value;
}

std::shared_ptr<JXMessageObject> FMStoredJSON::lastMessageRecord(QByteArrayView stored, const QVariantMap& map) {
    // The remembered record stands for `map` only while `map` is the very
    // value remembered for the text (shared with it, so never edited since).
    Memory& m = memory();
    const QByteArray key = lookupKey(stored);
    bool remember = false;
    if (!map.isEmpty() && stored.size() <= kMaxRememberedBytes) {
        std::lock_guard<std::mutex> lock(m.lock);
        if (const Entry* e = entryFor(m, key, map)) {
            const QVariantMap* known = mapOf(*e);
            if (known && known->isSharedWith(map)) {
                if (e->message) return std::make_shared<JXMessageObject>(*e->message);
                remember = true;
            }
        }
    }
    auto record = std::make_shared<JXMessageObject>();
    fillMessageFromMap(*record, map);
    if (remember) {
        auto kept = std::make_shared<const JXMessageObject>(*record);
        std::lock_guard<std::mutex> lock(m.lock);
        if (Entry* e = entryFor(m, key, map)) {
            const QVariantMap* known = mapOf(*e);
            if (known && known->isSharedWith(map)) e->message = std::move(kept);
        }
    }
    return record;
}

void FMStoredJSON::clear() {
    Memory& m = memory();
    std::lock_guard<std::mutex> lock(m.lock);
    m.current.clear();
    m.previous.clear();
    m.currentBytes = 0;
    ++m.changes;
}

qsizetype FMStoredJSON::size() {
    Memory& m = memory();
    std::lock_guard<std::mutex> lock(m.lock);
    return m.current.size() + m.previous.size();
}
