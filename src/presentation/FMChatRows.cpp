/*
 * Turns stored messages into what the chat's rows show: cell kind, texts, names, quote, links,
 * icons and menu. rowValue() is the centre: it looks up the type's kind and traits, fills the
 * common fields, chooses the text, then lets the helper for the kind's content add its own. Names
 * come through showName() and JSON bodies through jsonObjectOf(), so a missing name or malformed
 * body falls back instead of failing. No row state is kept between calls; dependsOnContacts()
 * tells which values hold names that can go stale.
 */
#include "presentation/FMChatRows.h"

#include "contacts/FMNickManager.h"
#include "files/FMFileNames.h"
#include "files/FMMessageFiles.h"
#include "foundation/FMString.h"
#include "foundation/JXConstant.h"
#include "presentation/FMChatActions.h"
#include "presentation/FMChatKinds.h"
#include "presentation/FMMediaRows.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMNoticeModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMessageType.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>
#include <QJsonDocument>
#include <QJsonObject>

namespace FMChatRows {

namespace {

QString localized(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// Text that is no JSON object (empty, broken, an array) gives an empty object, so callers see only
// absent keys and need no error path.
QJsonObject jsonObjectOf(const QString& text) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    return doc.isObject() ? doc.object() : QJsonObject();
}

bool isWalletNotice(const JXMessageObject& m, const QString& conversationId) {
    // Only the wallet account's own notices are cards, whatever the conversation holds.
    const QString wallet = QStringLiteral("1100");
    if (conversationId != wallet || m.fromUserId() != wallet) return false;
    // fromId may carry a part after a slash: `1100/x` passes by its first section, while an empty
    // fromId leaves the decision to fromUserId().
    if (!m.fromId.isEmpty() && m.fromId.section(QLatin1Char('/'), 0, 0) != wallet) return false;
    const QJsonObject o = jsonObjectOf(m.content);
    for (const char* key : {"messageDes", "title", "value1", "coin"})
        if (!o.contains(QLatin1String(key))) return false;
    return true;
}

QString showName(const QString& userId, const std::optional<QString>& room, const QString& fallback) {
    const std::optional<QString> name = FMNickManager::getShowNickName(userId, room);
    return name && !name->isEmpty() ? *name : fallback;
}

} // namespace

QString kindOf(const JXMessageObject& m, const QString& conversationId, FMChatKinds::Layout layout) {
    // Asked first, since cellOf() is not told the conversation, on which a wallet card depends.
    if (isWalletNotice(m, conversationId)) return QStringLiteral("FMWalletMsgCell");
    return FMChatKinds::cellOf(m, layout);
}

const QStringList& bubbleKinds() { return FMChatKinds::cells(FMChatKinds::Layout::Chat); }

bool isEmptyKind(const QString& kind) { return kind == QLatin1String(FMChatKinds::kEmptyCell); }

bool showsHeaderAfter(const JXMessageObject* previous, const JXMessageObject& m) {
    if (!previous) return true;
    // Strictly later: a message exactly kHeaderGap after the previous one, or older than it, gets
    // no header.
    return m.timeSend.toDouble() > previous->timeSend.toDouble() + kHeaderGap;
}

FMMessageKey quotedKeyOf(const JXMessageObject& m, const QString& conversationId) {
    const QJsonObject o = jsonObjectOf(m.objectId);
    // toVariant() lets an id written as a JSON number through as well: 123 becomes "123".
    const QString id = o.value(QLatin1String("messageId")).toVariant().toString();
    if (id.isEmpty()) return {};
    return {conversationId, o.value(QLatin1String("fromUserId")).toVariant().toString(), id};
}

// Prefers the stored message to the copy inside the reply, and answers a single space, not an
// empty string, when there is nothing to show. The cases go in order: stored and recalled, stored
// (with its words or the deleted mark), then the copy in objectId.
QString quoteOf(const JXMessageObject& m, const JXMessageObject* stored) {
    const QString blank = QStringLiteral(" ");
    const QJsonObject o = jsonObjectOf(m.objectId);
    if (o.isEmpty()) return blank;
    // Deleted here, burnt or cleared: its tombstone is all that is kept.
    const bool removed = stored && stored->isDelete;
    // Recalled since it was quoted: its row is the recall's notice line now,
    // and the quote says that instead of any words.
    if (stored && !removed && stored->typeValue() == JXMessageTypeRemind) {
        const QString notice = FMMessageManager::getLastContent(*stored);
        return notice.trimmed().isEmpty() ? blank : notice;
    }
    QString preview, from, to, carriedName;
    bool isGroup = false;
    if (stored) {
        // Kept here: its own words, type and sender, whatever the reply's
        // copy claims they were; removed: that it was, never the copy's words.
        preview = removed ? FMMessageTexts::format(QStringLiteral("[%@]"), {localized("该消息已删除")})
                          : FMMessageManager::getLastContent(*stored);
        from = stored->fromUserId();
        to = stored->toUserId();
        isGroup = stored->getIsGroup();
        carriedName = stored->fromUserName;
    } else {
        // Not kept here: the reply's copy, of which only what the quote line
        // needs is read (no decryption, no store access).
        JXMessageObject quoted;
        quoted.type = o.value(QLatin1String("type")).toVariant();
        quoted.content = o.value(QLatin1String("content")).toString();
        preview = FMMessageManager::getLastContent(quoted);
        from = o.value(QLatin1String("fromUserId")).toVariant().toString();
        to = o.value(QLatin1String("toUserId")).toVariant().toString();
        const QJsonValue group = o.value(QLatin1String("isGroup"));
        // Accepts both `true` and 1; toInt() makes 0 of a string, so "1" reads as no group.
        isGroup = group.toBool() || group.toInt() == 1;
        carriedName = o.value(QLatin1String("fromUserName")).toString();
    }
    QString name = showName(from, isGroup ? std::optional<QString>(to) : std::nullopt, carriedName);
    // Nobody has a name for the sender and the record carries none: the id.
    if (name.isEmpty()) name = from;
    const QString quote = FMMessageTexts::Lf(QStringLiteral("%@:%@"), {name, preview});
    return quote.isEmpty() ? blank : quote;
}

// Answers text for two types and an empty string for others: a packet's line depends on whether
// this user sent it, a taken packet's names the taker first and the packet's owner second.
QString redPacketText(const JXMessageObject& m, const QString& myUserId) {
    if (m.typeValue() == JXMessageTypeRedPacket)
        return localized(FMString::isEqualToUserId(m.fromUserId(), myUserId) ? "发出红包请在手机端查看"
                                                                             : "收到红包请在手机端查看");
    if (m.typeValue() != JXMessageTypeRedPacketTaken) return {};
    QString group;
    // An id of at least 13 characters is taken as a group's; the receiver wins over objectId, and
    // with neither the names are looked up outside a group.
    if (m.toUserId().size() >= 13) group = m.toUserId();
    else if (m.objectId.size() >= 13) group = m.objectId;
    const std::optional<QString> room = group.isEmpty() ? std::nullopt : std::optional<QString>(group);
    return FMMessageTexts::format(localized("%@领取了%@的红包"), {showName(m.fromUserId(), room, m.fromUserName),
                                                               showName(m.toUserId(), room, m.toUserName)});
}

QString headerTime(const JXMessageObject& m) {
    if (!m.timeSend.isValid() || m.timeSend.isNull()) return {};
    // timeSend is in seconds and may have a fraction: 1.5 becomes 1500 ms, shown in local time.
    return QDateTime::fromMSecsSinceEpoch(qint64(m.timeSend.toDouble() * 1000.0)).toString(QStringLiteral("MM-dd HH:mm"));
}

QString remindText(const JXMessageObject& m) { return remindText(m, m.isShowTime); }

QString remindText(const JXMessageObject& m, bool showTime) {
    if (m.typeValue() != JXMessageTypeRemind) return {};
    // The two-argument arg() fills both places in one pass, so a `%2` inside the message's own
    // content stays as written.
    return showTime ? QStringLiteral("%1 (%2)").arg(m.content, headerTime(m)) : m.content;
}

// Same length rule as in redPacketText(), the receiver before objectId; empty when neither fits.
QString groupOfInvitation(const JXMessageObject& m) {
    if (m.toUserId().size() >= 13) return m.toUserId();
    if (m.objectId.size() >= 13) return m.objectId;
    return {};
}

QJsonObject linkContent(const JXMessageObject& m) { return jsonObjectOf(m.content); }

QString linkCover(const QJsonObject& content) {
    const QJsonArray list = content.value(QLatin1String("coverUrlList")).toArray();
    // A non-empty list decides alone: a first entry that is no string gives an empty cover and
    // `img` is not tried.
    if (!list.isEmpty()) return list.first().toString();
    const QJsonValue img = content.value(QLatin1String("img"));
    return img.isString() ? img.toString() : QString();
}

// Expects a plain address: `/a b?x=1` becomes `/a%20b?x=1`, but an already encoded `%20` would
// become `%2520`.
QString encodedAddress(const QString& address) {
    // Everything a query may hold stays; the rest (spaces, quotes, '%' ...) is encoded.
    return QString::fromLatin1(QUrl::toPercentEncoding(address, QByteArrayLiteral("!$&'()*+,;=:@/?-._~")));
}

// objectId names the group and fileName() the notice. False only when a member's stored list lacks
// the notice; a missing group or another status leaves it listed.
bool noticeListed(const JXMessageObject& m) {
    const auto group = FDBModel::FDB_read<FMUserModel>(m.objectId);
    if (!group) return true;
    // Only a member's record holds the service's list: the look-up of a
    // group she is out of is refused, so what its list lacks says nothing.
    if (group->groupStatus != FMGroupStatusMember) return true;
    for (const auto& notice : group->noticeModels())
        if (notice && notice->noticeId == m.fileName()) return true;
    return false;
}

QList<FMTextLink> linksOf(const QString& text) {
    QList<FMTextLink> links;
    if (!text.contains(QLatin1String("http"), Qt::CaseInsensitive) && !text.contains(QLatin1String("www."), Qt::CaseInsensitive))
        return links;
    static const QRegularExpression address(QStringLiteral("(?:https?://|www\\.)[^\\s\\[\\]<>\"'\u3000-\u303f\uff01-\uff0f\uff1a-\uff20]+"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QString trailing = QStringLiteral(".,;:!?)}");
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString found = match.captured();
        while (!found.isEmpty() && trailing.contains(found.back())) found.chop(1);
        const bool bare = found.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
        const QUrl url(bare ? QStringLiteral("http://") + found : found, QUrl::StrictMode);
        // Only web pages open from a message; "www." alone is no address.
        if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            continue;
        links.append({int(match.capturedStart()), int(found.size()), url.toString(QUrl::FullyEncoded)});
    }
    return links;
}

// Types without an icon of their own share one; own calls take the `_highlight` picture.
QString callIcon(int type, bool isMySend) {
    const FMChatKinds::Kind* kind = FMChatKinds::of(type);
    const QString name = QLatin1String(kind && kind->icon ? kind->icon : "screenshare_call_closed_icon");
    return isMySend ? name + QStringLiteral("_highlight") : name;
}

namespace {

void fillCard(FMChatRowValue& v, const JXMessageObject& m, const QString& myUserId) {
    const bool official = v.type == JXMessageTypeOfficialCard;
    // Hidden users are settled first, and imageId stays empty so that the picture does not give
    // them away; a user not stored here is shown as the card says.
    const auto user = FDBModel::FDB_read<FMUserModel>(m.objectId);
    // Someone who hides from others is shown as "*" (not to themselves).
    if (user && user->hiding() && !FMString::isEqualToUserId(user->userId, myUserId)) {
        v.title = QStringLiteral("*");
        v.caption = localized(official ? "创作号名片" : "JX_BusinessCard");
        return;
    }
    if (!official) {
        v.imageId = m.objectId;
        v.title = m.content;
        v.caption = localized("JX_BusinessCard");
        return;
    }
    const QJsonObject account = jsonObjectOf(m.content);
    if (!account.isEmpty()) {
        v.imageId = account.value(QLatin1String("serviceUserId")).toVariant().toString();
        const QJsonValue name = account.value(QLatin1String("name"));
        v.title = name.isString() ? name.toString() : QString();
    }
    v.caption = localized("创作号名片");
}

void fillLink(FMChatRowValue& v, const JXMessageObject& m) {
    const QJsonObject o = linkContent(m);
    const QJsonValue title = o.value(QLatin1String("title"));
    v.title = title.isString() ? title.toString() : QString();
    const QString cover = linkCover(o);
    if (!cover.isEmpty()) v.imageUrl = encodedAddress(cover);
    v.caption = localized("链接");
}

void fillInvitation(FMChatRowValue& v, const JXMessageObject& m) {
    // The group found here only chooses the inviter's nickname; the picture comes from objectId.
    const QString group = groupOfInvitation(m);
    const std::optional<QString> room = group.isEmpty() ? std::nullopt : std::optional<QString>(group);
    v.title = showName(m.fromUserId(), room, m.fromUserName) + localized("JX_InviteYouToJoinGroupChat") + m.content;
    v.imageId = m.objectId;
    v.imageIsGroup = true;
    v.caption = localized("群聊邀请");
}

void fillKeyRequest(FMChatRowValue& v, const JXMessageObject& m) {
    v.title = localized("我目前无法正常群聊，向您请求密钥，开启群聊");
    v.imageId = m.objectId;
    v.imageIsGroup = true;
    v.caption = localized("发送秘钥");
}

void fillNotice(FMChatRowValue& v, const JXMessageObject& m) {
    v.inactive = !noticeListed(m);
    v.caption = localized(v.inactive ? "公告已删除" : "查看");
}

} // namespace

FMChatRowValue rowValue(const JXMessageObject& m, const QString& myUserId) {
    return rowValue(m, myUserId, m.isShowTime);
}

// Must cover each place where rowValue() takes a name from the contacts: the sender of a received
// group message here, the other kinds by their NamesContacts trait. A new use of showName() needs
// the trait, or its rows keep an old name.
bool dependsOnContacts(const FMChatRowValue& v) {
    if (v.isGroup && !v.isMySend) return true;
    return FMChatKinds::has(v.type, FMChatKinds::NamesContacts);
}

// Builds the row in two passes over the content kind: first the text, then what the kind adds.
// `quoted` is the stored original of a reply's quote and is used for replies only; null makes
// quoteOf() read the reply's copy.
FMChatRowValue rowValue(const JXMessageObject& m, const QString& myUserId, bool showTime,
                        const JXMessageObject* quoted) {
    using FMChatKinds::Content;
    FMChatRowValue v;
    v.key = m.key();
    v.messageId = m.messageId;
    v.type = m.typeValue();
    const FMChatKinds::Kind* kind = FMChatKinds::of(v.type);
    const quint16 traits = kind ? kind->traits : 0;
    const Content content = kind ? kind->content : Content::Text;
    v.isMySend = m.getIsMySend();
    v.isGroup = m.getIsGroup();
    v.showTime = showTime && !(traits & FMChatKinds::NoticeLine);
    v.timeText = headerTime(m);
    v.fromUserId = m.fromUserId();
    if (v.isGroup && !v.isMySend) v.senderName = showName(v.fromUserId, m.toUserId(), m.fromUserName);
    v.isReadDel = m.isReadDel.toBool();
    v.burningForMe = v.isReadDel && !v.isMySend;
    // A missing read state counts as read, except for a received burn
    // message: its words wait for the click that reads it (a record from the
    // server's history may come without one).
    const bool readKnown = m.isRead.isValid() && !m.isRead.isNull();
    v.isRead = readKnown ? m.isRead.toBool() : !v.burningForMe;
    v.sendState = m.isSend.toInt();
    switch (content) {
    // Given showTime and not v.showTime, which is off for kinds with the NoticeLine trait: here
    // the time goes into the text itself.
    case Content::Remind: v.text = remindText(m, showTime); break;
    case Content::RedPacket: v.text = redPacketText(m, myUserId); break;
    default:
        // A sticker's text is the name of its picture, which shows uncovered.
        if (v.burningForMe && !v.isRead && v.type != JXMessageTypeSticker) {
            // v.text holds only the prompt and v.links stays empty until the message is read.
            v.text = localized("点击查看");
            v.isPlaceholder = true;
        } else {
            v.text = m.content;
            // Done before linksOf(), since each removed `\r` would shift the offsets of the links
            // after it.
            v.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (traits & FMChatKinds::Links) v.links = linksOf(v.text);
        }
    }
    switch (content) {
    case Content::Reply: v.quote = quoteOf(m, quoted); break;
    case Content::Card: fillCard(v, m, myUserId); break;
    case Content::Link: fillLink(v, m); break;
    case Content::Invitation: fillInvitation(v, m); break;
    case Content::KeyRequest: fillKeyRequest(v, m); break;
    case Content::Notice: fillNotice(v, m); break;
    case Content::Call: v.icon = callIcon(v.type, v.isMySend); break;
    default: break;
    }
    // A line this client wrote itself was never sent: nothing to mark.
    v.showsMarks = v.isMySend && !v.isGroup && !(traits & FMChatKinds::NoticeLine) && m.isVisible() && !m.isLocalLine();
    if (traits & FMChatKinds::Media) {
        if (traits & FMChatKinds::Picture) v.media = FMMediaRows::pictureSize(m);
        v.timeLen = FMMediaRows::timeLenOf(m);
        v.fileName = FMMessageFiles::shownName(m);
        v.isUpload = m.isUpload.toBool();
        if (m.content.startsWith(QLatin1String("http"))) v.mediaUrl = m.content;
        v.localFile = FMMessageFiles::localCopy(m);
    }
    return v;
}

namespace {

// Gives the menu by kind before menuActions() trims it. A text offers Copy, Forward, Collect,
// Reply, MultiSelect and Delete; a card lacks Copy and Collect, a link lacks Copy. Of these three
// kinds, own messages also get Withdraw.
QList<int> kindActions(const JXMessageObject& m) {
    using FMChatKinds::Menu;
    const Menu menu = FMChatKinds::menuOf(m.typeValue());
    switch (menu) {
    case Menu::None: return {};
    case Menu::Text: case Menu::Card: case Menu::Link: {
        // A burn message of these kinds can only be deleted: it is not copied, passed on or
        // quoted.
        if (m.isReadDel.toBool()) return {Delete};
        // Cards and links: no copy; links may be collected.
        QList<int> actions;
        if (menu == Menu::Text) actions << Copy;
        actions << Forward;
        if (menu != Menu::Card) actions << Collect;
        actions << Reply << MultiSelect << Delete;
        if (m.getIsMySend()) actions << Withdraw;
        return actions;
    }
    default: return FMMediaRows::menuActions(m, FMMessageFiles::hasLocalCopy(m));
    }
}

} // namespace

QList<int> menuActions(const JXMessageObject& m) {
    QList<int> actions = kindActions(m);
    // Only what the action takes is offered: a quoted reply is not
    // collected, a group file's bubble has nothing to copy.
    if (FMChatActions::collectType(m.typeValue()) < 0) actions.removeAll(Collect);
    if (actions.contains(Copy) && FMChatActions::copyPayload(m).kind == FMChatActions::CopyPayload::None)
        actions.removeAll(Copy);
    return actions;
}

QString menuTitle(int action) {
    // The action's number is the index, so this order must follow the actions' values; outside 0
    // to 7 the title is empty.
    static const char* const titles[] = {"复制", "转发", "翻译", "收藏", "回复", "多选", "删除", "撤回"};
    return action >= 0 && action < 8 ? localized(titles[action]) : QString();
}

// Burn messages and kinds with ReceiptWhenOpened are left out: being seen in the list is not yet
// reading them. FMChatRoomReactor::rowsShown() asks this before it sends a receipt.
bool sendsReceiptWhenShown(const JXMessageObject& m) {
    return !m.isReadDel.toBool() && !FMChatKinds::has(m.typeValue(), FMChatKinds::ReceiptWhenOpened);
}

bool showsTick(int type) { return FMChatKinds::has(type, FMChatKinds::Tick); }

} // namespace FMChatRows
