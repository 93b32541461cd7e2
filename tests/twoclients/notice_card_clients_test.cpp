// A group notice's card in the chat, against the test server program in demo
// mode, on the screens of members who see it come, go and stay.
//
// Removed: Demo One (this process, the owner, English) invites Demo Three;
// Demo Two (English) and Demo Three (Chinese) (this program again,
// QUIB_NOTICECARD names the role and the API address) sign out. One
// publishes a notice and removes both. Each signs in and opens the group:
// its card claims no deletion (the group's look-up is refused her, so her
// stored list lacks the notice), and a click on it says she is no longer in
// the group. One adds both back: the card reads "View" and a click opens
// the notice list with the notice; at no moment did it claim a deletion.
//
// Deleted: Demo Two (Chinese) keeps the group's chat open while One
// publishes a notice: it comes with no waiting overlay. One deletes it in
// the notice window: Two's card opens the list, which no longer holds it,
// and the card then says it was deleted and opens nothing more; One's own
// card says so too.
//
// Look-up refused: Demo Two (English, then Chinese) keeps the group's chat
// open while the service answers every look-up of the group she makes
// "busy"; One publishes a notice: its card shows in her chat all the same,
// and at no moment claims a deletion; nor does it when her look-up is
// answered.
#include "GroupPanel.h"

#include "im/JXControlEffects.h"
#include "storage/FMUserModel.h"
#include "support/CountedReports.h"
#include "support/PaintedTexts.h"
#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/chat/FMGroupNoticeScrollLabel.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMKit.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QUrlQuery>

using namespace democlients;

namespace {

constexpr char kRoleVariable[] = "QUIB_NOTICECARD";
const QString kRemovedTest =
    QStringLiteral("NoticeCardClients.ARemovedMembersCardClaimsNoDeletionAndOpensTheNoticesOnceSheIsBack");
const QString kDeletedTest =
    QStringLiteral("NoticeCardClients.ANoticeComesWithNoWaitingAndTheOwnersDeletionShowsOnAMembersCard");
const QString kRefusedTest =
    QStringLiteral("NoticeCardClients.ANoticeShowsInAMembersOpenChatWhileHerLookUpOfTheGroupIsRefused");
const QString kGroup = QStringLiteral("Demo group");
const QString kNotice = QStringLiteral("Meeting at noon");

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// --- the card, as the chat shows it ------------------------------------------------

// The notice's card row in the chat (-1: none).
int cardRow(JXChatViewController* chat) {
    FMChatHistoryModel* model = chat->viewModel()->history();
    for (int r = 0; r < model->rowCount(); ++r)
        if (const auto m = model->messageAt(r); m && m->typeValue() == 905 && m->content == kNotice) return r;
    return -1;
}

// The card scrolled into view and resting there: its value and its bubble
// in the table's viewport.
struct ShownCard {
    FMChatRowValue value;
    QRect bubble;
};
std::optional<ShownCard> restingCard(JXChatViewController* chat) {
    const int row = cardRow(chat);
    if (row < 0) return std::nullopt;
    FMListView* table = chat->tableView();
    const QModelIndex index = chat->viewModel()->history()->index(row);
    table->scrollTo(index);
    QRect at;
    const bool rests = waitUntil([&] {
        const QRect before = table->visualRect(index);
        QCoreApplication::processEvents();
        at = table->visualRect(index);
        return at == before && table->viewport()->rect().contains(at.center());
    }, kStepMs);
    const auto* kind = dynamic_cast<const JXBaseChatCell*>(table->rowDelegate()->kindAt(index));
    if (!rests || !kind) return std::nullopt;
    ShownCard card{JXBaseChatCell::valueOf(index), {}};
    card.bubble = kind->layout(card.value, kind->contentRectOf(at, index)).bubble;
    return card;
}

// The words painted at the foot of the card (its link): "View" or "deleted".
QString cardLink(JXChatViewController* chat) {
    const auto card = restingCard(chat);
    if (!card) return {};
    QString link;
    for (const auto& t : quibtest::paintedTexts(chat->tableView()->viewport()))
        if (card->bubble.contains(t.at.toPoint()) && (t.text == L("查看") || t.text == L("公告已删除")))
            link = t.text;
    return link;
}

void clickCard(JXChatViewController* chat) {
    const auto card = restingCard(chat);
    ASSERT_TRUE(card) << "the card shows";
    QTest::mouseClick(chat->tableView()->viewport(), Qt::LeftButton, {}, card->bubble.center());
}

// Every link the card's row showed while this lives, from its first look.
class CardWatch {
public:
    explicit CardWatch(JXChatViewController* chat) : m_chat(chat) {
        FMChatHistoryModel* model = chat->viewModel()->history();
        const auto look = [this] { this->look(); };
        QObject::connect(model, &QAbstractItemModel::dataChanged, &m_context, look);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, &m_context, look);
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context, look);
        look();
    }
    const QStringList& links() const { return m_links; }

