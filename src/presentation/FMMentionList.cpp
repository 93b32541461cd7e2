/*
 * Supplies the people who can be mentioned in a group and decides from the input's text and caret
 * when their list is open. The popover finds the "@" being typed, passes the text after it to the
 * list model as the keyword, then opens or closes by the number of rows left. A click or the enter
 * key makes the model emit didSelectRow, which the popover's pick answers by recording the mention
 * and asking the input to insert it. The model caches its candidates per room and rebuilds them
 * when the group's members change.
 */
#include "presentation/FMMentionList.h"

#include "contacts/FMNickManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMString.h"
#include "foundation/JXConstant.h"
#include "storage/FDBServer.h"
#include "storage/FMUserModel.h"

FMMentionListModel::Source FMMentionListModel::store() {
    return [](const QString& roomId) {
        QList<Member> out;
        for (const auto& m : FDBServer::readGroupMemberList(roomId)) {
            if (!m) continue;
            // The name from FMNickManager comes first; the member's own nickname fills in when
            // that is empty.
            QString name = FMNickManager::getAtShowNickName(m->userId, roomId);
            if (name.isEmpty()) name = m->userNickname();
            out << Member{m->userId, name};
        }
        return out;
    };
}

FMMentionListModel::FMMentionListModel(const QString& myUserId, Source source, QObject* parent)
    : FMRowListModel<FMMentionRow>(
          QStringLiteral("FMMentionRowKind"),
          [](const FMMentionRow& r) { return r.user.isAll ? QString::fromLatin1(kMentionAllKey) : r.user.userId; },
          [](const FMMentionRow& r) { return r.user.name; }, parent),
      m_myUserId(myUserId), m_source(std::move(source)) {
    // Updates may name the group by its room id or its user id, or name nobody, so all three are
    // accepted. The reload shows the full list again, without the last keyword.
    m_members = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate& u) {
        if (!m_roomId.isEmpty() && (u.has(FMContactUpdate::Members) || u.has(FMContactUpdate::Reloaded)) &&
            (u.userId == m_roomId || u.userId == m_groupUserId || u.userId.isEmpty()))
            requestDataSource();
    });
}

void FMMentionListModel::setRoom(const QString& roomId, const QString& groupUserId) {
    m_roomId = roomId;
    m_groupUserId = groupUserId;
    requestDataSource();
}

void FMMentionListModel::requestDataSource() {
    m_candidates.clear();
    if (!m_roomId.isEmpty() && m_source) {
        const QList<Member> members = m_source(m_roomId);
        FMMentionUser all;
        all.isAll = true;
        all.userId = m_groupUserId;
        all.roomId = m_roomId;
        all.name = JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("全体成员"));
        // Runs over the whole list before the own account is skipped below, so the everyone entry
        // carries the own id too.
        for (const Member& m : members) all.memberIds << m.userId;
        m_candidates << Candidate{all, m_groupUserId, QString()};
        for (const Member& m : members) {
            if (m.userId == m_myUserId) continue;
            FMMentionUser u;
            u.userId = m.userId;
            u.roomId = m_roomId;
            u.name = m.name;
            // A character outside the basic plane takes two UTF-16 units; taking one would cut the
            // pair in half.
            const QString first = m.name.isEmpty() ? QString()
                                  : m.name.at(0).isHighSurrogate() ? m.name.left(2)
                                                                    : m.name.left(1);
            m_candidates << Candidate{u, m.userId, first.isEmpty() ? QString() : FMString::fm_pinyinValue(first)};
        }
    }
    m_selectIndex = -1;
    updateMemberList(QString());
}

void FMMentionListModel::updateMemberList(const QString& keyword) {
    // Fewer than two candidates means nobody but the everyone entry, so the store is read again in
    // case members have arrived since. requestDataSource calls back into this method, and
    // m_inReload stops that from recursing without end. With a keyword, the filter below then runs
    // over the fresh candidates.
    if (m_candidates.size() < 2 && !m_roomId.isEmpty() && !m_inReload) {
        m_inReload = true;
        requestDataSource(); // shows the full list
        m_inReload = false;
        if (keyword.isEmpty()) return;
    }
    int width = 80;
    QList<FMMentionRow> rows;
    for (const Candidate& c : m_candidates) {
        const QString& name = c.user.name;
        if (name.isEmpty()) continue; // never shown
        // Measured before the filter, so the list keeps its width while the user types. A name of
        // two units needs 80, one of four 110.
        width = qMax(width, 15 * int(name.size()) + 50);
        // The everyone entry passes any keyword. When no member matches, it is the only row left,
        // isCanShow() turns false and the popover closes.
        if (keyword.isEmpty() || c.user.isAll || name.contains(keyword) || c.firstPinyin.contains(keyword))
            rows << FMMentionRow{c.user, c.avatarId, false};
    }
    m_contentWidth = width;
    showRows(std::move(rows));
}

