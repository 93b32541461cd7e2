// Members removed from a group while signed out, against the test server
// program in demo mode: the sign-in after the removal, and every one after
// it, shows no sheet, in English and in Chinese, whatever the group last held
// (a notice, a text); the IM server hands nothing over again, since every
// record it delivered was acknowledged.
//
// Demo One (this process, the owner) invites Demo Three into the demo group,
// publishes a notice and writes a text; Demo Two (English) signs out after
// the notice, Demo Three (Chinese) after the text (this program again,
// QUIB_REMOVALSIGNIN names the role and the API address, one profile for all
// of each one's sign-ins). Demo One removes both. Each signs in twice: her
// removal's line, the group no longer hers, nothing told, nothing handed
// over at the sign-in; the server waits for no receipt of hers.
#include "GroupPanel.h"

#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "storage/FMUserModel.h"
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/chat/FMGroupNoticeScrollLabel.h"
#include "ui/kit/FMKit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QUrlQuery>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_REMOVALSIGNIN";
const QString kSelf = QStringLiteral("RemovalSignInClients.TheSignInsAfterARemovalWhileSignedOutTellNothingAndHandNothingOver");
const QString kGroup = QStringLiteral("Demo group");
const QString kNotice = QStringLiteral("Walk at nine, meet at the gate");
const QString kText = QStringLiteral("The last words before the removal");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// Who is removed, signed in in which language, gone after the group held what.
struct Removed {
    const DemoAccount* who;
    const char* language;
    const char* lastHeld; // the word of the step she signs out after
};
constexpr Removed kRemoved[] = {{&kTwo, "en", "notice"}, {&kThree, "zh", "text"}};

