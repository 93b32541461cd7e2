/*
 * Turns what the person typed, picked or recorded into stored messages of one conversation and
 * starts them on their way. sendIt runs the gag check, then the conversation check, then looks for
 * missing files, and only then walks the items through sendText and sendFileWithURL. Those two and
 * sendVoice build the record, store it and emit messageStored; a text goes straight to the IM
 * session, a file to startUpload. Only sendIt makes the refusal checks, so a caller of the other
 * send methods must make them first.
 */
#include "presentation/FMChatSender.h"
#include "presentation/FMMediaRows.h"

#include "files/FMFileHelpers.h"
#include "files/FMFileServer.h"
#include "foundation/FMUserInterface.h"
#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "im/JXXMPP.h"
#include "storage/FMKeptMessage.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

namespace {

QString L(const QString& key) { return JXConstant::sharedInstance()->LocalizedWithStr(key); }

// 32 lower-case hexadecimal characters.
QString freshName() { return QUuid::createUuid().toString(QUuid::Id128).toLower(); }

} // namespace

FMChatSender::FMChatSender(std::shared_ptr<JXXMPP> im, std::shared_ptr<FMUserModel> user, QObject* parent)
    : QObject(parent), m_im(std::move(im)), m_user(std::move(user)) {}

FMChatSender::~FMChatSender() = default;

bool FMChatSender::isGroup() const { return m_user && !m_user->roomId.isEmpty(); }

// Offline is tested first, so a group that was left still answers Offline while there is no
// session or it is not logged in. A group looks only at groupStatus, a one-to-one conversation
// only at isBeenBlack. With no conversation row nothing is refused here; the send methods answer
// null instead.
FMChatSender::Refusal FMChatSender::conversationRefusal() const {
    if (!m_im || m_im->isLogined() != 1) return Refusal::Offline;
    if (!m_user) return Refusal::None;
    if (isGroup()) {
        if (m_user->groupStatus == 2) return Refusal::DissolvedGroup;
        if (m_user->groupStatus == 1) return Refusal::LeftGroup;
        return Refusal::None;
    }
    return m_user->isBeenBlack ? Refusal::Blacklisted : Refusal::None;
}

// 0 means no gag, and the end second itself is still gagged: with an end of 1000, a clock at 1000
// refuses and one at 1001 does not.
FMChatSender::Refusal FMChatSender::gagRefusal() const {
    return m_disableSay > 0 && m_disableSay >= TimeUtil::now() ? Refusal::Gagged : Refusal::None;
}

QString FMChatSender::refusalText(Refusal refusal) const {
    switch (refusal) {
    case Refusal::None:
    case Refusal::Offline: return {};
    case Refusal::LeftGroup: return L(QStringLiteral("JX_OutOfTheGroup1"));
    case Refusal::DissolvedGroup: return L(QStringLiteral("JX_DissolutionGroup1"));
    case Refusal::Blacklisted: return L(QStringLiteral("TO_BLACKLIST"));
    case Refusal::Gagged:
        return TimeUtil::formatDate(QDateTime::fromSecsSinceEpoch(qint64(m_disableSay)),
                                    QStringLiteral("yyyy-MM-dd HH:mm")) +
               L(QStringLiteral("JXChatVC_GagTime"));
    }
    return {};
}

// True means stop, not go. An offline session makes its own reconnect offer; the plain alert
// stands in when there is no session object to ask.
bool FMChatSender::sendMsgCheck() {
    const Refusal r = conversationRefusal();
    if (r == Refusal::None) return false;
    if (r == Refusal::Offline) {
        if (m_im) m_im->offerReconnect();
        else FMUI::get().showAlert(L(QStringLiteral("JX_Reconnect")));
    } else {
        FMUI::get().showAlert(refusalText(r));
    }
    return true;
}

bool FMChatSender::showDisableSay() {
    if (gagRefusal() == Refusal::None) return false;
    FMUI::get().showAlert(refusalText(Refusal::Gagged));
    return true;
}

