/*
 * Turns comma-separated member lists into rows for a page of friend tags, and into a working copy
 * of one friend's tags. For the page, setTags() keeps the tag list and rebuild() combines it with
 * the fold map and the stored users' names, so a click changes only the fold map before the rows
 * are made anew. For one friend, the clicks are kept as moves by groupId and laid over copies of
 * the tags, so a newly arrived list can be taken in without losing them. Both sides read the lists
 * through idsOf().
 */
#include "presentation/FMFriendTags.h"
#include "storage/FDBTableName.h"

#include "storage/FMFriendTagModel.h"
#include "storage/FMUserModel.h"

namespace {

// Skipping empty parts makes "" a list of no ids; a plain split would give one empty id, and an
// empty tag would be titled with a count of 1.
QStringList idsOf(const QString& userIdList) { return userIdList.split(QLatin1Char(','), Qt::SkipEmptyParts); }

} // namespace

namespace FMFriendTagRules {

QString title(const FMFriendTagModel& tag) {
    return QStringLiteral("%1(%2)").arg(tag.groupName).arg(idsOf(tag.userIdList).size());
}

// Empty entries go as well, since the list is split and joined again: "12,,45" without "12"
// becomes "45".
QString withoutMember(const QString& userIdList, const QString& userId) {
    QStringList ids = idsOf(userIdList);
    ids.removeAll(userId);
    return ids.join(QLatin1Char(','));
}

bool hasMember(const QString& userIdList, const QString& userId) {
    return !userId.isEmpty() && idsOf(userIdList).contains(userId);
}

} // namespace FMFriendTagRules

// --- page ------------------------------------------------------------------------------------

FMFriendTagsModel::FMFriendTagsModel(QObject* parent)
    : FMRowListModel<FMTagPageRow>(
          QStringLiteral("FMFriendTagHeaderCell"),
          [](const FMTagPageRow& r) { return r.isTag ? QStringLiteral("tag:") + r.groupId
                                                     : QStringLiteral("member:") + r.groupId + QLatin1Char('/') + r.member.userId; },
          [](const FMTagPageRow& r) { return r.isTag ? r.title : r.member.name; }, parent) {
    setKindOf([](const FMTagPageRow& r) {
        return r.isTag ? QStringLiteral("FMFriendTagHeaderCell") : QStringLiteral("FMFriendTagCell");
    });
}

void FMFriendTagsModel::setTags(const QList<std::shared_ptr<FMFriendTagModel>>& tags) {
    // Fold states carry over by groupId; tags not seen before start folded.
    m_tags.clear();
    // Nulls are dropped here because tagOf() and rebuild() dereference the entries without a
    // check.
    for (const auto& tag : tags)
        if (tag) m_tags << tag;
    rebuild();
}

std::shared_ptr<FMFriendTagModel> FMFriendTagsModel::tagOf(const QString& groupId) const {
    for (const auto& tag : m_tags)
        if (tag->groupId == groupId) return tag;
    return nullptr;
}

bool FMFriendTagsModel::toggleRow(int row) {
    if (row < 0 || row >= rowCount()) return false;
    const FMTagPageRow value = valueAt(row);
    if (!value.isTag) return false;
    // Stores the opposite of what the row shows: a tag not clicked before shows folded, so false
    // is stored and it opens. A tag with an empty groupId stays open whatever is stored, because
    // rebuild() does not look it up.
    m_folded.insert(value.groupId, !value.folded);
    rebuild();
    return true;
}

// Only the rows go. The next rebuild() compares with the empty list and so fills them again with
// the same tags and folds.
void FMFriendTagsModel::clearRows() { setRows({}); }

namespace {

// The display names of the stored users among `ids`, read in a few batched
// queries rather than one per member.
QHash<QString, QString> storedNames(const QStringList& ids) {
    QHash<QString, QString> names;
    FMUserModel proto;
    const QString table = proto.FDB_tableName();
    constexpr qsizetype kBatch = 500; // well under SQLite's bound-variable limit
    // 1200 ids make three queries, of 500, 500 and 200; no ids make none.
    for (qsizetype from = 0; from < ids.size(); from += kBatch) {
        const QStringList part = ids.mid(from, kBatch);
        QVariantList values;
        for (const QString& id : part) values << id;
        // One mark per id of this batch, so the ids are bound as values and only the quoted table
        // name becomes part of the SQL text.
        QStringList marks(part.size(), QStringLiteral("?"));
        const auto rows = proto.FDB_executeQuery(
            QStringLiteral("SELECT * FROM %1 WHERE userId IN (%2)").arg(FDBTableName::quoted(table), marks.join(QLatin1Char(','))), values);
        // A failed batch leaves its ids out of the result, so those members get no row this time;
        // the other batches still count.
        if (!rows) continue;
        for (const QVariantMap& row : *rows) {
            FMUserModel user;
            user.FDB_setFromRow(row);
            names.insert(user.userId, user.showNickName());
        }
    }
    return names;
}

} // namespace