private:
    void look() {
        const int row = cardRow(m_chat);
        if (row < 0) return;
        const QModelIndex at = m_chat->viewModel()->history()->index(row);
        const auto value = at.data(FMRowModel::RowValueRole).value<FMChatRowValue>();
        if (m_links.isEmpty() || m_links.last() != value.caption) m_links << value.caption;
    }
    JXChatViewController* m_chat;
    QObject m_context;
    QStringList m_links;
};

// The alert on screen now (waiting for one), closed with its button; its text.
QString answerAlert() {
    QMessageBox* box = nullptr;
    waitUntil([&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
        return box != nullptr;
    }, kStepMs);
    if (!box) return {};
    const QString text = box->text();
    if (!box->buttons().isEmpty()) QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
    waitUntil([&] { return !box->isVisible(); }, kStepMs);
    return text;
}

bool noticeWindowShown(JXChatViewController* chat) {
    return chat->groupNoticeWindow() && chat->groupNoticeWindow()->isVisible();
}

QStringList noticesListed(FMGroupNoticeListWindow* window) {
    QStringList texts;
    for (const auto& r : window->model()->rows()) texts << r.text;
    return texts;
}

void closeNotices(JXChatViewController* chat) {
    FMGroupNoticeListWindow* notices = chat->groupNoticeWindow();
    if (!notices || !notices->isVisible()) return;
    QTest::mouseClick(notices->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !notices->isVisible(); }, kStepMs));
}

std::shared_ptr<FMUserModel> groupRecord(const QString& groupId) { return FDBModel::FDB_read<FMUserModel>(groupId); }

// --- Demo One's acts ------------------------------------------------------------------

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

// The notice window the panel opens, as the owner sees it.
FMGroupNoticeListWindow* ownersNotices(JXChatViewController* chat) {
    FMChatSettingViewController* panel = panelOver(chat);
    if (!panel) return nullptr;
    clickPanelRow(panel, EventNotices);
    FMGroupNoticeListWindow* notices = nullptr;
    waitUntil([&] {
        notices = chat->groupNoticeWindow();
        return notices && notices->isVisible() && notices->sendButton()->isVisible();
    }, kStepMs);
    if (!notices || !notices->isVisible())
        ADD_FAILURE() << "the owner's notice window; shown: " << shownWindows().toStdString();
    return notices;
}

void publish(JXChatViewController* chat) {
    FMGroupNoticeListWindow* notices = ownersNotices(chat);
    ASSERT_TRUE(notices);
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(notices->isEdit());
    notices->inputField()->setFocus();
    QTest::keyClicks(notices->inputField(), kNotice);
    QTest::mouseClick(notices->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return chat->noticeBanner()->isVisible() && chat->noticeBanner()->text() == kNotice; },
                          kStepMs)) << "my own banner";
    for (int i = 0; i < 2 && notices->isVisible(); ++i) {
        const bool editing = notices->isEdit();
        QTest::mouseClick(notices->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return editing ? !notices->isEdit() : !notices->isVisible(); }, kStepMs));
    }
}