// The test IM server's word on `userId`'s records: those it handed over at
// her last sign-in, and those it still waits for her receipt of.
struct Records {
    bool answered = false;
    QStringList handedOver, unacknowledged;
};
Records recordsOf(const QString& api, const QString& userId) {
    QNetworkAccessManager http;
    QNetworkRequest request{QUrl(api + QStringLiteral("test/imRecords"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QUrlQuery body;
    body.addQueryItem("userId", userId);
    QNetworkReply* reply = http.post(request, body.toString(QUrl::FullyEncoded).toUtf8());
    Records out;
    if (waitUntil([&] { return reply->isFinished(); }, kStepMs)) {
        const QJsonObject data = QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject();
        out.answered = !data.isEmpty();
        for (const QJsonValue& v : data.value("handedOverAtSignIn").toArray()) out.handedOver << v.toString();
        for (const QJsonValue& v : data.value("unacknowledged").toArray()) out.unacknowledged << v.toString();
    }
    delete reply;
    return out;
}

// The sheets and alerts on screen, with their words.
QStringList sheetsShown() {
    QStringList out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<QMessageBox*> boxes = top->findChildren<QMessageBox*>();
        if (auto* box = qobject_cast<QMessageBox*>(top)) boxes << box;
        for (QMessageBox* box : boxes)
            if (box->isVisible()) out << box->text();
    }
    return out;
}

// --- Demo Two and Demo Three ------------------------------------------------------------

// Until the server waits for no receipt of hers: what she was handed is acknowledged.
void allAcknowledged(const QString& api, const DemoAccount& who) {
    Records r;
    EXPECT_TRUE(waitUntil([&] {
        r = recordsOf(api, who.userId);
        return r.answered && r.unacknowledged.isEmpty();
    }, 4 * kStepMs)) << who.name.toStdString() << " left unacknowledged: " << r.unacknowledged.join(',').toStdString();
}

// A sign-in after the removal: the removal's line, the group no longer
// hers, nothing told, nothing handed over again. `first`: the group is
// pulled (then never again: it is no longer hers).
void signInRemoved(const QString& api, const Removed& r, bool first) {
    DemoClient client(*r.who);
    int pulls = 0;
    const FMSubscription counting = FMNotificationCenter::defaultCenter().addObserver(
        FMNotificationNames::xmppAllMsgNotifaction, [&pulls](const FMNotificationInfo&) { ++pulls; });
    client.launch(api, QString::fromLatin1(r.language));
    restoreDefaults();
    ASSERT_NO_FATAL_FAILURE(client.signInThroughTheLoginWindow());
    const QString groupId = client.groupNamed(kGroup, 4 * kStepMs);
    ASSERT_FALSE(groupId.isEmpty()) << "the group stays listed";
    const QString removedMe = L("JX_OutOfTheGroup").replace(QStringLiteral("%@"), kOne.name);
    const auto row = [&] { return FDBModel::FDB_read<FMUserModel>(groupId); };
    EXPECT_TRUE(waitUntil([&] {
        const auto group = row();
        return (pulls > 0 || !first) && group && group->groupStatus == FMGroupStatusNotMember &&
               rowData(client, groupId, FMConversationListModel::LastMessageRole).toString() == removedMe;
    }, 4 * kStepMs)) << "her removal: the group no longer hers, its row on the line; status "
                     << (row() ? row()->groupStatus : -1) << ", row "
                     << rowData(client, groupId, FMConversationListModel::LastMessageRole).toString().toStdString();
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    const Records records = recordsOf(api, r.who->userId);
    EXPECT_TRUE(records.answered);
    EXPECT_EQ(records.handedOver, QStringList()) << "nothing handed over again at the sign-in";
    EXPECT_EQ(sheetsShown(), QStringList()) << "nothing told; shown: " << shownWindows().toStdString();
    client.shoot(client.app->window(), QStringLiteral("removal-signin-%1-%2").arg(r.who->userId, r.language));
    allAcknowledged(api, *r.who);
    signOut(client);
}

void removedMember(const Removed& r, const QString& api) {
    {
        DemoClient client(*r.who);
        client.launch(api, QString::fromLatin1(r.language));
        ASSERT_NO_FATAL_FAILURE(client.signInThroughTheLoginWindow());
        tell("READY");
        const QByteArray last = r.lastHeld;
        for (const QByteArray word : {QByteArray("notice"), QByteArray("text")}) {
            ASSERT_TRUE(waitUntil([&] { return heard(word); }, 16 * kStepMs)) << word.constData();
            const QString groupId = client.groupNamed(kGroup);
            ASSERT_FALSE(groupId.isEmpty());
            const QString says = word == "notice" ? kNotice : kText;
            EXPECT_TRUE(waitUntil([&] {
                return rowData(client, groupId, FMConversationListModel::LastMessageRole).toString().contains(says);
            }, 2 * kStepMs)) << "the group's row shows what it held: "
                             << rowData(client, groupId, FMConversationListModel::LastMessageRole).toString().toStdString();
            tell("SAW-" + word);
            if (word == last) break;
        }
        allAcknowledged(api, *r.who);
        signOut(client);
    }
    tell("SIGNED-OUT");
    ASSERT_TRUE(waitUntil([] { return heard("removed"); }, 16 * kStepMs));
    ASSERT_NO_FATAL_FAILURE(signInRemoved(api, r, true));
    ASSERT_NO_FATAL_FAILURE(signInRemoved(api, r, false));
    tell("DONE");
}

// --- Demo One -----------------------------------------------------------------------

bool ended(QProcess& peer, QByteArray& log) {
    const bool done = waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 8 * kStepMs);
    stop(peer);
    log += peer.readAll();
    EXPECT_TRUE(done) << "a peer finished in time\n" << log.toStdString();
    EXPECT_EQ(peer.exitCode(), 0) << "a peer saw what it was to see\n" << log.toStdString();
    return done && peer.exitCode() == 0;
}

// The chat's settings panel: the one still open, else opened from the title bar.
FMChatSettingViewController* panelOver(JXChatViewController* chat) {
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    if (panel && panel->isOpen() && waitUntil([&] { return !panel->isSliding(); }, kStepMs) && panel->isOpen())
        return panel;
    return openSettings(chat);
}

// Picks `who` in the panel's member picker of `event`; waits for the title's count.
void pickFrom(DemoClient& one, JXChatViewController* chat, int event, const DemoAccount& who, int members) {
    FMChatSettingViewController* panel = panelOver(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, event);
    ASSERT_NO_FATAL_FAILURE(pickInShownPicker(one, who.userId));
    ASSERT_TRUE(waitUntil([&] { return titleOf(chat) == kGroup + QStringLiteral("(%1)").arg(members); }, 2 * kStepMs))
        << titleOf(chat).toStdString();
}

// A notice written in the notice window the panel opens.
void publish(JXChatViewController* chat, const QString& words) {
    FMChatSettingViewController* panel = panelOver(chat);
    ASSERT_TRUE(panel);
    clickPanelRow(panel, EventNotices);
    FMGroupNoticeListWindow* notices = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        notices = chat->groupNoticeWindow();
        return notices && notices->isVisible() && notices->sendButton()->isVisible();
    }, kStepMs)) << "the owner's notice window; shown: " << shownWindows().toStdString();
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(notices->isEdit());
    notices->inputField()->setFocus();
    QTest::keyClicks(notices->inputField(), words);
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return chat->noticeBanner()->isVisible() && chat->noticeBanner()->text() == words; },
                          kStepMs)) << "my own banner";
    for (int i = 0; i < 2 && notices->isVisible(); ++i) {
        const bool editing = notices->isEdit();
        QTest::mouseClick(notices->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return editing ? !notices->isEdit() : !notices->isVisible(); }, kStepMs));
    }
}

} // namespace

