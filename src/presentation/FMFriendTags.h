#pragma once

#include "presentation/FMRowModel.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class FMFriendTagModel;

// A member of an expanded tag on the tags page: the stored friend's id and
// shown name (remark, else nickname).
struct FMFriendTagUserModel {
    QString userId;
    QString name;
    bool operator==(const FMFriendTagUserModel&) const = default;
};

// One row of the friend tags page: a tag ("name(count)", folded or not) or
// a member of an expanded tag; groupId is the tag the row is or follows.
struct FMTagPageRow {
    bool isTag = true;
    QString groupId;
    QString title;   // tag rows
    bool folded = true;
    FMFriendTagUserModel member; // member rows
    bool operator==(const FMTagPageRow&) const = default;
};
Q_DECLARE_METATYPE(FMTagPageRow)

namespace FMFriendTagRules {
// "%@(%zd)": the name and the number of member ids (stored or not).
QString title(const FMFriendTagModel& tag);
// The member ids of a tag without every occurrence of one id, joined by ","
// ("" when none is left).
QString withoutMember(const QString& userIdList, const QString& userId);
// Whether the id is one of the list's entries (exact match: "12" is not in "123,45").
bool hasMember(const QString& userIdList, const QString& userId);
} // namespace FMFriendTagRules

// The friend tags page's rows: the tag list last received, in order, each
// followed by its stored members while expanded. Tags start folded; the
// fold state is kept by groupId for the model's life. The rows change only
// when a list arrives (friendTagListChangeNotify) or a tag is folded.
class FMFriendTagsModel : public FMRowListModel<FMTagPageRow> {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    explicit FMFriendTagsModel(QObject* parent = nullptr);

    // A new tag list (null entries skipped).
    void setTags(const QList<std::shared_ptr<FMFriendTagModel>>& tags);
    const QList<std::shared_ptr<FMFriendTagModel>>& tags() const { return m_tags; }
    std::shared_ptr<FMFriendTagModel> tagOf(const QString& groupId) const;
    // A click on a tag row folds or unfolds it; false for other rows.
    bool toggleRow(int row);
    // Empties the rows (the page disappeared); the tags and folds stay.
    void clearRows();
    void rebuild();
    bool isEmpty() const { return rows().isEmpty(); }

private:
    QList<std::shared_ptr<FMFriendTagModel>> m_tags;
    QHash<QString, bool> m_folded;
};

// The tags of one friend as a working copy: the tags holding the friend
// (by exact id) above, the others below; a click moves a tag across by
// changing only the copy's member lists. Confirming sends the groupIds of
// the upper tags joined by ",".
class FMFriendTagsOfFriend {
public:
    explicit FMFriendTagsOfFriend(QString userId) : m_userId(std::move(userId)) {}
    // A copy of the stored tags, with the moves clicked so far laid over it:
    // a tag list arriving (a new tag made here) loses no choice.
    void setTags(const QList<std::shared_ptr<FMFriendTagModel>>& stored);
    QList<std::shared_ptr<FMFriendTagModel>> selected() const;
    QList<std::shared_ptr<FMFriendTagModel>> others() const;
    // Moves the tag at that index of the upper (or lower) area; out of range is ignored.
    void clickSelected(int index);
    void clickOther(int index);
    QString confirmText() const;

private:
    void move(const QString& groupId, bool add);
    void apply(const QString& groupId, bool add);
    QString m_userId;
    QList<std::shared_ptr<FMFriendTagModel>> m_tags; // copies
    QHash<QString, bool> m_moves; // by groupId: the friend put in (true) or taken out
};
