/*
 * Turns the messages and settings of one conversation into the payloads, records and requests
 * behind a chat's actions. The static builders work from their arguments alone, while the instance
 * methods supply the conversation and user id, then store, send or emit signals. Groups are told
 * from single chats by a non-empty roomId, and that choice runs through cards and delete requests.
 * Network answers come back later through completions, so a shared flag tells them whether the
 * object still exists. The free functions at the end build the quote bar's title without needing
 * an instance.
 */
#include "presentation/FMChatActions.h"

#include "api/FMCollectAPIs.h"
#include "api/FMMessageDeletionAPI.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMLog.h"
#include "foundation/FMSafeName.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMAudioVideoManager.h"
#include "presentation/JXMeetingObject.h"
#include "contacts/FMNickManager.h"
#include "files/FMMessageFiles.h"
#include "storage/FDBServer.h"
#include "storage/FMKeptDeletion.h"
#include "storage/FMMessageManager.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QRandomGenerator>


// --- copy ---------------------------------------------------------------------------

FMChatActions::CopyPayload FMChatActions::copyPayload(const JXMessageObject& m) {
    // Types without a case leave kind at None with both strings empty, so a caller must check kind
    // before writing anything.
    CopyPayload out;
    switch (m.typeValue()) {
    case 1:
    case 94:
        out.kind = CopyPayload::Text;
        out.text = m.content;
        break;
    case 2: {
        out.kind = CopyPayload::Image;
        const bool contentIsAddress = m.content.startsWith(QLatin1String("http"));
        out.text = !contentIsAddress && m.fileName().startsWith(QLatin1String("http")) ? m.fileName() : m.content;
        break;
    }
    case 9:
        out.kind = CopyPayload::File;
        // The copy here, never the sender's text read as a path.
        out.filePath = FMMessageFiles::localCopy(m);
        break;
    default:
        break;
    }
    return out;
}

// --- collect ------------------------------------------------------------------------

int FMChatActions::collectType(qint64 messageType) {
    // Several message types may share one favourite type: 9 and 401 both give 3. The -1 of the
    // default makes collectModels refuse the whole selection, so a new type needs its case here
    // first.
    switch (messageType) {
    case 1: return 5;
    case 2: return 1;
    case 3: return 4;
    case 6: return 2;
    case 9:
    case 401: return 3;
    case 82: return 7;
    default: return -1;
    }
}

// All or nothing: one unsupported type discards the models already built. Null entries are skipped
// without counting as a refusal, so an empty result with `refused` false means there was nothing
// to collect.
QList<FMCollectModelPtr> FMChatActions::collectModels(const QList<Msg>& messages, const QString& conversationId,
                                                      const QString& myUserId, bool* refused) {
    QList<FMCollectModelPtr> out;
    if (refused) *refused = false;
    for (const Msg& m : messages) {
        if (!m) continue;
        const int type = collectType(m->typeValue());
        if (type < 0) {
            if (refused) *refused = true;
            return {};
        }
        auto c = std::make_shared<FMCollectModel>();
        // Its name only: the message keeps a path of this desktop there
        // (the file sent, or the copy received), which the service is not told.
        c->fileName = FMSafeName::lastSafeComponent(m->fileName());
        c->msg = m->content;
        c->msgId = m->messageId;
        c->url = m->content;
        c->collectType = 0;
        c->roomJid = conversationId;
        c->userId = myUserId;
        c->toUserId = m->fromUserId();
        c->type = quint64(type);
        c->targetId = conversationId;
        c->targetType = m->getIsGroup() ? 3 : 4;
        // A missing or null timeLen counts as length 0.
        c->fileLength = m->timeLen.isValid() && !m->timeLen.isNull() ? m->timeLen.toDouble() : 0;
        out << c;
    }
    return out;
}

// --- cards --------------------------------------------------------------------------