// The row's delete mark in the notice window.
void deleteNotice(JXChatViewController* chat) {
    FMGroupNoticeListWindow* notices = ownersNotices(chat);
    ASSERT_TRUE(notices);
    ASSERT_TRUE(waitUntil([&] { return noticesListed(notices).contains(kNotice); }, kStepMs));
    FMListView* list = notices->tableView();
    const QModelIndex row = list->model()->index(int(noticesListed(notices).indexOf(kNotice)), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      FMGroupNoticeRowKind::deleteRect(list->visualRect(row)).center());
    ASSERT_TRUE(waitUntil([&] { return !noticesListed(notices).contains(kNotice); }, kStepMs)) << "gone from my list";
    ASSERT_NO_FATAL_FAILURE(closeNotices(chat));
}

// --- the peers ------------------------------------------------------------------------------

struct Peer {
    QProcess process;
    QByteArray log;
};

void say(Peer& peer, const QByteArray& word) {
    peer.process.write(word + "\n");
    peer.process.waitForBytesWritten(1000);
}

bool ended(Peer& peer) {
    const bool done = waitUntil([&] { return peer.process.state() == QProcess::NotRunning; }, 8 * kStepMs);
    stop(peer.process);
    peer.log += peer.process.readAll();
    EXPECT_TRUE(done) << "a peer finished in time\n" << peer.log.toStdString();
    EXPECT_EQ(peer.process.exitCode(), 0) << "a peer saw what it was to see\n" << peer.log.toStdString();
    return done && peer.process.exitCode() == 0;
}

// Who is removed, and in which language she reads.
struct Removed {
    const DemoAccount* who;
    const char* language;
};
constexpr Removed kRemoved[] = {{&kTwo, "en"}, {&kThree, "zh"}};

// Demo Two or Demo Three: signed in while a member, signed out while the
// notice comes and she is removed, then signed in again.
void removedMember(const Removed& r, const QString& api) {
    {
        DemoClient client(*r.who);
        client.launch(api, QString::fromLatin1(r.language));
        ASSERT_NO_FATAL_FAILURE(client.signInThroughTheLoginWindow());
        tell("READY");
        ASSERT_TRUE(waitUntil([] { return heard("invited"); }, 16 * kStepMs));
        const QString groupId = client.groupNamed(kGroup);
        ASSERT_FALSE(groupId.isEmpty()) << "the group is hers";
        // Opened once: its members are known here, its owner among them.
        ASSERT_TRUE(client.open(groupId));
        ASSERT_TRUE(waitUntil([&] {
            const auto group = groupRecord(groupId);
            return group && group->groupStatus == FMGroupStatusMember &&
                   JXControlEffects::roleInGroup(groupId, kOne.userId) == JXControlEffects::RoleOwner;
        }, kStepMs)) << "the group and its owner known";
        ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
        signOut(client);
    }
    tell("SIGNED-OUT");
    ASSERT_TRUE(waitUntil([] { return heard("removed"); }, 16 * kStepMs));

    DemoClient client(*r.who);
    client.launch(api, QString::fromLatin1(r.language));
    restoreDefaults();
    ASSERT_NO_FATAL_FAILURE(client.signInThroughTheLoginWindow());
    const QString groupId = client.groupNamed(kGroup, 4 * kStepMs);
    ASSERT_FALSE(groupId.isEmpty()) << "the group stays listed";
    const QString removedMe = L("JX_OutOfTheGroup").replace(QStringLiteral("%@"), kOne.name);
    ASSERT_TRUE(waitUntil([&] {
        const auto group = groupRecord(groupId);
        return group && group->groupStatus == FMGroupStatusNotMember &&
               rowData(client, groupId, FMConversationListModel::LastMessageRole).toString() == removedMe;
    }, 4 * kStepMs)) << "her removal: the group no longer hers";
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    JXChatViewController* chat = client.open(groupId);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return cardRow(chat) >= 0; }, kStepMs)) << "the notice's card";
    const CardWatch watch(chat);
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    EXPECT_EQ(cardLink(chat).toStdString(), L("查看").toStdString()) << "no deletion claimed while she is out";
    client.shoot(client.app->window(), QStringLiteral("notice-card-out-%1-%2").arg(r.who->userId, r.language));
    // A click does what any act in a chat she cannot write in does.
    ASSERT_NO_FATAL_FAILURE(clickCard(chat));
    EXPECT_EQ(answerAlert().toStdString(), L("JX_OutOfTheGroup1").toStdString())
        << "shown: " << shownWindows().toStdString();
    EXPECT_FALSE(noticeWindowShown(chat)) << "no notice list for a group she is out of";
    tell("SAW-removed");

    ASSERT_TRUE(waitUntil([] { return heard("back"); }, 16 * kStepMs));
    EXPECT_TRUE(waitUntil([&] {
        const auto group = groupRecord(groupId);
        return group && group->groupStatus == FMGroupStatusMember && cardLink(chat) == L("查看");
    }, 2 * kStepMs)) << "back in the group, the card reads " << cardLink(chat).toStdString();
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    ASSERT_NO_FATAL_FAILURE(clickCard(chat));
    FMGroupNoticeListWindow* notices = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        notices = chat->groupNoticeWindow();
        return notices && notices->isVisible() && noticesListed(notices) == QStringList{kNotice};
    }, kStepMs)) << "the click opens the group's notices; shown: " << shownWindows().toStdString();
    client.shoot(notices, QStringLiteral("notice-card-back-%1-%2").arg(r.who->userId, r.language));
    ASSERT_NO_FATAL_FAILURE(closeNotices(chat));
    EXPECT_FALSE(watch.links().contains(L("公告已删除")))
        << "at no moment a deletion: " << watch.links().join(" > ").toStdString();
    tell("SAW-back");
    ASSERT_TRUE(waitUntil([] { return heard("done"); }, 16 * kStepMs));
}

