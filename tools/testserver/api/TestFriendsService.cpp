/*
 * Plays the friends side of the service: friendships, blacklists, user search, conversation
 * switches and tags, held in memory per account. Each request passes through route, which finds
 * the asking account from its token, and then reaches a handler that checks the parameters before
 * it changes anything. Relations are directed: m_relations[a][b] is a's view of b, so a friendship
 * is two rows and handlers decide which side they touch. With a login service attached, its
 * accounts supply sessions, nicknames and privacy switches, and its profiles gain a "friends"
 * block from here. state and restoreState carry the data over to another run.
 */
#include "api/TestFriendsService.h"

#include "api/TestLoginService.h"
#include "state/StateJson.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace quibtest {
namespace {

// Ids of digits go out as JSON numbers, as the service sends them.
QJsonValue idValue(const QString& id) {
    // A JSON number is a double and exact only up to 2^53, and a leading zero would be lost, so
    // such ids stay text: "10012" becomes 10012, while "007" and "9007199254740992" go out as
    // strings.
    bool ok = false;
    const qint64 n = id.toLongLong(&ok);
    if (ok && !id.isEmpty() && id.at(0) != QLatin1Char('0') && n < (qint64(1) << 53)) return QJsonValue(double(n));
    return QJsonValue(id);
}

bool isFlag(const QString& v) { return v == QLatin1String("0") || v == QLatin1String("1"); }

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

} // namespace

TestFriendsService::TestFriendsService(TestApiServer& server, TestLoginService* accounts)
    : m_server(server), m_accounts(accounts) {
    route("friends/attention/list", &TestFriendsService::list);
    route("friends/attention/add", &TestFriendsService::add);
    route("friends/delete", &TestFriendsService::remove);
    route("friends/remark", &TestFriendsService::remark);
    route("friends/modify/phoneRemark", &TestFriendsService::phoneRemark);
    route("friends/blacklist/add", &TestFriendsService::blacklistAdd);
    route("friends/blacklist/delete", &TestFriendsService::blacklistDelete);
    route("friends/blacklist", &TestFriendsService::blacklist);
    route("nearby/user", &TestFriendsService::nearby);
    route("friends/update/OfflineNoPushMsg", &TestFriendsService::noPush);
    route("friends/member/setHideChatSwitch", &TestFriendsService::hideChat);
    route("friends/modify/encryptType", &TestFriendsService::encryptType);
    route("friends/update", &TestFriendsService::expiry);
    route("tigase/emptyMyMsg", &TestFriendsService::clearHistory);
    route("friendGroup/list", &TestFriendsService::tagList);
    route("friendGroup/add", &TestFriendsService::tagAdd);
    route("friendGroup/update", &TestFriendsService::tagUpdate);
    route("friendGroup/delete", &TestFriendsService::tagDelete);
    route("friendGroup/updateFriend", &TestFriendsService::tagUpdateFriend);
    route("friendGroup/updateGroupUserList", &TestFriendsService::tagUpdateUserList);
    if (m_accounts) {
        // The callback keeps `this`, so this service must stay alive for as long as the login
        // service may build profiles.
        m_accounts->decorateProfile = [this](const RecordedRequest& r, QJsonObject& profile) {
            const QString me = asker(r);
            const QString asked = r.param("userId");
            // Without a valid session, or for the asker's own profile, there is no relation to
            // show and the profile stays as it is.
            if (me.isEmpty() || asked == me) return;
            const QJsonObject friends = friendsObject(me, asked);
            if (!friends.isEmpty()) profile.insert("friends", friends);
        };
    }
}

// Binds an action to a member function. The session is checked here, once for all actions, so
// handlers can rely on `me` being a non-empty id and needn't look at the token themselves.
void TestFriendsService::route(const char* action, Handler handler) {
    m_server.setHandler(QString::fromLatin1(action), [this, handler](const RecordedRequest& r) {
        const QString me = asker(r);
        if (me.isEmpty()) return refuse(r, kNoSession, "access_token expired", "no session");
        return (this->*handler)(me, r);
    });
}

