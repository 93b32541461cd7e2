/*
 * Keeps one flat list of rows for the typed text and hands it to a view by role. search() builds
 * the whole list aside, with the password's block first and the nickname matches after it, and
 * then swaps it in under a single model reset. New text and contact announcements both end there,
 * so it is the one place where rows change. Turning the switch edits no row itself: the list
 * follows when the friend list is announced and the stored text is searched again.
 */
#include "presentation/FMConversationSearchModel.h"

#include "foundation/FMChanges.h"
#include "foundation/FMUserDefault.h"
#include "presentation/FMModelThreads.h"
#include "storage/FMHiddenChats.h"
#include "storage/FMSQL.h"
#include "storage/FMUserModel.h"

#include <QSettings>

namespace {

FMConversationSearchRow resultRow(const FMUserModel& user) {
    FMConversationSearchRow r;
    r.type = FMConversationSearchRow::Result;
    r.row = FMConversationRows::rowValue(user);
    return r;
}
} // namespace

FMConversationSearchModel::FMConversationSearchModel(PasswordDigest digest, std::shared_ptr<FMSQL> queries,
                                                     QObject* parent)
    : FMRowModel(parent), m_digest(std::move(digest)), m_queries(std::move(queries)) {
    // A changed friend, group or profile runs the search again.
    m_contacts = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate&) {
        // A search resets the model, which Qt expects on the model's own thread, so the
        // announcement hands it over instead of searching on the spot.
        FMModelThreads::run(this, [this] { search(); });
    });
}

// The stored setting is "revealed", the opposite of what the switch shows, so it is negated here
// and again on writing: setHidingOn(true) stores false.
bool FMConversationSearchModel::isHidingOn() { return !FMHiddenChats::isRevealed(); }

void FMConversationSearchModel::setHidingOn(bool on) {
    // Written and announced before the screen hears of it, so that the lists
    // it reads again already follow the new rule.
    FMHiddenChats::setRevealed(!on);
    Q_EMIT hidingChanged(on);
}

void FMConversationSearchModel::setSearchText(const QString& text) {
    m_text = text;
    search();
}

void FMConversationSearchModel::search() {
    if (m_text.isEmpty()) return;
    QList<FMConversationSearchRow> rows;
    // Read once, so that the switch row, the hidden block and the filter below follow the same
    // rule within one search.
    const bool hiding = isHidingOn();
    if (FMHiddenChats::matchesPassword(m_text, m_digest ? m_digest() : QString())) {
        FMConversationSearchRow header;
        header.type = FMConversationSearchRow::HideChatSwitch;
        header.isHideChat = hiding;
        rows << header;
        if (hiding)
            for (const auto& user : FMSQL::searchFriendsWithHideChat())
                if (user) rows << resultRow(*user);
        FMConversationSearchRow spacer;
        spacer.type = FMConversationSearchRow::Spacer;
        rows << spacer;
    }
    // The nickname search also runs for a password text. A hidden friend still cannot come up
    // twice through it: while hiding is on the loop drops that friend here, and while it is off
    // the block above lists no friends.
    const FMSQL::Users matches = m_queries ? m_queries->fetchSearchFriendsWhereLike(m_text) : FMSQL::Users();
    for (const auto& user : matches) {
        // Hidden conversations are revealed by the password only.
        if (!user || (hiding && user->hideChatSwitch())) continue;
        rows << resultRow(*user);
    }
    // The queries are finished by now, so views are between begin and end only for the swap
    // itself.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int FMConversationSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FMConversationSearchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const FMConversationSearchRow& r = m_rows.at(index.row());
    switch (role) {
    case RowKeyRole:
        // Keys must differ within the list: the switch row becomes "#0" and the spacer "#2", and a
        // search adds at most one of each.
        return r.type == FMConversationSearchRow::Result ? r.row.conversationId
                                                         : QStringLiteral("#%1").arg(int(r.type));
    case RowKindRole:
        return QString::fromLatin1(r.type == FMConversationSearchRow::Result       ? kResultKind
                                   : r.type == FMConversationSearchRow::HideChatSwitch ? kSwitchKind
                                                                                    : kSpacerKind);
    case RowValueRole:
        // The variant's type depends on the row: results carry an FMConversationRowValue, the
        // other two the whole search row. Check the kind before unpacking it.
        return r.type == FMConversationSearchRow::Result ? QVariant::fromValue(r.row) : QVariant::fromValue(r);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r.type == FMConversationSearchRow::Result ? r.row.name : QString();
    default:
        return {};
    }
}