void FMMentionListModel::showRows(QList<FMMentionRow> rows) {
    m_selectIndex = rows.isEmpty() ? -1 : 0;
    // Marked before the rows are handed over, so they arrive with the highlight in place. The
    // signal below is sent even when the index is the same as before, since the row behind it may
    // be another.
    if (!rows.isEmpty()) rows[0].selected = true;
    setRows(std::move(rows));
    Q_EMIT selectIndexChanged(m_selectIndex);
}

int FMMentionListModel::contentHeight() const {
    const int n = rowCount();
    // Grows up to five rows: 3 rows give 105, 5 or more give 175.
    return n < 5 ? kRowHeight * n : kRowHeight * 5;
}

void FMMentionListModel::setSelectIndex(int index) {
    const int n = rowCount();
    // Without rows both bounds are -1, so the result is -1. With rows a negative index becomes 0,
    // so moving up from the first row or down from the last stays put instead of wrapping.
    index = qBound(-1, index, n - 1);
    if (index < 0 && n > 0) index = 0;
    if (index == m_selectIndex) return;
    const int old = m_selectIndex;
    m_selectIndex = index;
    if (old >= 0 && old < n) {
        FMMentionRow r = valueAt(old);
        r.selected = false;
        updateRow(old, r);
    }
    if (index >= 0) {
        FMMentionRow r = valueAt(index);
        r.selected = true;
        updateRow(index, r);
    }
    Q_EMIT selectIndexChanged(m_selectIndex);
}

void FMMentionListModel::selectEnter() { selectRow(m_selectIndex); }

void FMMentionListModel::selectRow(int row) {
    // Also catches the -1 that selectEnter passes on while the list is empty.
    if (row < 0 || row >= rowCount()) return;
    Q_EMIT didSelectRow(valueAt(row).user);
}

// --- the picker ----------------------------------------------------------------------

FMMentionPopover::FMMentionPopover(FMMentionListModel* list, QObject* parent) : QObject(parent), m_list(list) {
    // Clicks and the enter key both arrive through this signal. The list is used but not owned, so
    // it has to outlive the popover's use of it.
    connect(m_list, &FMMentionListModel::didSelectRow, this, &FMMentionPopover::pick);
}

void FMMentionPopover::close() {
    m_isShow = false;
    // Sent even when the list is already closed, so receivers must accept repeats.
    Q_EMIT closeRequested();
}

void FMMentionPopover::showOrClose() {
    if (m_list->isCanShow()) {
        m_isShow = true;
        // m_startIndex is the position after the "@": for "hi @" it is 4, and 3 is requested.
        Q_EMIT showRequested(m_startIndex - 1);
    } else {
        close();
    }
}

void FMMentionPopover::textDidChange(const QString& text, qint64 caret) {
    // Updated ahead of every early return, because pick checks its range against it.
    m_textLength = text.size();
    if (text.isEmpty() || !text.contains(QLatin1Char('@'))) {
        m_mentionArr.clear();
        m_currentString.clear();
        m_haveCurrent = false;
        if (m_isShow) close();
        return;
    }
    if (caret <= 0) return;
    if (m_haveCurrent && text == m_currentString) return; // the caret moved, the text did not
    // A caret strictly inside a recorded name means that the name is being edited, so it stops
    // being a mention. Both ends are excluded: a caret resting right after the name keeps it.
    m_mentionArr.removeIf([caret](const FMMentionInfo& m) { return m.startIndex < caret && caret < m.endIndex; });
    m_currentString = text;
    m_haveCurrent = true;
    if (m_list->roomId().isEmpty()) return; // a one-to-one chat has no list
    if (caret <= text.size() && text.at(caret - 1) == QLatin1Char('@')) {
        m_startIndex = m_endIndex = caret;
        m_list->updateMemberList(QString());
        showOrClose();
        return;
    }
    if (caret < m_startIndex || m_startIndex <= 0) { // the "@" went, or none was typed
        if (m_isShow) close();
        return;
    }
    m_endIndex = caret;
    // The keyword is what lies between the "@" and the caret: "hi @li" with the caret at 6 gives
    // "li".
    m_list->updateMemberList(text.mid(m_startIndex, m_endIndex - m_startIndex));
    showOrClose();
}

void FMMentionPopover::pick(const FMMentionUser& user) {
    if (m_startIndex <= 0 || m_endIndex > m_textLength) return;
    // Recorded before the insert is requested, so mentionArr() already holds the entry when the
    // input reacts. With the start at 4, a name of three units covers 4 to 7.
    m_mentionArr << FMMentionInfo{m_startIndex, m_startIndex + user.name.size(), user};
    Q_EMIT insertMention(user);
    close();
}