// Answers the account behind the request's token, or an empty string when the signature isn't
// valid or the token is missing or unknown. Tokens in m_sessions win over those of the login
// service.
QString TestFriendsService::asker(const RecordedRequest& r) const {
    if (r.verdict != SignatureVerdict::Valid) return QString();
    const QString token = r.param("access_token");
    if (token.isEmpty()) return QString();
    if (m_sessions.contains(token)) return m_sessions.value(token);
    if (m_accounts)
        for (const auto& s : m_accounts->sessions())
            if (s.token == token) return s.userId;
    return QString();
}

// The client receives the code and message; the reason goes into m_refusals only, prefixed with
// the action, for example "friends/delete: not friends 10012".
CannedReply TestFriendsService::refuse(const RecordedRequest& r, int code, const QString& message,
                                       const QString& reason) {
    m_refusals << r.action + ": " + reason;
    return CannedReply::error(code, message);
}

// A name set here wins over the account's own. An id known to neither still gets a name, so rows
// and profiles can be built for it: "10012" gives "user-10012".
QString TestFriendsService::nicknameOf(const QString& userId) const {
    if (m_nicknames.contains(userId)) return m_nicknames.value(userId);
    if (m_accounts)
        if (const auto* a = m_accounts->account(userId)) return a->nickname;
    return "user-" + userId;
}

// Looks up one direction without creating it. Handlers call this before they use
// m_relations[me][to], because operator[] would insert an empty row and so make a relation out of
// a mere question. The pointer leads into the stored map, so don't hold it across changes.
const TestFriendsService::Relation* TestFriendsService::relation(const QString& owner, const QString& peer) const {
    const auto owned = m_relations.constFind(owner);
    if (owned == m_relations.constEnd()) return nullptr;
    const auto it = owned->constFind(peer);
    return it == owned->constEnd() ? nullptr : &it.value();
}

// Creates the row if needed and keeps the blacklist flag in step with the status: -1 sets it, any
// other status clears it. Remarks and switches of an existing row survive, and so does its
// createTime, which is set the first time only. The peer's row isn't touched; callers update that
// side themselves.
TestFriendsService::Relation& TestFriendsService::setRelation(const QString& owner, const QString& peer, int status) {
    Relation& rel = m_relations[owner][peer];
    if (rel.createTime == 0) rel.createTime = nowSeconds();
    rel.status = status;
    rel.blacklist = status == -1;
    return rel;
}

// An empty object means no relation, and the profile callback then leaves "friends" out. The
// status goes out as stored, so a blacklisted peer shows -1 here, unlike in list.
QJsonObject TestFriendsService::friendsObject(const QString& asker, const QString& asked) const {
    const Relation* rel = relation(asker, asked);
    if (!rel) return {};
    QJsonObject friends{{"status", rel->status},          {"blacklist", rel->blacklist ? 1 : 0},
                        {"isBeenBlack", rel->isBeenBlack ? 1 : 0}, {"remarkName", rel->remarkName},
                        {"offlineNoPushMsg", rel->offlineNoPushMsg ? 1 : 0}};
    // The friendship's description, as the friend list carries it; an unset
    // one is left out.
    if (!rel->describe.isEmpty()) friends.insert("describe", rel->describe);
    return friends;
}

// --- friendships --------------------------------------------------------------------

