#pragma once

#include "foundation/FMSubject.h"
#include "presentation/FMChatInput.h"
#include "presentation/FMRowModel.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

// A completed mention: the character index just after its "@", that plus
// the name's length, and the member.
struct FMMentionInfo {
    qint64 startIndex = 0;
    qint64 endIndex = 0;
    FMMentionUser user;
    bool operator==(const FMMentionInfo&) const = default;
};

// One row of the mention list.
struct FMMentionRow {
    FMMentionUser user; // user.name is the row's name
    QString avatarId;   // the member, or the group's own id
    bool selected = false;
    bool operator==(const FMMentionRow&) const = default;
};
Q_DECLARE_METATYPE(FMMentionRow)

// The candidates of a group's mention list: "全体成员" first, then every
// stored member but the own account in role order, filtered by name or by
// the pinyin of the name's first character (worked out once per member).
// Follows the member-list changes of its group. Qt Core only.
class FMMentionListModel : public FMRowListModel<FMMentionRow> {
    Q_OBJECT
public:
    struct Member {
        QString userId;
        QString name; // the name shown and inserted
    };
    // The stored members of a room in role order, the own account included.
    using Source = std::function<QList<Member>(const QString& roomId)>;
    static Source store();

    static constexpr int kRowHeight = 35;

    explicit FMMentionListModel(const QString& myUserId, Source source = store(), QObject* parent = nullptr);

    // The group (room id) and its own id (the conversation's user id);
    // reloads the candidates. An empty room empties the list.
    void setRoom(const QString& roomId, const QString& groupUserId);
    QString roomId() const { return m_roomId; }
    void requestDataSource();

    // Shows the named candidates matching the keyword (all for an empty
    // one); the width is taken over every named candidate.
    void updateMemberList(const QString& keyword);

    int candidateCount() const { return int(m_candidates.size()); }
    bool isCanShow() const { return rowCount() >= 2; }
    int contentWidth() const { return m_contentWidth; }
    int contentHeight() const;

    int selectIndex() const { return m_selectIndex; }
    // Clamped to the shown rows; no change when it equals the current one.
    void setSelectIndex(int index);
    void selectMoveUp() { setSelectIndex(m_selectIndex - 1); }
    void selectMoveDown() { setSelectIndex(m_selectIndex + 1); }
    // Picks the highlighted row.
    void selectEnter();
    // Picks a shown row (a click).
    void selectRow(int row);

Q_SIGNALS:
    void didSelectRow(const FMMentionUser& user);
    void selectIndexChanged(int index);

private:
    struct Candidate {
        FMMentionUser user;
        QString avatarId;
        QString firstPinyin;
    };
    void showRows(QList<FMMentionRow> rows);

    QString m_myUserId;
    Source m_source;
    QString m_roomId;
    QString m_groupUserId;
    QList<Candidate> m_candidates;
    int m_contentWidth = 80;
    int m_selectIndex = 0;
    bool m_inReload = false;
    FMSubscription m_members;
};

// When the list opens, filters, closes and what a pick inserts, from the
// input's text and caret after each change. Qt Core only.
class FMMentionPopover : public QObject {
    Q_OBJECT
public:
    explicit FMMentionPopover(FMMentionListModel* list, QObject* parent = nullptr);

    FMMentionListModel* list() const { return m_list; }
    bool isShow() const { return m_isShow; }
    qint64 startIndex() const { return m_startIndex; }
    qint64 endIndex() const { return m_endIndex; }
    const QList<FMMentionInfo>& mentionArr() const { return m_mentionArr; }

    // The input's whole text and caret after an edit or a caret move.
    void textDidChange(const QString& text, qint64 caret);
    // Picks the list's chosen row: records it and asks the input to insert it.
    void pick(const FMMentionUser& user);
    void close();

Q_SIGNALS:
    // Open (or move) the list beside the "@" at `atIndex`.
    void showRequested(qint64 atIndex);
    void closeRequested();
    void insertMention(const FMMentionUser& user);

private:
    void showOrClose();

    FMMentionListModel* m_list;
    bool m_isShow = false;
    QString m_currentString;
    bool m_haveCurrent = false;
    qint64 m_startIndex = 0;
    qint64 m_endIndex = 0;
    qint64 m_textLength = 0;
    QList<FMMentionInfo> m_mentionArr;
};
