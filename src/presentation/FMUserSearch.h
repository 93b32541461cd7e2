#pragma once

#include "foundation/FMSubject.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMRowModel.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <memory>

class FMUserModel;

// One found user.
struct FMUserSearchRowValue {
    enum class Action { None, Add, Chat, Unblock };
    QString userId;
    QString name;     // remark, else nickname, else empty
    QString account;
    int sex = -1;     // 1 male, 0 female, other: none
    int status = 0;
    Action action = Action::Add;
    QString actionTitle; // "添加", "发消息", "移除黑名单"; empty when hidden
    bool operator==(const FMUserSearchRowValue&) const = default;
};
Q_DECLARE_METATYPE(FMUserSearchRowValue)

namespace FMUserSearch {
// The row button by relation: -1 unblock, 2 chat, else add; none on the
// signed-in user's own row.
FMUserSearchRowValue::Action actionFor(int status, bool isMe);
QString titleOf(FMUserSearchRowValue::Action action);
// "nearby/user" parameters: page, 50 a page, and the text only when typed.
QVariantMap searchParams(int page, const QString& text);
// 5 when the nickname contains the typed text (case-sensitive), else 4.
int fromAddType(const QString& nickname, const QString& typed);
// What a friend request ended in, for the page.
enum class AddOutcome { Requested, Friends, Error };
} // namespace FMUserSearch

// The find-friends page's state and commands: the search (typing is
// debounced 0.5 s; one search runs at a time, a newer text is searched
// when it ends) and the row actions, which name the user by id.
class FMUserSearchReactor : public FMRowListModel<FMUserSearchRowValue> {
    Q_OBJECT
public:
    static constexpr double kTypingDelay = 0.5;
    explicit FMUserSearchReactor(const QString& myUserId, QObject* parent = nullptr);

    // The text changed: one search 0.5 s after the last change.
    void textChanged(const QString& text);
    // Searches now with the text (the first search, the search button).
    void searchNow(const QString& text);
    QString text() const { return m_text; }
    bool isSearching() const { return m_searching; }
    int searches() const { return m_searches; }
    // "附近的用户" without a text, "搜索结果" with one.
    QString subtitle() const;
    // Why the answered search lists no one (a key of the texts table); empty
    // while someone is listed or before the first answer.
    QString emptyText() const;

    std::shared_ptr<FMUserModel> recordOf(const QString& userId) const { return m_records.value(userId); }
    // Sends a friend request to a listed user; false when the user is not
    // listed or a request is running.
    bool add(const QString& userId);
    bool isAdding() const { return !m_adding.isEmpty(); }

    // Reads a search reply into rows (local relations win over the reply's).
    void applyReply(const QVariant& data);
    static FMUserSearchRowValue rowOf(const FMUserModel& user, const QString& myUserId);

Q_SIGNALS:
    void searched();
    void addFinished(const QString& userId, FMUserSearch::AddOutcome outcome);

private:
    QString m_me;
    QString m_text;
    QString m_searchedText;
    bool m_answered = false; // a search was answered
    QString m_answeredText;  // with this text
    bool m_searching = false;
    bool m_again = false;
    int m_searches = 0;
    QString m_adding;
    std::shared_ptr<JXTimerSource::Timer> m_typing;
    QHash<QString, std::shared_ptr<FMUserModel>> m_records;
};