CannedReply TestFriendsService::list(const QString& me, const RecordedRequest& r) {
    // An account may read its own list only; the userId sent must match the session.
    if (r.param("userId") != me) return refuse(r, kBadRequest, "参数错误", "userId " + r.param("userId"));
    // A missing or unreadable index becomes 0, the first page.
    const int pageIndex = r.param("pageIndex").toInt();
    const int pageSize = r.hasParam("pageSize") ? r.param("pageSize").toInt() : 10000;
    if (pageSize <= 0 || pageIndex < 0) return refuse(r, kBadRequest, "参数错误", "page");
    QJsonArray rows;
    const auto owned = m_relations.value(me);
    int index = 0;
    for (auto it = owned.cbegin(); it != owned.cend(); ++it, ++index) {
        // Page n covers positions n * pageSize up to, but not including, (n + 1) * pageSize: with
        // size 2, page 1 holds positions 2 and 3. The position advances for every stored row,
        // including those of status 0 that the next test drops.
        if (index < pageIndex * pageSize || index >= (pageIndex + 1) * pageSize) continue;
        const Relation& rel = it.value();
        if (rel.status == 0) continue;
        rows.append(QJsonObject{{"userId", idValue(me)},
                                {"toUserId", idValue(it.key())},
                                {"toNickname", nicknameOf(it.key())},
                                {"status", rel.status == -1 ? 2 : rel.status},
                                {"blacklist", rel.blacklist ? 1 : 0},
                                {"isBeenBlack", rel.isBeenBlack ? 1 : 0},
                                {"remarkName", rel.remarkName},
                                {"describe", rel.describe},
                                {"offlineNoPushMsg", rel.offlineNoPushMsg ? 1 : 0},
                                {"isOpenSnapchat", rel.isOpenSnapchat ? 1 : 0},
                                {"isSendMsgState", rel.isSendMsgState ? 1 : 0},
                                {"openTopChatTime", double(rel.openTopChatTime)},
                                {"hideChatSwitch", rel.hideChatSwitch ? 1 : 0},
                                {"encryptType", rel.encryptType},
                                {"createTime", double(rel.createTime)},
                                {"toUserType", 0}});
    }
    // Service accounts come on top of the first page and aren't counted in pageSize, so they don't
    // shift the relations on later pages. They have no stored row, hence the fixed values.
    if (listsServiceAccounts && pageIndex == 0)
        for (const ServiceAccount& a : serviceAccounts(serviceAccountLanguage)) {
            if (!a.inFriendLists) continue;
            rows.append(QJsonObject{{"userId", idValue(me)},
                                    {"toUserId", a.id.toLongLong()},
                                    {"toNickname", a.name},
                                    {"status", 2},
                                    {"blacklist", 0},
                                    {"isBeenBlack", 0},
                                    {"offlineNoPushMsg", 0},
                                    {"createTime", 0.0},
                                    {"toUserType", 6}});
        }
    return CannedReply::ok(rows);
}

// --- friend verification --------------------------------------------------------------

bool TestFriendsService::needsApproval(const QString& userId) const {
    // An account's own privacy switch decides, as its settings page shows it.
    if (m_accounts && m_accounts->account(userId)) return m_accounts->privacySwitch(userId, "friendsVerify") != 0;
    // An id without an account needs approval unless setFriendsVerify has said otherwise.
    return m_verify.value(userId, true);
}

// Writes to the place needsApproval reads from: the account's privacy switch if the account
// exists, m_verify if not. An entry made in m_verify no longer counts once the id has an account.
void TestFriendsService::setFriendsVerify(const QString& userId, bool verify) {
    if (m_accounts && m_accounts->account(userId)) m_accounts->setPrivacySwitch(userId, "friendsVerify", verify);
    else m_verify.insert(userId, verify);
}

CannedReply TestFriendsService::add(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    if (to.isEmpty() || to == me) return refuse(r, kBadRequest, "参数错误", "toUserId " + to);
    if (!r.hasParam("fromAddType")) return refuse(r, kBadRequest, "参数错误", "no fromAddType");
    // m_busy is the number of add requests still to be turned down. It is counted after the
    // parameter checks, so a malformed request doesn't use one up.
    if (m_busy > 0) {
        --m_busy;
        return refuse(r, kBusy, "系统繁忙", "busy");
    }
    // Both directions are read before either is changed, since the answer depends on what each
    // side had done so far.
    const Relation* mine = relation(me, to);
    const Relation* theirs = relation(to, me);
    // The answer's type tells what happened: 5 the peer has blacklisted the asker, 4 both were
    // friends already, 2 they are friends now, 1 the request waits for approval. Types 5 and 4
    // change nothing. The blacklist is tested first, so it also holds against an existing
    // friendship.
    int type = 1;
    if (theirs && theirs->blacklist) {
        type = 5;
    } else if (mine && mine->status == 2 && theirs && theirs->status == 2) {
        // A waiting request from the peer counts as approval. When A adds B, who wants approval,
        // A's row gets status 1 and the answer is type 1; when B then adds A, this branch finds
        // that 1, sets both rows to 2 and answers type 2.
        type = 4;
    } else if ((theirs && theirs->status == 1) || !needsApproval(to)) {
        setRelation(me, to, 2);
        setRelation(to, me, 2);
        type = 2;
    } else {
        // Only the asker's side is recorded; the peer's row is left alone until the peer adds the
        // asker in turn.
        setRelation(me, to, 1);
    }
    return CannedReply::ok(QJsonObject{{"type", type}, {"toUserId", idValue(to)}});
}