FMChatActions::Msg FMChatActions::cardMessage(const FMUserModel& conversation, const QString& friendId,
                                              const QString& friendName, const QString& myUserId,
                                              const QString& myNickname, double now) {
    // Only builds the record; sendCards stores and sends it. The friend travels as content (the
    // name) and objectId (the id).
    auto m = std::make_shared<JXMessageObject>();
    m->timeSend = now;
    m->setFromUserId(myUserId);
    m->setToUserId(conversation.userId);
    const bool group = !conversation.roomId.isEmpty();
    m->setIsGroup(group);
    if (group) m->fromUserName = myNickname;
    m->content = friendName;
    m->objectId = friendId;
    m->type = qint64(8);
    m->isSend = qint64(0);
    m->isRead = qint64(0);
    m->isReadDel = qint64(0);
    bool ok = false;
    // The timeout is in days and timeSend in seconds: with now = 1000 and "0.5" the card is
    // deleted at 1000 + 43200 = 44200. Zero, a negative value or text that is no number sets no
    // delete time.
    const double days = conversation.chatRecordTimeOut.toDouble(&ok);
    if (ok && days > 0) m->setDeleteTime(now + days * 86400.0);
    m->setMsgId();
    return m;
}

// --- meetings -----------------------------------------------------------------------

QString FMChatActions::freshMeetingRoom() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString out;
    // Each word is padded to 8 digits, so 0x1f becomes "0000001f". Without the padding a small
    // word would shorten the room below 32 digits.
    for (quint32 w : words) out += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return out;
}

// --- the chat's actions -------------------------------------------------------------

FMChatActions::FMChatActions(std::shared_ptr<FMUserModel> conversation, const QString& myUserId, QObject* parent)
    : QObject(parent), m_user(std::move(conversation)), m_myUserId(myUserId) {}

// Completions hold only a weak pointer to this flag. They find it false or gone once destruction
// has begun, and return before touching `this`.
FMChatActions::~FMChatActions() { *m_alive = false; }

QString FMChatActions::conversationId() const { return m_user ? m_user->userId : QString(); }

bool FMChatActions::isGroup() const { return m_user && !m_user->roomId.isEmpty(); }

// Exactly one signal at most follows a call: collectRefused at once, or collected when the service
// has accepted. A failed request emits neither.
void FMChatActions::addCollects(const QList<Msg>& messages) {
    if (messages.isEmpty()) return;
    bool refused = false;
    auto models = collectModels(messages, conversationId(), m_myUserId, &refused);
    if (refused) {
        Q_EMIT collectRefused();
        return;
    }
    // Reached with no models when the list held only null messages.
    if (models.isEmpty()) return;
    auto api = std::make_shared<FMAddCollectsAPI>();
    api->collects = models;
    // Weak, so that a pending request does not keep the flag alive after this object.
    std::weak_ptr<bool> alive = m_alive;
    api->completion = [this, alive](const FMAPIResult& result) {
        if (!alive.lock() || !*alive.lock()) return;
        if (result.isSuccess()) Q_EMIT collected();
    };
    api->request()();
}

void FMChatActions::deleteOrWithdraw(const Msg& m, int deleteType) {
    // Without an id neither the store nor the service could tell which message is meant.
    if (!m || m->messageId.isEmpty()) return;
    // A line only this client holds goes here: the service has nothing of
    // it to delete, and would refuse the id. The row shown says so itself:
    // a read of the store may wait on a lock another program holds.
    if (deleteType == 1 && m->isLocalLine()) {
        FMKeptDeletion::deleteHere(m->key()); // announces the deletion
        return;
    }
    auto api = std::make_shared<FMMsgDeleteOrWithdrawAPI>();
    // The message as this conversation holds it: its sender with its id.
    api->message = {conversationId(), m->fromUserId(), m->messageId};
    api->isGroup = isGroup();
    api->isOfficial = false;
    api->deleteType = quint64(deleteType);
    // Once the server accepts, the endpoint's store change removes or
    // rewrites the row: nothing more to tell here.
    api->request()();
}

