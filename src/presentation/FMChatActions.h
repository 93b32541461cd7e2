#pragma once

#include "storage/FMCollectModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class FMUserModel;
class JXMessageObject;

// What a chat window does with its messages beyond showing them: the
// context-menu actions (copy, collect, delete, withdraw), contact cards
// from the toolbar and the meetings started from a chat. On Qt Core: the
// screen asks, shows the overlays named by the signals and writes the
// pasteboard from copyPayload. Delete and withdraw change nothing here
// before the server has accepted them.
class FMChatActions : public QObject {
    Q_OBJECT
public:
    using Msg = std::shared_ptr<JXMessageObject>;

    // What copying a message puts on the pasteboard.
    struct CopyPayload {
        enum Kind { None, Text, Image, File };
        Kind kind = None;
        QString text;      // Text: the string; Image: the picture's key (its address)
        QString filePath;  // File: the local path
    };
    static CopyPayload copyPayload(const JXMessageObject& m);

    // The favourite type of a message type, or -1 when it cannot be collected.
    static int collectType(qint64 messageType);
    // The favourites of the messages, in order (a file by its name and its
    // address); empty with `refused` set at the first message that cannot be
    // collected.
    static QList<FMCollectModelPtr> collectModels(const QList<Msg>& messages, const QString& conversationId,
                                                  const QString& myUserId, bool* refused);

    // A contact card (type 8) of `friendId` for the conversation, not stored yet.
    static Msg cardMessage(const FMUserModel& conversation, const QString& friendId, const QString& friendName,
                           const QString& myUserId, const QString& myNickname, double now);

    // A new meeting room: 128 random bits as 32 hex digits.
    static QString freshMeetingRoom();

    FMChatActions(std::shared_ptr<FMUserModel> conversation, const QString& myUserId, QObject* parent = nullptr);
    ~FMChatActions() override;

    void setConversation(std::shared_ptr<FMUserModel> conversation) { m_user = std::move(conversation); }
    std::shared_ptr<FMUserModel> conversation() const { return m_user; }
    QString conversationId() const;
    bool isGroup() const;

    // Collects the messages in one request; nothing is sent for none, and a
    // refusal (an unsupported type) sends nothing.
    void addCollects(const QList<Msg>& messages);
    // One "tigase/deleteMsg" request: delete (1) or withdraw (2). The store
    // changes only once the server has accepted it.
    void deleteMessage(const Msg& m) { deleteOrWithdraw(m, 1); }
    void withdrawMessage(const Msg& m) { deleteOrWithdraw(m, 2); }

    // Sends one card per chosen friend, in order: stored and announced as a
    // new message (the open chat shows it), then sent. A card the store does
    // not keep is not sent; the person is told once. Answers the cards sent.
    QList<Msg> sendCards(const QStringList& friendIds, const std::function<void(const Msg&, const QString& room)>& send);

    // A meeting from this chat: one invitation (120 audio, 115 video) per
    // invited friend, then the room opens. The room travels in the
    // invitations, so each meeting gets its own: the clicked invitation's
    // when it carries one, else a fresh random one. Answers the room.
    QString startMeeting(bool audio, const Msg& clicked, const QStringList& invitedIds);

Q_SIGNALS:
    void collected();
    void collectRefused();

private:
    void deleteOrWithdraw(const Msg& m, int deleteType);

    std::shared_ptr<FMUserModel> m_user;
    QString m_myUserId;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The quote bar's title of a message: the word for reply, the sender's name
// (looked up in the message's room when its receiver or object id is a room
// id of 13 or more characters; without one the message's fromUserName, then
// its sender id) and the message's preview.
QString FMQuoteTitle(const JXMessageObject& m);
// The room a quoted message's sender name is looked up in (empty: none).
QString FMQuoteLookupRoom(const JXMessageObject& m);