CannedReply TestFriendsService::remove(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    const Relation* mine = relation(me, to);
    // A row of status 0 counts as no friendship. A waiting request (1) or a blacklisted peer (-1)
    // can be removed like a friend.
    if (!mine || mine->status == 0) return refuse(r, kNotFriends, "对方不是你的好友", "not friends " + to);
    endFriendship(me, to);
    return CannedReply::ok();
}

// Drops both directions, and with them both sides' remarks, switches and blacklist flags. A later
// add starts from new rows with a new createTime. Calling it for two accounts without a relation
// changes no row.
void TestFriendsService::endFriendship(const QString& owner, const QString& peer) {
    m_relations[owner].remove(peer);
    m_relations[peer].remove(owner);
}

CannedReply TestFriendsService::remark(const QString& me, const RecordedRequest& r) {
    // The row's existence is enough; its status isn't looked at, so a waiting request or a
    // blacklisted peer can carry a remark too.
    const QString to = r.param("toUserId");
    // As for a deletion: no friendship (ended by either side), no remark.
    if (!relation(me, to)) return refuse(r, kNotFriends, "对方不是你的好友", "not friends " + to);
    if (!r.hasParam("remarkName") && !r.hasParam("describe")) return refuse(r, kBadRequest, "参数错误", "nothing to set");
    // As the service does: the request sets both, a missing one to empty.
    Relation& rel = m_relations[me][to];
    rel.remarkName = r.param("remarkName");
    rel.describe = r.param("describe");
    return CannedReply::ok();
}

// An empty text is refused, so unlike the remark this one can be replaced but not cleared. It is
// kept in the saved state and isn't part of the friend list or the profile block.
CannedReply TestFriendsService::phoneRemark(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    if (!relation(me, to)) return refuse(r, kNotFriends, "对方不是你的好友", "not friends " + to);
    if (r.param("phoneRemark").isEmpty()) return refuse(r, kBadRequest, "参数错误", "no phoneRemark");
    m_relations[me][to].phoneRemark = r.param("phoneRemark");
    return CannedReply::ok();
}

// Needs no earlier relation: blacklisting a stranger creates the asker's row.
CannedReply TestFriendsService::blacklistAdd(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    if (to.isEmpty() || to == me) return refuse(r, kBadRequest, "参数错误", "toUserId " + to);
    setRelation(me, to, -1);
    // The peer learns of it through a flag on their own row, whose status stays as it was. The
    // test keeps a peer who has no row from getting one.
    if (relation(to, me)) m_relations[to][me].isBeenBlack = true;
    return CannedReply::ok();
}

CannedReply TestFriendsService::blacklistDelete(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    const Relation* mine = relation(me, to);
    if (!mine || !mine->blacklist) return refuse(r, kBadRequest, "参数错误", "not blacklisted " + to);
    // The status before the blacklisting isn't stored, so the row goes to 2. setRelation clears
    // the blacklist flag along with it.
    setRelation(me, to, 2);
    if (relation(to, me)) m_relations[to][me].isBeenBlack = false;
    return CannedReply::ok();
}

