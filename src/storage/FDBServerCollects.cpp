// The favourites of table "Collect", kept in step with the server's lists.
#include "storage/FDBServer.h"

#include "storage/FDBDatabase.h"
#include "storage/FDBResultSet.h"
#include "storage/FDBRowPlan.h"
#include "storage/FDBTableName.h"
#include "storage/FMCollectModel.h"
#include "storage/FMStoreChanges.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QSet>

#include <optional>

namespace {

QString collectTable() { return FDBTableName::quoted(QStringLiteral("Collect")); }

// Asked before reading, so that an account without favourites gives an empty list instead of a
// failing statement. A failed query counts as no table.
bool collectTableExists() {
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"), {QStringLiteral("Collect")});
    return rows && !rows->isEmpty();
}

// Gives text values only: a recordId sent as the number 42 comes back empty here, the same as a
// missing one.
QString stringValue(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

} // namespace

// FMCollectModel -----------------------------------------------------------------------

std::shared_ptr<FMCollectModel> FMCollectModel::fromDictionary(const QVariantMap& dict) {
    // Stored rows and server dictionaries both come through here, so the time, link and key rules
    // of updateFromDictionary apply to either.
    auto record = std::make_shared<FMCollectModel>();
    record->updateFromDictionary(dict);
    return record;
}

void FMCollectModel::updateFromDictionary(const QVariantMap& dict) {
    // Works on a copy because emojiList is taken out before the general mapping: it arrives as
    // JSON text from a stored row or as an array of dictionaries, and the field holds only text.
    QVariantMap rest = dict;
    if (rest.contains(QStringLiteral("emojiList"))) {
        const QVariant list = rest.take(QStringLiteral("emojiList"));
        if (list.typeId() == QMetaType::QString) {
            emojiList = list.toString();
        } else if (list.canConvert<QVariantList>() && list.typeId() != QMetaType::QVariantMap) {
            QList<std::shared_ptr<FMCollectModel>> subs;
            for (const QVariant& v : list.toList())
                if (v.typeId() == QMetaType::QVariantMap) subs << fromDictionary(v.toMap());
            setItems(subs);
        }
    }
    setFromJSON(rest);
    // Thirteen-digit times are milliseconds and become seconds: 1700000000000 turns into
    // 1700000000. A value already in seconds lies below 1e12 and stays, so running this again over
    // a stored row does no harm.
    if (createTime >= 1e12 && createTime <= 9999999999999.0) createTime /= 1000.0;
    // Only a dictionary that brings msg as text touches the link fields. If the text is a JSON
    // object, img, url and title are all replaced, and one the object lacks is emptied; otherwise
    // the plain text becomes the title, but only where there is none.
    if (rest.value(QStringLiteral("msg")).typeId() == QMetaType::QString) {
        const QJsonObject link = QJsonDocument::fromJson(msg.toUtf8()).object();
        if (!link.isEmpty()) {
            img = link.value("img").isString() ? link.value("img").toString() : QString();
            url = link.value("url").isString() ? link.value("url").toString() : QString();
            title = link.value("title").isString() ? link.value("title").toString() : QString();
        } else if (title.isEmpty() && !msg.isEmpty()) {
            title = msg;
        }
    }
    // Comes last, since the key and type depend on the ids and sub-items set above.
    normalise();
}

void FMCollectModel::normalise() {
    // The record id wins over the item id. Sub-items are kept without a record id by
    // writeCollectsDetailsList, so they are keyed by their emojiId. Call this again after changing
    // either id or the sub-items.
    collectId = recordId.isEmpty() ? emojiId : recordId;
    if (!items().isEmpty()) type = 100;
}

// Parses the text anew on each call and returns fresh records, so changes to them are lost unless
// the list is handed back through setItems. Text that is not a JSON array gives an empty list, and
// elements that are not objects are skipped.
QList<std::shared_ptr<FMCollectModel>> FMCollectModel::items() const {
    QList<std::shared_ptr<FMCollectModel>> out;
    if (emojiList.isEmpty()) return out;
    for (const QJsonValue& v : QJsonDocument::fromJson(emojiList.toUtf8()).array()) {
        if (!v.isObject()) continue;
        auto sub = std::make_shared<FMCollectModel>();
        sub->setFromJSON(v.toObject().toVariantMap());
        sub->normalise();
        out << sub;
    }
    return out;
}

void FMCollectModel::setItems(const QList<std::shared_ptr<FMCollectModel>>& subs) {
    QJsonArray array;
    for (const auto& s : subs) array.append(QJsonObject::fromVariantMap(s->toDictionary()));
    // No sub-items gives a null string rather than "[]". An update takes that as no value and
    // keeps the old column, so a caller that means to empty a stored list must write "[]" itself.
    emojiList = subs.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QVariantMap FMCollectModel::toDictionary() const {
    QVariantMap m = toJSONObject().toVariantMap();
    // Sub-items travel as an array, never as text inside the text.
    m.remove(QStringLiteral("emojiList"));
    // Each sub-item goes through toDictionary as well, so a nested list also becomes an array.
    const auto subs = items();
    if (!subs.isEmpty()) {
        QVariantList list;
        for (const auto& s : subs) list << s->toDictionary();
        m.insert(QStringLiteral("emojiList"), list);
    }
    return m;
}

// Decides which stored favourites a reply of one category may delete. Category 1 covers types 1
// and 8, category 5 covers 5 and 6, and an unknown category covers none, so it deletes nothing.
// Type 100, given to records with sub-items, falls under category 0 alone.
bool FMCollectModel::isInCategory(quint64 type, quint64 category) {
    switch (category) {
    case 0: return true;
    case 1: return type == 1 || type == 8;
    case 5: return type == 5 || type == 6;
    case 2:
    case 3:
    case 4:
    case 7: return type == category;
    default: return false;
    }
}

// FDBServer --------------------------------------------------------------------------------

QList<std::shared_ptr<FMCollectModel>> FDBServer::readAllCollectsList() {
    QList<std::shared_ptr<FMCollectModel>> out;
    if (!collectTableExists()) return out;
    const auto rows = FDBDatabase::shared()->FDB_executeQuery(
        QStringLiteral("SELECT * FROM %1 ORDER BY createTime DESC").arg(collectTable()));
    if (!rows) return out;
    // Built through fromDictionary, so each record's key is derived again from its ids instead of
    // being taken from the column.
    for (const QVariantMap& row : *rows) out << FMCollectModel::fromDictionary(row);
    return out;
}

std::shared_ptr<FMCollectModel> FDBServer::readCollect(const QString& collectId) {
    if (collectId.isEmpty()) return nullptr;
    // Walks the favourites newest first and tests each one's own key before its sub-items, so the
    // first holder wins. A sub-item found this way is a copy parsed from its parent's text;
    // updateCollect puts a changed one back.
    for (const auto& record : readAllCollectsList()) {
        if (record->collectId == collectId) return record;
        for (const auto& sub : record->items())
            if (sub->collectId == collectId) return sub;
    }
    return nullptr;
}

bool FDBServer::writeCollectsList(const QVariant& list, quint64 category) {
    if (list.typeId() == QMetaType::QVariantMap || !list.canConvert<QVariantList>()) return true;
    const QVariantList items = list.toList();
    if (items.isEmpty()) return true;
    // The destructor announces when the function returns, after the transaction has ended, so
    // listeners read the final state. It runs after a rollback too, but not for the early returns
    // above.
    struct Announce {
        ~Announce() { FMStoreChanges::favouritesChanged(QString(), FMFavouriteUpdate::Reloaded); }
    } announce;
    return FDBDatabase::shared()->FDB_inTransaction([&items, category] {
        // The stored rows, read once with their column values: no row is
        // looked up again before its write, and an update writes only the
        // columns that change.
        QHash<QString, std::shared_ptr<FMCollectModel>> stored;
        // Column values as they were before this sync, under the same keys as the records; the
        // update step compares against them.
        QHash<QString, FDBModel::StoredRow> storedRows;
        QSet<QString> written;
        // A reply of one category says nothing of the others: only that
        // category's stored favourites may go.
        QSet<QString> removal;
        if (collectTableExists()) {
            const FMCollectModel proto;
            // Created at the first row, because the column names come from the cursor.
            std::optional<FDBModel::StoredRowReader> reader;
            const bool read = FDBRows::step(
                QStringLiteral("SELECT * FROM %1").arg(collectTable()), {}, proto,
                [&](const FDBRowPlan& plan, sqlite3_stmt* stmt, const FDBResultSet& cursor) {
                    auto record = std::make_shared<FMCollectModel>();
                    plan.fill(*record, stmt);
                    // Rows without a key are passed over, and of several with the same key the
                    // first one read counts.
                    if (record->collectId.isEmpty() || stored.contains(record->collectId)) return;
                    if (!reader) reader.emplace(proto, cursor.columnNames());
                    storedRows.insert(record->collectId, reader->read(stmt));
                    stored.insert(record->collectId, record);
                    if (FMCollectModel::isInCategory(record->type, category)) removal.insert(record->collectId);
                });
            // Going on after a failed read would treat stored favourites as new ones, so the sync
            // stops before its first write.
            if (!read) return false;
        }
        // The row as stored when this sync has not written it yet; else any update.
        const auto update = [&](const std::shared_ptr<FMCollectModel>& record) {
            // Once a row is written, its values read at the start are out of date. If a reply
            // lists an id twice, changing a title from "a" to "b" and back to "a", a comparison
            // with the old "a" would find nothing to write and leave "b".
            const auto row = written.contains(record->collectId) ? storedRows.constEnd()
                                                                 : storedRows.constFind(record->collectId);
            written.insert(record->collectId);
            if (row != storedRows.constEnd() && record->FDB_isStoredRow(*row)) return record->FDB_updateChanged(*row);
            return record->FDB_updateWithKeys(record->FDB_keysSet());
        };
        for (const QVariant& item : items) {
            // An entry that is not a dictionary is skipped without failing the sync.
            if (item.typeId() != QMetaType::QVariantMap) continue;
            QVariantMap dict = item.toMap();
            const QString recordId = stringValue(dict, "recordId");
            auto record = recordId.isEmpty() ? nullptr : stored.value(recordId);
            bool ok = false;
            if (record) {
                // What only this client knows of a stored favourite survives.
                for (const char* key : {"fileSize", "fileName", "emojiList", "emojiId", "fileLength"})
                    dict.remove(QLatin1String(key));
                // Changes the shared record in place, so a later entry with the same id builds on
                // the merged values.
                record->updateFromDictionary(dict);
                ok = update(record);
            } else {
                // With the item id gone, a new favourite can only be keyed by its record id; an
                // entry without one ends up with no key and is skipped below.
                dict.remove(QStringLiteral("emojiId"));
                record = FMCollectModel::fromDictionary(dict);
                if (record->collectId.isEmpty()) continue; // no key to store it under
                // Catches an id that the text lookup above missed, such as the number 42 for a
                // favourite stored under "42".
                if (stored.contains(record->collectId)) {
                    ok = update(record);
                } else {
                    // The first favourite may find no table yet, so it is made before the insert.
                    ok = record->FDB_createTable() && record->FDB_insertNew();
                    stored.insert(record->collectId, record); // a repeated id updates this row
                    written.insert(record->collectId);
                }
            }
            if (!ok) return false;
            // The key it was stored under (a numeric record id read as text too).
            removal.remove(record->collectId);
        }
        // What is left was stored in this category but not listed. With A (type 1), B (type 8) and
        // C (type 5) stored, a category 1 reply listing only A starts with A and B here and
        // deletes B; C was never a candidate.
        for (const QString& gone : removal) {
            if (!FDBDatabase::shared()->FDB_executeUpdate(
                    QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(collectTable(), FDBTableName::quoted("collectId")), {gone}))
                return false;
        }
        return true;
    });
}

bool FDBServer::writeCollectsDetailsList(const QString& recordId, const QVariant& list) {
    if (list.typeId() == QMetaType::QVariantMap || !list.canConvert<QVariantList>()) return true;
    const QVariantList items = list.toList();
    if (items.isEmpty() || recordId.isEmpty()) return true;
    // Announces the parent's id on return, after the transaction has ended.
    struct Announce {
        QString id;
        ~Announce() { FMStoreChanges::favouritesChanged(id, FMFavouriteUpdate::Changed); }
    } announce{recordId};
    return FDBDatabase::shared()->FDB_inTransaction([&] {
        auto parent = FDBModel::FDB_read<FMCollectModel>(recordId);
        // Nothing to merge into, which counts as success.
        if (!parent) return true;
        QList<std::shared_ptr<FMCollectModel>> working = parent->items();
        QSet<QString> removal;
        // Starts with every stored item id; each one the reply lists is struck off below. With x
        // and y stored and a reply of y and z, x remains and is dropped, y is merged and z added.
        for (const auto& s : working) removal.insert(s->emojiId);
        for (const QVariant& item : items) {
            if (item.typeId() != QMetaType::QVariantMap) continue;
            QVariantMap dict = item.toMap();
            const QString key = stringValue(dict, "emojiId");
            auto found = std::find_if(working.begin(), working.end(), [&key](const auto& s) { return s->emojiId == key; });
            if (found == working.end()) {
                // A record id would take precedence over the item id as the key, so it is removed
                // and the new sub-item is keyed by its emojiId.
                dict.remove(QStringLiteral("emojiList"));
                dict.remove(QStringLiteral("recordId"));
                working << FMCollectModel::fromDictionary(dict);
            } else {
                // The file fields hold what this client knows locally and stay as they are; the
                // record id is left out for the same reason as above.
                for (const char* k : {"fileSize", "fileLength", "fileName", "emojiList", "recordId"}) dict.remove(QLatin1String(k));
                (*found)->updateFromDictionary(dict);
            }
            removal.remove(key);
        }
        working.erase(std::remove_if(working.begin(), working.end(),
                                     [&removal](const auto& s) { return removal.contains(s->emojiId); }),
                      working.end());
        // Newest first.
        std::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) { return a->createTime > b->createTime; });
        // The text keeps the order given, and items() reads it back in that order, so the sort
        // lasts.
        parent->setItems(working);
        // An emptied list is written as such: "no value" would keep the old one.
        if (parent->emojiList.isEmpty()) parent->emojiList = QStringLiteral("[]");
        return parent->FDB_updateWithKeys({QStringLiteral("emojiList")});
    });
}