void FMFriendTagsModel::rebuild() {
    QStringList shownIds;
    // Names are read only for open tags. This test has to agree with row.folded below, or an open
    // tag would find no names and show no members.
    for (const auto& tag : m_tags)
        if (tag->groupId.isEmpty() || !m_folded.value(tag->groupId, true)) shownIds << idsOf(tag->userIdList);
    // A friend in two open tags is looked up once but still gets a row under each.
    shownIds.removeDuplicates();
    const QHash<QString, QString> names = storedNames(shownIds);
    QList<FMTagPageRow> out;
    for (const auto& tag : m_tags) {
        FMTagPageRow row;
        row.groupId = tag->groupId;
        row.title = FMFriendTagRules::title(*tag);
        row.folded = tag->groupId.isEmpty() ? false : m_folded.value(tag->groupId, true);
        out << row;
        if (row.folded) continue;
        for (const QString& id : idsOf(tag->userIdList)) {
            const auto name = names.constFind(id);
            if (name == names.constEnd()) continue; // counted in the title, but no row
            FMTagPageRow member;
            member.isTag = false;
            member.groupId = tag->groupId;
            member.member.userId = id;
            member.member.name = name.value();
            out << member;
        }
    }
    // Equal rows are left alone, so a tag list that changes nothing shown does not replace them.
    if (out != rows()) setRows(out);
}

// --- tags of one friend ------------------------------------------------------------------

void FMFriendTagsOfFriend::setTags(const QList<std::shared_ptr<FMFriendTagModel>>& stored) {
    m_tags.clear();
    // Real copies, because apply() rewrites userIdList; sharing the pointers would change the
    // caller's tags before anything is confirmed.
    for (const auto& tag : stored)
        if (tag) m_tags << std::make_shared<FMFriendTagModel>(*tag);
    // The moves are replayed on the fresh copies. One whose tag is not in this list matches
    // nothing, but is kept for a later list that has it.
    for (auto it = m_moves.cbegin(); it != m_moves.cend(); ++it) apply(it.key(), it.value());
}

QList<std::shared_ptr<FMFriendTagModel>> FMFriendTagsOfFriend::selected() const {
    QList<std::shared_ptr<FMFriendTagModel>> out;
    for (const auto& tag : m_tags)
        if (FMFriendTagRules::hasMember(tag->userIdList, m_userId)) out << tag;
    return out;
}

QList<std::shared_ptr<FMFriendTagModel>> FMFriendTagsOfFriend::others() const {
    QList<std::shared_ptr<FMFriendTagModel>> out;
    for (const auto& tag : m_tags)
        if (!FMFriendTagRules::hasMember(tag->userIdList, m_userId)) out << tag;
    return out;
}

void FMFriendTagsOfFriend::clickSelected(int index) {
    // The index counts within the filtered list, not within m_tags, so the list is worked out
    // again and the tag is passed on by its groupId.
    const auto list = selected();
    if (index >= 0 && index < list.size()) move(list.at(index)->groupId, false);
}

void FMFriendTagsOfFriend::clickOther(int index) {
    const auto list = others();
    if (index >= 0 && index < list.size()) move(list.at(index)->groupId, true);
}

void FMFriendTagsOfFriend::move(const QString& groupId, bool add) {
    // One entry per tag, so the last click wins: a tag taken out and put back ends as true.
    m_moves.insert(groupId, add);
    apply(groupId, add);
}

void FMFriendTagsOfFriend::apply(const QString& groupId, bool add) {
    for (const auto& tag : m_tags) {
        if (tag->groupId != groupId) continue;
        QStringList ids = idsOf(tag->userIdList);
        // Removing before adding keeps the friend in the list once, however often a move is
        // replayed: adding "45" to "45,12" gives "12,45", and doing it again changes nothing.
        ids.removeAll(m_userId);
        if (add) ids << m_userId;
        tag->userIdList = ids.join(QLatin1Char(','));
    }
}

// The ids follow the order of the tag list, not of the clicks; the text is empty when no tag holds
// the friend.
QString FMFriendTagsOfFriend::confirmText() const {
    QStringList ids;
    for (const auto& tag : selected()) ids << tag->groupId;
    return ids.join(QLatin1Char(','));
}