FMChatSender::Outcome FMChatSender::sendIt(const QList<FMChatTextViewInputInfo>& items, const Msg& quoted) {
    Outcome out;
    out.itemsTotal = items.size();
    // An account's conversation is never gagged, left or blacklisted.
    if (!m_accountConversation && showDisableSay()) {
        out.refusal = Refusal::Gagged;
        return out;
    }
    if (!m_accountConversation && sendMsgCheck()) {
        out.refusal = conversationRefusal();
        return out;
    }
    // The files are looked at before the first item goes, because a text ahead of a missing file
    // would otherwise already have left. The early return leaves itemsDone at 0, so clearInput()
    // stays false.
    bool hasFile = false;
    for (const auto& item : items) {
        if (item.type != FMChatTextViewInputInfo::File) continue;
        hasFile = true;
        if (!QFileInfo(item.filePathURL).isFile()) out.missingFiles << item.filePathURL;
    }
    if (!out.missingFiles.isEmpty()) return out;
    // One file among the items drops the quote for the whole send. Without files, each text that
    // is not blank gets the same quote.
    const Msg quote = quoted && !hasFile && !m_accountConversation ? quoted : nullptr;
    for (const auto& item : items) {
        if (item.type == FMChatTextViewInputInfo::File) {
            const QFileInfo file(item.filePathURL);
            if (auto m = sendFileWithURL(item.filePathURL)) {
                out.messages << m;
            } else if (!FMChatInput::isTooLarge(file.size())) {
                // Its file is there (checked above): the store did not keep it.
                out.notStored = true;
                break;
            }
            ++out.itemsDone;
            continue;
        }
        // A blank stretch (between files, say) sends nothing and stops nothing.
        const QString text = m_accountConversation ? item.msgString
                                                   : FMChatInput::cutText(FMChatInput::trimmedText(item.msgString));
        // For an ordinary conversation the trim came before the cut, so blanks at the edges do not
        // use up the length limit. An account's text is untrimmed, so one made only of spaces is
        // still sent.
        if (!text.isEmpty()) {
            auto m = sendText(text, m_accountConversation ? QString() : item.mentionUserIds, quote);
            if (!m) {
                // Stopping here keeps the order: if the second of three items is not kept,
                // itemsDone is 1 of 3 and the input holds on to the last two.
                out.notStored = true;
                break;
            }
            out.messages << m;
            out.quoteSent = out.quoteSent || quote;
        }
        ++out.itemsDone;
    }
    return out;
}

FMChatSender::Msg FMChatSender::sendText(const QString& text, const QString& mentionUserIds, const Msg& quoted) {
    if (!m_user || text.isEmpty()) return nullptr;
    auto msg = prepare(quoted ? 94 : 1, text);
    if (!msg) return nullptr;
    // objectId has two uses: the quoted message as JSON for type 94, the mention ids for type 1. A
    // quoted reply therefore carries no mention ids.
    if (quoted) {
        auto copy = quoted->copyModel();
        copy->isEncrypt = false;
        copy->setEncryptType(0);
        msg->objectId = copy->fm_modelToJSONString();
    } else {
        msg->objectId = mentionUserIds;
    }
    if (!store(msg)) return nullptr;
    if (m_im) m_im->sendMessage(msg, isGroup() ? m_user->roomId : QString());
    Q_EMIT messageStored(msg);
    return msg;
}

bool FMChatSender::store(const Msg& msg) {
    // A message is shown, and leaves, only once it is stored.
    return FMKeptMessage::keep(*msg);
}

// Uses m_user without a test, so each caller checks it first. A null from the message manager is
// passed on.
FMChatSender::Msg FMChatSender::prepare(int type, const QString& content) const {
    auto msg = FMMessageManager::prepareSendMsgToUserId(m_user->userId, type, content);
    if (msg && msg->toUserId().isEmpty()) {
        // A conversation whose row is not stored yet still goes to its peer.
        msg->setToUserId(m_user->userId);
        msg->setIsGroup(isGroup());
        msg->chatType = isGroup() ? 2 : 1;
    }
    return msg;
}