// Demo Two: the group's chat open while the notice comes and is deleted.
void watchingMember(const QString& api) {
    DemoClient two(kTwo);
    two.launch(api, "zh");
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = openDemoGroup(two);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return JXControlEffects::roleInGroup(chat->conversationId(), kOne.userId) ==
                                       JXControlEffects::RoleOwner; }, kStepMs)) << "the group's owner known";
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    const quibtest::CountedReports waits(FMReport::Kind::Waiting);
    tell("READY");

    ASSERT_TRUE(waitUntil([] { return heard("notice"); }, 8 * kStepMs));
    EXPECT_TRUE(waitUntil([&] { return cardLink(chat) == L("查看"); }, kStepMs)) << "the card came";
    EXPECT_TRUE(waitUntil([&] { return chat->noticeBanner()->text() == kNotice; }, kStepMs)) << "the group fetched";
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    EXPECT_EQ(waits.count, 0) << "nobody waits for what the notice fetched";
    EXPECT_EQ(FMHUD::loadingCount(), 0);
    tell("SAW-notice");

    ASSERT_TRUE(waitUntil([] { return heard("deleted"); }, 8 * kStepMs));
    // The service tells nobody of a deletion: her card learns of it with the list.
    ASSERT_NO_FATAL_FAILURE(clickCard(chat));
    FMGroupNoticeListWindow* notices = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        notices = chat->groupNoticeWindow();
        return notices && notices->isVisible() && !notices->model()->group().roomId.isEmpty() &&
               noticesListed(notices).isEmpty() && cardLink(chat) == L("公告已删除");
    }, kStepMs)) << "the list without the notice, the card saying so: " << cardLink(chat).toStdString();
    const auto card = restingCard(chat);
    EXPECT_TRUE(card && card->value.inactive);
    EXPECT_FALSE(chat->noticeBanner()->isVisible()) << "no banner for a notice gone";
    ASSERT_NO_FATAL_FAILURE(closeNotices(chat));
    ASSERT_NO_FATAL_FAILURE(clickCard(chat));
    QCoreApplication::processEvents();
    EXPECT_FALSE(noticeWindowShown(chat)) << "a deleted notice opens nothing";
    two.shoot(two.app->window(), "notice-card-deleted-" + kTwo.userId);
    tell("SAW-deleted");
    ASSERT_TRUE(waitUntil([] { return heard("done"); }, 8 * kStepMs));
    signOut(two);
}