CannedReply TestFriendsService::blacklist(const QString& me, const RecordedRequest& r) {
    // This action names the asker in "toUserId", where the friend list uses "userId".
    if (r.param("toUserId") != me) return refuse(r, kBadRequest, "参数错误", "toUserId " + r.param("toUserId"));
    const int pageIndex = r.param("pageIndex").toInt();
    const int pageSize = r.hasParam("pageSize") ? r.param("pageSize").toInt() : 1000;
    if (pageSize <= 0 || pageIndex < 0) return refuse(r, kBadRequest, "参数错误", "page");
    QJsonArray rows;
    int index = 0;
    const auto owned = m_relations.value(me);
    for (auto it = owned.cbegin(); it != owned.cend(); ++it) {
        if (!it.value().blacklist) continue;
        // The position counts blacklisted rows only, and the increment runs for each of them
        // because it stands in the first operand. With size 2 and page 1, positions 0 and 1 are
        // skipped, 2 and 3 are added, and the rest is turned away by the full page.
        if (index++ < pageIndex * pageSize || rows.size() >= pageSize) continue;
        rows.append(QJsonObject{{"userId", idValue(me)},
                                {"toUserId", idValue(it.key())},
                                {"toNickname", nicknameOf(it.key())},
                                {"status", -1},
                                {"blacklist", 1},
                                {"createTime", double(it.value().createTime)}});
    }
    return CannedReply::ok(rows);
}

// Searches the known users, or lists them all when no "nickname" is sent. The login service's
// accounts and the names set here are merged into one map first, so an id known to both appears
// once. The map's fixed order keeps pages from overlapping between requests as long as no user is
// added; ids compare as text, so "10" comes before "9".
CannedReply TestFriendsService::nearby(const QString& me, const RecordedRequest& r) {
    const int pageIndex = r.param("pageIndex").toInt();
    const int pageSize = r.hasParam("pageSize") ? r.param("pageSize").toInt() : 50;
    if (pageSize <= 0 || pageIndex < 0) return refuse(r, kBadRequest, "参数错误", "page");
    const bool byName = r.hasParam("nickname");
    const QString wanted = r.param("nickname");
    QMap<QString, QString> users; // id -> nickname, in id order
    if (m_accounts)
        for (const QJsonValue& v : m_accounts->accountsJson()) {
            const QJsonObject a = v.toObject();
            users.insert(a.value("userId").toString(), nicknameOf(a.value("userId").toString()));
        }
    // Adds the ids that have a name here but no account. For the others it repeats the name
    // nicknameOf already preferred.
    for (auto it = m_nicknames.cbegin(); it != m_nicknames.cend(); ++it) users.insert(it.key(), it.value());
    QJsonArray rows;
    int index = 0;
    // A phone number finds its account only when the account allows it.
    const auto foundByPhone = [&](const QString& id) {
        const auto* account = m_accounts ? m_accounts->account(id) : nullptr;
        // The number must match as a whole, while a nickname matches on any part. Ids without an
        // account have no number and can't be found this way.
        return account && !wanted.isEmpty() && account->telephone == wanted &&
               m_accounts->privacySwitch(id, "phoneSearch") == 1;
    };
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        // An empty "nickname" is contained in every name, so it lists everyone just as a missing
        // one does.
        if (byName && !it.value().contains(wanted) && !foundByPhone(it.key())) continue;
        if (index++ < pageIndex * pageSize || rows.size() >= pageSize) continue;
        const Relation* rel = relation(me, it.key());
        rows.append(QJsonObject{{"userId", idValue(it.key())},
                                {"nickname", it.value()},
                                {"account", "q" + it.key()},
                                {"sex", 1},
                                {"userType", 0},
                                {"status", rel ? rel->status : 0}});
    }
    return CannedReply::ok(rows);
}