FMChatSender::Msg FMChatSender::makeFileMessage(const QString& path, int type) {
    // The content is a fresh name (a video's is its file's own name) until
    // the upload puts the file's address there.
    const QString content = type == 6 && !m_accountConversation ? QFileInfo(path).completeBaseName() : freshName();
    // A video file "trip.final.mp4" gives "trip.final"; a name such as ".mp4" has nothing before
    // its last dot, so a fresh name fills in.
    auto msg = prepare(type, content.isEmpty() ? freshName() : content);
    if (!msg) return nullptr;
    msg->setFileName(path);
    msg->fileSize = QFileInfo(path).size();
    msg->isUpload = qint64(0);
    msg->isSend = qint64(0);
    msg->isRead = qint64(0);
    if (type == 9) msg->isReadDel = qint64(0);
    if (type == 2) {
        // A missing measurer gives QSize(), which is -1 x -1; qMax below turns a negative side
        // into 0.
        const QSize size = m_media.imageSize ? m_media.imageSize(path) : QSize();
        msg->location_x = qint64(qMax(0, size.width()));
        msg->location_y = qint64(qMax(0, size.height()));
    } else if (type == 6) {
        // The size of a video without a cover (an account's: a fixed square).
        msg->location_x = qint64(m_accountConversation ? 100 : 160);
        msg->location_y = qint64(m_accountConversation ? 100 : 220);
    }
    return msg;
}

FMChatSender::Msg FMChatSender::sendFileWithURL(const QString& path) {
    if (!m_user || path.isEmpty()) return nullptr;
    const QFileInfo info(path);
    if (!info.isFile() || FMChatInput::isTooLarge(info.size())) return nullptr;
    const int type = FMChatInput::messageTypeOfPath(path);
    auto msg = makeFileMessage(info.absoluteFilePath(), type);
    if (!msg || !store(msg)) return nullptr;
    Q_EMIT messageStored(msg);
    startUpload(msg);
    if (type == 6 && m_media.videoCover && !m_accountConversation) {
        // The first frame's size replaces the placeholder size when it comes.
        m_media.videoCover(msg->fileName(), [msg](QSize cover) {
            // The callback holds the message and not the sender, so it may come after the sender
            // is gone. An empty size leaves 160 x 220 in place.
            if (cover.width() <= 0 || cover.height() <= 0) return;
            msg->location_x = qint64(cover.width());
            msg->location_y = qint64(cover.height());
            msg->updateWithVideoCoverSize();
        });
    }
    return msg;
}

FMChatSender::Msg FMChatSender::sendVoice(const QString& amrPath, double seconds) {
    if (!m_user || amrPath.isEmpty()) return nullptr;
    const QFileInfo info(amrPath);
    if (!info.isFile()) return nullptr;
    // The content is the recording's id (the file's name) until the upload
    // puts the file's address there.
    auto msg = prepare(3, info.completeBaseName());
    if (!msg) return nullptr;
    msg->setFileName(info.absoluteFilePath());
    msg->fileSize = info.size();
    msg->timeLen = qint64(FMMediaRows::recordedTimeLen(seconds));
    msg->isUpload = qint64(0);
    msg->isSend = qint64(0);
    msg->isRead = qint64(0);
    if (!store(msg)) return nullptr;
    Q_EMIT messageStored(msg);
    startUpload(msg);
    return msg;
}

void FMChatSender::startUpload(const Msg& msg) {
    if (!msg) return;
    // The user chose this file to send: it may be uploaded. The transfer
    // front lives in the account's registry, not in this screen, and sends
    // the message once its file is up.
    FMFileHelpers::allowUploadSource(msg->fileName());
    // The source must be allowed before the front resumes. Without a front nothing starts here.
    if (auto front = FMFileServer::initWithMsg(*msg)) front->resume();
}