// A control action of the test server (unsigned, local); its reply's data.
QJsonObject control(const QString& api, const QString& action, const QList<QPair<QString, QString>>& params) {
    return serverControl(api, action, params);
}

// Demo Two: the group's chat open while her look-ups of the group are refused.
void refusedMember(const QString& language, const QString& api) {
    DemoClient two(kTwo);
    two.launch(api, language);
    ASSERT_NO_FATAL_FAILURE(two.signInThroughTheLoginWindow());
    JXChatViewController* chat = openDemoGroup(two);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return JXControlEffects::roleInGroup(chat->conversationId(), kOne.userId) ==
                                       JXControlEffects::RoleOwner; }, kStepMs)) << "the group's owner known";
    ASSERT_TRUE(waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, kStepMs));
    ASSERT_LT(cardRow(chat), 0) << "no notice yet";
    const CardWatch watch(chat);
    tell("READY");

    ASSERT_TRUE(waitUntil([] { return heard("notice"); }, 8 * kStepMs));
    EXPECT_TRUE(waitUntil([&] { return cardLink(chat) == L("查看"); }, kStepMs))
        << "the notice's card in her open chat: " << cardLink(chat).toStdString();
    EXPECT_EQ(watch.links(), QStringList{L("查看")}) << "at no moment a deletion: "
                                                     << watch.links().join(" > ").toStdString();
    two.shoot(two.app->window(), QStringLiteral("notice-card-refused-%1").arg(language));
    tell("SAW-notice");
    ASSERT_TRUE(waitUntil([] { return heard("done"); }, 8 * kStepMs));
    signOut(two);
}

} // namespace

TEST(NoticeCardClients, ANoticeShowsInAMembersOpenChatWhileHerLookUpOfTheGroupIsRefused) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        refusedMember(role.section(',', 0, 0), role.section(',', 1));
        return;
    }
    // Her look-up refused in either language, and answered: the card the
    // same on her screen.
    const struct {
        const char* language;
        bool refused;
    } cases[] = {{"en", true}, {"zh", true}, {"en", false}};
    for (const auto& [language, refused] : cases) {
        SCOPED_TRACE(std::string(language) + (refused ? " refused" : " answered"));
        QProcess server;
        const QString api = startServer(server);
        ASSERT_FALSE(api.isEmpty()) << "the test server started";
        Peer two;
        startPeer(two.process, kRoleVariable, QString::fromLatin1(language), api, kRefusedTest);
        ASSERT_TRUE(two.process.waitForStarted(5000));
        {
            DemoClient one(kOne);
            one.launch(api, "en");
            ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
            Acting peer(two.process, two.log);
            ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.process.state() == QProcess::NotRunning; },
                                  6 * kStepMs) && peer.said("READY")) << two.log.toStdString();
            if (refused) control(api, "test/roomGetBusy", {{"userId", kTwo.userId}, {"on", "1"}});
            JXChatViewController* chat = openDemoGroup(one);
            ASSERT_TRUE(chat);
            ASSERT_NO_FATAL_FAILURE(publish(chat));
            peer.told("notice");
            if (refused)
                EXPECT_GE(control(api, "test/roomGetBusy", {{"userId", kTwo.userId}, {"on", "0"}})
                              .value("busyAnswered").toInt(), 1) << "her look-up of the group was refused";
            say(two, "done");
        }
        EXPECT_TRUE(ended(two));
        stop(server);
    }
}