// One action serves three switches, picked by "type": 0 for offlineNoPushMsg, 1 for
// isOpenSnapchat, 2 for openTopChatTime. The checks come first, so a refused request leaves the
// row as it was.
CannedReply TestFriendsService::noPush(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    const QString flag = r.param("offlineNoPushMsg");
    const QString type = r.param("type");
    // The fixed system conversations (the news flash "1300", ...) take switches without a friendship.
    const bool system = QStringList{"10000", "1100", "1300", "1400"}.contains(to);
    if (r.param("userId") != me || (!system && !relation(me, to)) || !isFlag(flag) ||
        !QStringList{"0", "1", "2"}.contains(type))
        return refuse(r, kBadRequest, "参数错误", "switch " + type + "=" + flag);
    // For a system conversation this may create the row; for anyone else the check above has made
    // sure it exists.
    Relation& rel = m_relations[me][to];
    if (type == "0") rel.offlineNoPushMsg = flag == "1";
    else if (type == "1") rel.isOpenSnapchat = flag == "1";
    else rel.openTopChatTime = flag == "1" ? nowSeconds() : 0;
    return CannedReply::ok();
}

CannedReply TestFriendsService::hideChat(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    const QString flag = r.param("hideChatSwitch");
    if (!relation(me, to) || !isFlag(flag)) return refuse(r, kBadRequest, "参数错误", "hide " + flag);
    m_relations[me][to].hideChatSwitch = flag == "1";
    return CannedReply::ok();
}

CannedReply TestFriendsService::encryptType(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    const QString type = r.param("encryptType");
    // Compared as text before the conversion, because toInt would turn an empty or unreadable
    // value into a valid-looking 0.
    if (!relation(me, to) || !QStringList{"0", "1", "2", "3"}.contains(type))
        return refuse(r, kBadRequest, "参数错误", "encryptType " + type);
    m_relations[me][to].encryptType = type.toInt();
    return CannedReply::ok();
}

// A friend conversation's message lifetime, in days as text.
CannedReply TestFriendsService::expiry(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    const QString timeOut = r.param("chatRecordTimeOut");
    // Exact texts are expected, so "1.0" is refused although it equals "1". The fraction 0.04 of a
    // day is 57.6 minutes, about an hour. The value is stored as sent and isn't part of the friend
    // list.
    if (!relation(me, to) || !QStringList{"-1", "0.04", "1", "7", "30", "90", "365"}.contains(timeOut))
        return refuse(r, kBadRequest, "参数错误", "expiry " + timeOut);
    m_relations[me][to].chatRecordTimeOut = timeOut;
    return CannedReply::ok();
}

// My copy (0) or both sides (2) of a one-to-one history.
CannedReply TestFriendsService::clearHistory(const QString& me, const RecordedRequest& r) {
    // The request is checked and acknowledged; no message history is kept in this handler, so an
    // accepted call changes nothing here.
    const QString to = r.param("toUserId");
    if (!relation(me, to) || !QStringList{"0", "2"}.contains(r.param("type")))
        return refuse(r, kBadRequest, "参数错误", "clear " + r.param("type"));
    return CannedReply::ok();
}

// --- tags ----------------------------------------------------------------------------

QJsonObject TestFriendsService::tagJson(const QString& owner, const Tag& tag) const {
    // Builds the form clients receive: member ids go through idValue and become numbers where
    // possible, while the tag's own id stays text. The saved state uses a different form, with
    // "userIds" as texts.
    QJsonArray ids;
    for (const QString& id : tag.userIds) ids.append(idValue(id));
    return QJsonObject{{"groupId", tag.groupId},
                       {"groupName", tag.groupName},
                       {"userId", idValue(owner)},
                       {"userIdList", ids},
                       {"createTime", double(tag.createTime)}};
}

CannedReply TestFriendsService::tagList(const QString& me, const RecordedRequest&) {
    QJsonArray out;
    for (const Tag& tag : m_tags.value(me)) out.append(tagJson(me, tag));
    return CannedReply::ok(out);
}

