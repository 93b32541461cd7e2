#pragma once

#include "presentation/FMRemarkSaving.h"
#include "storage/FMUserModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FMFriendTagModel;
class JXMessageObject;

// What the floating user card shows of one user, decided from who the user
// is to the signed-in account. Plain rules first (tested by tables), then the
// card's state and commands. Qt Core only; main thread.
namespace FMUserCardRules {

enum Kind { Friend = 0, Stranger = 1, Myself = 2, FriendInGroup = 3, MemberInGroup = 4, SystemAccount = 5 };
enum Button { AddFriend = 100, Chat = 101, ShareCard = 102, QRCode = 103 };

// The fixed service and local ids the card treats as system accounts.
bool isSystemId(const QString& userId);
// Myself first, then system accounts, then friend or not, in a group or not.
Kind kindOf(const QString& userId, const QString& myUserId, const QString& roomId, int friendStatus);

struct Row {
    QString caption; // localised
    QString value;
    bool operator==(const Row& o) const { return caption == o.caption && value == o.value; }
};
// The texts a row may take; empty ones are left out where the row is optional.
struct RowValues {
    QString remark;
    QString nickInGroup;
    QString area; // already "--" when unknown
    QString source;
    QString tags;
};
QList<Row> rows(Kind kind, const RowValues& values);
// Button tags in slot order (slot 1 is the rightmost).
QList<int> buttons(Kind kind);
QString imageOfButton(int tag);

// Names of the tags whose member list holds `userId` as one whole entry, in
// stored order, joined by ",".
QString tagNames(const QList<std::shared_ptr<FMFriendTagModel>>& tags, const QString& userId);
// The country's name, "--" when none is known.
QString areaText(const QString& countryId);
// "奎布号：" with the account, or the user id when the account is empty.
QString accountLine(const QString& account, const QString& userId);
// The sex mark's image name ("" for none).
QString sexImage(int sex);

QString remarkCaption(); // the localised "备 注"

} // namespace FMUserCardRules

// The card's state: the user shown, the rows and buttons of its kind, and
// the remark edit. Every showing asks "user/get" again; the remark is saved
// only when the server accepts it.
class FMUserCardModel : public QObject {
    Q_OBJECT
public:
    struct Context {
        QString myUserId;
        // The stored friend tags (the account's tag manager).
        std::function<QList<std::shared_ptr<FMFriendTagModel>>()> tags;
        // Asks the server for the tag list once per run (may be empty).
        std::function<void()> fetchTagsOnce;
        // The stored member record of a user in a group (the account's store).
        std::function<std::shared_ptr<FMUserModel>(const QString& userId, const QString& roomId)> memberInfo;
    };

    explicit FMUserCardModel(Context context, QObject* parent = nullptr);

    // Shows a stored record (or a record the opener made) at once, then the
    // server's. `roomId`: the group the user was met in; `fromCard`: opened
    // from a contact-card message.
    void show(const FMUserModel& user, const QString& roomId = {}, bool fromCard = false);
    // Shows a user known only by id: the stored record when there is one,
    // else waits for the server's.
    void showId(const QString& userId, const QString& roomId = {}, bool fromCard = false);

    // The rows again from the stored tags and members (no request).
    void refill() { rebuild(); }

    const FMUserModel& user() const { return m_user; }
    bool hasUser() const { return !m_user.userId.isEmpty(); }
    FMUserCardRules::Kind kind() const;
    QList<FMUserCardRules::Row> rows() const { return m_rows; }
    QList<int> buttons() const { return m_buttons; }
    // Slot 1 is the remark and may be edited.
    bool remarkEditable() const;
    // The remark the server has accepted.
    QString savedRemark() const { return m_user.remarkName; }
    bool isSavingRemark() const { return m_remarks.isSaving(m_user.userId); }

    // Ends a remark edit (Return, a click outside, showing another user,
    // losing focus): saves the text when it differs from the saved remark
    // and from the text already on its way (one edit, one request). While a
    // save is out the remark row shows the text being saved; one that got
    // no answer keeps showing it (sent again at the next end of the edit)
    // until a user is shown anew. Answers whether the text goes.
    bool commitRemark(const QString& text);
    // 100: asks to be friends (fromAddType 2 from a card message, else 3).
    void addFriend();
    // 101: opens the one-to-one chat (through the named notification).
    void startChat();
    // 102, once a friend is picked: a contact card (type 8) of the shown user
    // to that friend, stored and sent. Answers the message (null: none sent;
    // one the store did not keep is not sent, and the person is told).
    std::shared_ptr<JXMessageObject> shareCardTo(const QString& friendId);

Q_SIGNALS:
    // Rows, buttons or the header changed (a refused remark: the saved one
    // again): fill the card again.
    void changed();
    // The card should close (chat opened, friend request accepted).
    void closeRequested();

private:
    static int storedStatus(const QString& userId);
    void rebuild();
    void request(const QString& userId);
    void takeServerRecord(const std::shared_ptr<FMUserModel>& profile, const QVariant& data, const QString& userId);
    void remarkSaved(const QString& userId, const QString& text, bool accepted);

    Context m_context;
    FMUserModel m_user;
    QString m_roomId;
    bool m_fromCard = false;
    FMRemarkSaving m_remarks{[this](const QString& userId, const QString& text, bool accepted) {
        remarkSaved(userId, text, accepted);
    }};
    quint64 m_generation = 0;
    QList<FMUserCardRules::Row> m_rows;
    QList<int> m_buttons;
};