QList<FMChatActions::Msg> FMChatActions::sendCards(const QStringList& friendIds,
                                                   const std::function<void(const Msg&, const QString&)>& send) {
    QList<Msg> out;
    if (!m_user) return out;
    const FMIdentity& me = FMAccount::get();
    FMKeptMessage::Refusals refusals;
    for (const QString& id : friendIds) {
        // A friend without a stored row still gets a card, with the id standing in for the name.
        auto row = FMUserModel::FDB_read<FMUserModel>(id);
        const QString name = row ? row->userNickname() : id;
        Msg m = cardMessage(*m_user, id, name, m_myUserId.isEmpty() ? me.userId() : m_myUserId, me.nickname(),
                            JXTimerSource::shared()->now());
        // A card is stored before it is handed to `send`, and one that is not kept is left out of
        // the result too. The same `refusals` serves the whole loop; one per card would lose track
        // of what was already told.
        if (!FMKeptMessage::keep(*m, FMKeptMessage::Announce::Yes, &refusals)) continue;
        // The room is empty for a single chat. Without a `send` callback the cards are still
        // stored and returned.
        if (send) send(m, isGroup() ? m_user->roomId : QString());
        out << m;
    }
    return out;
}

QString FMChatActions::startMeeting(bool audio, const Msg& clicked, const QStringList& invitedIds) {
    if (conversationId().isEmpty()) return QString();
    const int type = audio ? 120 : 115;
    const QString meetingNo = clicked ? clicked->fileName() : QString();
    // The room is settled once, before the loop, so every invitation and the opened page name the
    // same one. Joining from a clicked invitation reuses its objectId; drawing a new room there
    // would separate the person from the others.
    const QString room = clicked && !clicked->objectId.isEmpty() ? clicked->objectId : freshMeetingRoom();
    JXMeetingObject* meeting = JXMeetingObject::current();
    FMKeptMessage::Refusals refusals;
    for (const QString& id : invitedIds) {
        auto row = FMUserModel::FDB_read<FMUserModel>(id);
        // Unlike in sendCards, a friend without a stored row is passed on with an empty name.
        const QString name = row ? row->userNickname() : QString();
        if (meeting)
            meeting->sendMeetingInvite(id, name, room, meetingNo, type, &refusals);
        else
            qCWarning(lcPresentation) << "a meeting invitation was not sent: no call signalling";
    }
    FMAudioVideoManager::openAudioVideoRoom(type, room);
    return room;
}

// --- quote bar ----------------------------------------------------------------------

QString FMQuoteLookupRoom(const JXMessageObject& m) {
    // The receiver is tried before the object id, and length alone decides: a 12-character
    // receiver with a 32-character objectId gives the objectId.
    if (m.toUserId().size() >= 13) return m.toUserId();
    if (m.objectId.size() >= 13) return m.objectId;
    return QString();
}

QString FMQuoteTitle(const JXMessageObject& m) {
    const QString room = FMQuoteLookupRoom(m);
    // No room is passed as nullopt rather than as an empty string, which keeps "no room" distinct
    // from a room id.
    const std::optional<QString> shown =
        FMNickManager::getShowNickName(m.fromUserId(), room.isEmpty() ? std::nullopt : std::optional<QString>(room));
    // A sender nobody has a name for is still named: by the name the message
    // carries, else by the id.
    QString name = shown && !shown->isEmpty() ? *shown : m.fromUserName;
    if (name.isEmpty()) name = m.fromUserId();
    // The three texts go into one arg call, which replaces all places in a single pass. With
    // chained calls, a "%3" inside a sender's name would be taken for a place to fill.
    return QStringLiteral("%1 %2:%3").arg(FMMessageTexts::L(QStringLiteral("回复")), name,
                                          FMMessageManager::getLastContent(m));
}