TEST(RemovalSignInClients, TheSignInsAfterARemovalWhileSignedOutTellNothingAndHandNothingOver) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        removedMember(kRemoved[role.section(',', 0, 0).toInt()], role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    QProcess peers[2];
    QByteArray logs[2];
    for (int i = 0; i < 2; ++i) {
        startPeer(peers[i], kRoleVariable, QString::number(i), api, kSelf);
        ASSERT_TRUE(peers[i].waitForStarted(5000));
    }
    {
        DemoClient one(kOne);
        one.launch(api);
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting two(peers[0], logs[0]), three(peers[1], logs[1]);
        ASSERT_TRUE(waitUntil([&] { return (two.said("READY") && three.said("READY")) ||
                                           peers[0].state() == QProcess::NotRunning ||
                                           peers[1].state() == QProcess::NotRunning; }, 6 * kStepMs));
        ASSERT_TRUE(two.said("READY") && three.said("READY")) << logs[0].toStdString() << logs[1].toStdString();
        const QString groupId = one.groupNamed(kGroup);
        ASSERT_FALSE(groupId.isEmpty());
        JXChatViewController* chat = one.open(groupId);
        ASSERT_TRUE(chat);
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventInvite, kThree, 3));

        ASSERT_NO_FATAL_FAILURE(publish(chat, kNotice));
        two.told("notice");
        three.told("notice");
        ASSERT_TRUE(waitUntil([&] { return two.said("SIGNED-OUT"); }, 8 * kStepMs)) << logs[0].toStdString();
        ASSERT_NO_FATAL_FAILURE(DemoClient::write(chat, kText));
        ASSERT_TRUE(waitUntil([&] { return hasText(chat, kOne.userId, kText); }, kStepMs));
        three.told("text");
        ASSERT_TRUE(waitUntil([&] { return three.said("SIGNED-OUT"); }, 8 * kStepMs)) << logs[1].toStdString();

        // Both removed while signed out.
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventRemoveMembers, kTwo, 2));
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventRemoveMembers, kThree, 1));
        for (int i = 0; i < 2; ++i) {
            peers[i].write("removed\n");
            peers[i].waitForBytesWritten(1000);
        }
        for (Acting* peer : {&two, &three})
            EXPECT_TRUE(waitUntil([&] { return peer->said("DONE"); }, 16 * kStepMs))
                << logs[0].toStdString() << logs[1].toStdString();
    }
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(ended(peers[i], logs[i]));
    stop(server);
}