CannedReply TestFriendsService::tagAdd(const QString& me, const RecordedRequest& r) {
    const QString name = r.param("groupName");
    // Trimming serves this test only; the name is stored as sent.
    if (name.trimmed().isEmpty()) return refuse(r, kBadRequest, "标签名不能为空", "empty name");
    // Names are compared exactly, within one owner's tags: "Work" and "work" can stand side by
    // side, and two accounts may use the same name.
    for (const Tag& t : m_tags.value(me))
        if (t.groupName == name) return refuse(r, kBadRequest, "标签已存在", "duplicate " + name);
    Tag tag;
    // The counter is shared by all owners, so a tag id isn't handed out twice, not even to
    // different accounts or after a deletion.
    tag.groupId = QString::number(m_nextTagId++);
    tag.groupName = name;
    tag.createTime = nowSeconds();
    m_tags[me].insert(tag.groupId, tag);
    return CannedReply::ok(tagJson(me, tag));
}

CannedReply TestFriendsService::tagUpdate(const QString& me, const RecordedRequest& r) {
    const QString id = r.param("groupId");
    const QString name = r.param("groupName");
    // An unknown id must be refused here, since operator[] below would otherwise create a tag
    // without an id of its own.
    if (!m_tags.value(me).contains(id) || name.trimmed().isEmpty())
        return refuse(r, kBadRequest, "参数错误", "update " + id);
    m_tags[me][id].groupName = name;
    return CannedReply::ok();
}

CannedReply TestFriendsService::tagDelete(const QString& me, const RecordedRequest& r) {
    const QString id = r.param("groupId");
    if (!m_tags.value(me).contains(id)) return refuse(r, kBadRequest, "参数错误", "delete " + id);
    m_tags[me].remove(id);
    return CannedReply::ok();
}

// The request carries the complete set of tags a user shall have, not a change to it. An empty
// "groupIdStr" is valid and takes the user out of every tag, which is why a missing one is refused
// separately.
CannedReply TestFriendsService::tagUpdateFriend(const QString& me, const RecordedRequest& r) {
    const QString to = r.param("toUserId");
    if (to.isEmpty() || !r.hasParam("groupIdStr")) return refuse(r, kBadRequest, "参数错误", "updateFriend");
    const QStringList wanted = r.param("groupIdStr").split(',', Qt::SkipEmptyParts);
    // Every id is checked before the first tag is changed, so one unknown tag leaves all of them
    // untouched.
    for (const QString& id : wanted)
        if (!m_tags.value(me).contains(id)) return refuse(r, kBadRequest, "参数错误", "unknown tag " + id);
    for (auto it = m_tags[me].begin(); it != m_tags[me].end(); ++it) {
        // Removing first keeps the user from being listed twice. For a user in tags 1 and 2, "2,3"
        // takes them out of 1, moves them to the end of 2 and adds them to 3.
        it->userIds.removeAll(to);
        if (wanted.contains(it.key())) it->userIds << to;
    }
    return CannedReply::ok();
}

CannedReply TestFriendsService::tagUpdateUserList(const QString& me, const RecordedRequest& r) {
    const QString id = r.param("groupId");
    if (!m_tags.value(me).contains(id) || !r.hasParam("userIdListStr"))
        return refuse(r, kBadRequest, "参数错误", "updateGroupUserList " + id);
    // Replaces the whole member list; an empty text clears it. The ids aren't checked against the
    // asker's relations and repeated ones stay.
    m_tags[me][id].userIds = r.param("userIdListStr").split(',', Qt::SkipEmptyParts);
    return CannedReply::ok();
}

// --- kept state ---------------------------------------------------------------