void FDBServer::updateCollect(const FMCollectModel& collect) {
    // The copy gets its key derived without touching the caller's record, and is what may be
    // placed in a parent's list.
    auto copy = std::make_shared<FMCollectModel>(collect);
    copy->normalise();
    if (copy->collectId.isEmpty()) return;
    FDBDatabase::shared()->FDB_inTransaction([&copy] {
        // A key with a row of its own is written there, and no parent is searched.
        if (copy->FDB_isExist()) return copy->FDB_update();
        // A sub-item goes back into its parent's list; should several parents
        // hold the key, the last one read takes it.
        std::shared_ptr<FMCollectModel> owner;
        QList<std::shared_ptr<FMCollectModel>> ownerItems;
        // The search does not stop at the first match: parents come newest first, so the oldest
        // one holding the key takes the change.
        for (const auto& parent : readAllCollectsList()) {
            auto subs = parent->items();
            for (auto& s : subs) {
                if (s->collectId != copy->collectId) continue;
                s = copy;
                owner = parent;
                ownerItems = subs;
                break;
            }
        }
        // Neither a row nor a sub-item has this key, so nothing is stored and the transaction
        // still succeeds.
        if (!owner) return true;
        owner->setItems(ownerItems);
        return owner->FDB_updateWithKeys({QStringLiteral("emojiList")});
    });
    // Carries the key of the record passed in, even when the write went into its parent's row.
    FMStoreChanges::favouritesChanged(copy->collectId, FMFavouriteUpdate::Changed);
}

bool FDBServer::deleteCollect(const QString& recordId) {
    if (recordId.isEmpty()) return false;
    // Looks for a row only, so the key of a sub-item inside a parent's list does not delete
    // anything. False means either that nothing was stored or that the delete failed; neither is
    // announced.
    auto stored = FDBModel::FDB_read<FMCollectModel>(recordId);
    if (!stored) return false;
    const bool ok = stored->FDB_delete();
    if (ok) FMStoreChanges::favouritesChanged(recordId, FMFavouriteUpdate::Removed);
    return ok;
}