TEST(NoticeCardClients, ARemovedMembersCardClaimsNoDeletionAndOpensTheNoticesOnceSheIsBack) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        removedMember(kRemoved[role.section(',', 0, 0).toInt()], role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    Peer peers[2];
    for (int i = 0; i < 2; ++i) {
        startPeer(peers[i].process, kRoleVariable, QString::number(i), api, kRemovedTest);
        ASSERT_TRUE(peers[i].process.waitForStarted(5000));
    }
    {
        DemoClient one(kOne);
        one.launch(api, "en");
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting two(peers[0].process, peers[0].log), three(peers[1].process, peers[1].log);
        const auto both = [&](const QByteArray& marker) {
            return waitUntil([&] { return (two.said(marker) && three.said(marker)) ||
                                          peers[0].process.state() == QProcess::NotRunning ||
                                          peers[1].process.state() == QProcess::NotRunning; }, 8 * kStepMs) &&
                   two.said(marker) && three.said(marker);
        };
        ASSERT_TRUE(both("READY")) << peers[0].log.toStdString() << peers[1].log.toStdString();
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventInvite, kThree, 3));
        for (Peer& p : peers) say(p, "invited");
        ASSERT_TRUE(both("SIGNED-OUT")) << peers[0].log.toStdString() << peers[1].log.toStdString();

        // The notice while both are away, then both removed.
        ASSERT_NO_FATAL_FAILURE(publish(chat));
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventRemoveMembers, kTwo, 2));
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventRemoveMembers, kThree, 1));
        for (Peer& p : peers) say(p, "removed");
        ASSERT_TRUE(both("SAW-removed")) << peers[0].log.toStdString() << peers[1].log.toStdString();

        // Both added back while their chats are open.
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventInvite, kTwo, 2));
        ASSERT_NO_FATAL_FAILURE(pickFrom(one, chat, EventInvite, kThree, 3));
        for (Peer& p : peers) say(p, "back");
        EXPECT_TRUE(both("SAW-back")) << peers[0].log.toStdString() << peers[1].log.toStdString();
        for (Peer& p : peers) say(p, "done");
    }
    for (Peer& p : peers) EXPECT_TRUE(ended(p));
    stop(server);
}

TEST(NoticeCardClients, ANoticeComesWithNoWaitingAndTheOwnersDeletionShowsOnAMembersCard) {
    const QString role = qEnvironmentVariable(kRoleVariable);
    if (!role.isEmpty()) {
        watchingMember(role.section(',', 1));
        return;
    }
    QProcess server;
    const QString api = startServer(server);
    ASSERT_FALSE(api.isEmpty()) << "the test server started";
    Peer two;
    startPeer(two.process, kRoleVariable, "2", api, kDeletedTest);
    ASSERT_TRUE(two.process.waitForStarted(5000));
    {
        DemoClient one(kOne);
        one.launch(api, "en");
        ASSERT_NO_FATAL_FAILURE(one.signInThroughTheLoginWindow());
        Acting peer(two.process, two.log);
        ASSERT_TRUE(waitUntil([&] { return peer.said("READY") || two.process.state() == QProcess::NotRunning; },
                              6 * kStepMs) && peer.said("READY")) << two.log.toStdString();
        JXChatViewController* chat = openDemoGroup(one);
        ASSERT_TRUE(chat);
        ASSERT_NO_FATAL_FAILURE(publish(chat));
        EXPECT_TRUE(waitUntil([&] { return cardLink(chat) == L("查看"); }, kStepMs)) << "my own card";
        peer.told("notice");

        ASSERT_NO_FATAL_FAILURE(deleteNotice(chat));
        EXPECT_TRUE(waitUntil([&] { return cardLink(chat) == L("公告已删除"); }, kStepMs))
            << "my own card: " << cardLink(chat).toStdString();
        EXPECT_FALSE(chat->noticeBanner()->isVisible()) << "my own banner gone";
        peer.told("deleted");
        say(two, "done");
    }
    EXPECT_TRUE(ended(two));
    stop(server);
}