QJsonObject TestFriendsService::state() const {
    // Relations are nested as owner, then peer, like m_relations itself. Flags are saved as
    // booleans here, where the replies send 0 or 1, and times as doubles, which hold seconds
    // exactly. The keys must match those restoreState reads.
    QJsonObject relations;
    for (auto owner = m_relations.begin(); owner != m_relations.end(); ++owner) {
        QJsonObject peers;
        for (auto it = owner->begin(); it != owner->end(); ++it) {
            const Relation& r = it.value();
            peers.insert(it.key(), QJsonObject{{"status", r.status},
                                               {"blacklist", r.blacklist},
                                               {"isBeenBlack", r.isBeenBlack},
                                               {"remarkName", r.remarkName},
                                               {"describe", r.describe},
                                               {"phoneRemark", r.phoneRemark},
                                               {"offlineNoPushMsg", r.offlineNoPushMsg},
                                               {"isOpenSnapchat", r.isOpenSnapchat},
                                               {"openTopChatTime", double(r.openTopChatTime)},
                                               {"hideChatSwitch", r.hideChatSwitch},
                                               {"encryptType", r.encryptType},
                                               {"chatRecordTimeOut", r.chatRecordTimeOut},
                                               {"createTime", double(r.createTime)}});
        }
        relations.insert(owner.key(), peers);
    }
    QJsonObject tags;
    for (auto owner = m_tags.begin(); owner != m_tags.end(); ++owner) {
        // A list suffices because each tag carries its id, from which restoreState rebuilds the
        // map key.
        QJsonArray list;
        for (const Tag& t : owner.value())
            list.append(QJsonObject{{"groupId", t.groupId},
                                    {"groupName", t.groupName},
                                    {"userIds", statejson::texts(t.userIds)},
                                    {"createTime", double(t.createTime)}});
        tags.insert(owner.key(), list);
    }
    QJsonObject verify;
    for (auto it = m_verify.begin(); it != m_verify.end(); ++it) verify.insert(it.key(), it.value());
    return QJsonObject{{"nicknames", statejson::textMap(m_nicknames)},
                       {"verify", verify},
                       {"relations", relations},
                       {"tags", tags},
                       {"nextTagId", m_nextTagId}};
}

void TestFriendsService::restoreState(const QJsonObject& state) {
    // Restoring merges into what is there: saved entries replace those with the same key and the
    // others remain. For an exact copy, start from an empty service.
    m_nicknames.insert(statejson::textHash(state.value("nicknames")));
    const QJsonObject verify = state.value("verify").toObject();
    for (auto it = verify.begin(); it != verify.end(); ++it) m_verify.insert(it.key(), it.value().toBool());
    const QJsonObject relations = state.value("relations").toObject();
    for (auto owner = relations.begin(); owner != relations.end(); ++owner) {
        const QJsonObject peers = owner.value().toObject();
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            const QJsonObject o = it.value().toObject();
            // Creates the row or overwrites an existing one. A field missing from the saved object
            // becomes 0, false or empty, not what the row held before.
            Relation& r = m_relations[owner.key()][it.key()];
            r.status = o.value("status").toInt();
            r.blacklist = o.value("blacklist").toBool();
            r.isBeenBlack = o.value("isBeenBlack").toBool();
            r.remarkName = o.value("remarkName").toString();
            r.describe = o.value("describe").toString();
            r.phoneRemark = o.value("phoneRemark").toString();
            r.offlineNoPushMsg = o.value("offlineNoPushMsg").toBool();
            r.isOpenSnapchat = o.value("isOpenSnapchat").toBool();
            r.openTopChatTime = o.value("openTopChatTime").toInteger();
            r.hideChatSwitch = o.value("hideChatSwitch").toBool();
            r.encryptType = o.value("encryptType").toInt();
            r.chatRecordTimeOut = o.value("chatRecordTimeOut").toString();
            r.createTime = o.value("createTime").toInteger();
        }
    }
    const QJsonObject tags = state.value("tags").toObject();
    for (auto owner = tags.begin(); owner != tags.end(); ++owner) {
        for (const QJsonValue& v : owner.value().toArray()) {
            const QJsonObject o = v.toObject();
            Tag t;
            t.groupId = o.value("groupId").toString();
            t.groupName = o.value("groupName").toString();
            t.userIds = statejson::texts(o.value("userIds"));
            t.createTime = o.value("createTime").toInteger();
            // The id is the map key, so an entry without one can't be addressed by any request and
            // is dropped.
            if (!t.groupId.isEmpty()) m_tags[owner.key()].insert(t.groupId, t);
        }
    }
    // The counter doesn't go back, or tagAdd could hand out an id already in use and overwrite
    // that tag: with 5 here and 3 saved it stays 5. A state without the key reads as 0 and keeps
    // the current value.
    m_nextTagId = std::max(m_nextTagId, state.value("nextTagId").toInt());
}

} // namespace quibtest
