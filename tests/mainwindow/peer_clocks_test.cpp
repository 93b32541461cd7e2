// Friends whose clocks are wrong, played through the IM server against the
// main window: each conversation lists in the order it was written, its row
// previews its newest message, the newest conversation heads the list, and
// this client's own messages carry the server's time, however far a
// friend's clock is from it: live and in an offline batch. An offline batch
// from yesterday still lists at yesterday.
#include "MainWindowFixture.h"

#include "foundation/FMIdentity.h"
#include "foundation/JXTimerSource.h"
#include "http/FMRequestSigning.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "presentation/FMConversationRow.h"
#include "storage/JXMessageObject.h"
#include "support/InterfaceLanguage.h"
#include "support/StoredMessage.h"
#include "storage/FDBServer.h"
#include "storage/FMReceivedTime.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMChatTextView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMNavigationController.h"

#include <QDateTime>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <functional>
#include <optional>

using namespace mainwindowtest;

namespace {

using Account = quibtest::TestLoginService::Account;

constexpr qint64 kSecond = 1000;
constexpr qint64 kDay = 86400 * kSecond;

// The process clock set to three in the afternoon of today, running on: the
// servers' clock is set the same, so the desktop's clock is right and
// "yesterday" falls where a test puts it, whenever the test runs.
class AfternoonClock : public JXTimerSource {
public:
    AfternoonClock()
        : m_shift(double(QDateTime(QDate::currentDate(), QTime(15, 0)).toSecsSinceEpoch()) - m_system->now()) {}
    double now() const override { return m_system->now() + m_shift; }
    double monotonic() const override { return m_system->monotonic(); }
    std::shared_ptr<Timer> schedule(double seconds, bool repeats, std::function<void()> action) override {
        return m_system->schedule(seconds, repeats, std::move(action));
    }
    qint64 shiftMs() const { return qint64(std::llround(m_shift * 1000)); }
    // Moves on by `seconds` at once (the servers' clock follows when told).
    void pass(double seconds) { m_shift += seconds; }

private:
    std::shared_ptr<JXTimerSource> m_system = JXTimerSource::systemSource();
    double m_shift;
};

class PeerClocks : public MainWindowTest {
protected:
    std::shared_ptr<AfternoonClock> clock = std::make_shared<AfternoonClock>();
    std::unique_ptr<JXTimerSource::Installed> installed;
    const Account* alice = nullptr;

    void SetUp() override {
        MainWindowTest::SetUp();
        installed = std::make_unique<JXTimerSource::Installed>(clock);
        FMRequestSigning::setLocalTimeSource([c = clock] { return c->now(); });
        api.setClockOffsetMs(clock->shiftMs());
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        FMRequestSigning::setLocalTimeSource({});
        installed.reset();
    }

    // Alice, with friends of the given names, signed in and online; none
    // when she could not sign in. `before` runs before her first sign-in.
    QList<const Account*> aliceWith(const QStringList& names,
                                    const std::function<void(const QList<const Account*>&)>& before = {}) {
        alice = &addAccount();
        QList<const Account*> out;
        for (const QString& name : names) {
            const Account& a = addAccount();
            befriend(*alice, "Alice", a, name);
            out << &a;
        }
        if (before) before(out);
        if (!signInOnline(*alice)) return {};
        return out;
    }

    // The servers' clock, in milliseconds.
    qint64 serverMs() const { return qint64(std::llround(clock->now() * 1000)); }
    // Time passes, on the desktop and at the servers alike.
    void pass(double seconds) {
        clock->pass(seconds);
        api.setClockOffsetMs(clock->shiftMs());
    }

    // `peer` writes to Alice, its clock `offMs` off the server's.
    void writes(const Account* peer, const QString& text, qint64 offMs) {
        im.postChatMessage(textMessage(peer->userId, alice->userId, text, idOf(text), serverMs() + offMs));
    }
    static QString idOf(const QString& text) { return QString(text).toLower().replace(' ', '-'); }

    // The chat shown in the detail pane once the friend's row is clicked.
    JXChatViewController* open(const Account* peer) {
        clickRow(peer->userId);
        JXChatViewController* chat = nullptr;
        waitUntil([&] {
            const auto shown = main()->detailsNavigationController()->childViewControllers();
            chat = shown.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(shown.first());
            return chat && chat->conversationId() == peer->userId && chat->viewModel();
        });
        return chat;
    }
    // The texts of the chat's messages, top to bottom.
    static QStringList shown(JXChatViewController* chat) {
        QStringList texts;
        FMChatHistoryModel* history = chat->viewModel()->history();
        for (int r = 0; r < history->rowCount(); ++r)
            if (const auto m = history->messageAt(r); m && m->typeValue() == 1) texts << m->content;
        return texts;
    }
    bool shows(JXChatViewController* chat, const QString& text) { return shown(chat).contains(text); }

    // Alice types `text` and sends it, and it shows as taken: the time the
    // server got, and the servers' clock just before the send and just
    // after the server took it.
    struct Sent {
        qint64 wireMs = 0;
        qint64 before = 0;
        qint64 after = 0;
    };
    Sent answer(JXChatViewController* chat, const QString& text) {
        Sent sent;
        const qsizetype taken = im.chatsTaken(alice->userId).size();
        FMChatTextView* input = chat->inputArea()->findChild<FMChatInputView*>()->textView();
        QTest::mouseClick(input->viewport(), Qt::LeftButton);
        QTest::keyClicks(input, text);
        sent.before = serverMs();
        QTest::keyClick(input, Qt::Key_Return);
        // The text among what the server took since (read receipts go too).
        const auto wire = [&]() -> std::optional<Message::ChatMessage> {
            const auto all = im.chatsTaken(alice->userId);
            for (qsizetype i = taken; i < all.size(); ++i) {
                Message::ChatMessage m;
                if (m.ParseFromArray(all[i].constData(), int(all[i].size())) && m.type() == 1 &&
                    QString::fromStdString(m.content()) == text)
                    return m;
            }
            return std::nullopt;
        };
        if (!waitUntil([&] { return wire().has_value(); }, 10000)) {
            ADD_FAILURE() << "the server took " << text.toStdString();
            return sent;
        }
        sent.after = serverMs();
        sent.wireMs = wire()->timesend();
        // Shown as taken.
        EXPECT_TRUE(waitUntil([&] {
            FMChatHistoryModel* history = chat->viewModel()->history();
            for (int r = 0; r < history->rowCount(); ++r)
                if (const auto m = history->messageAt(r); m && m->content == text) return m->isSend.toInt() == 1;
            return false;
        }, 10000)) << text.toStdString();
        return sent;
    }
    // The chat asked the server for its history and has it.
    bool hasServerHistory(const Account* peer) {
        const auto asked = [&] {
            for (const auto& r : api.requests())
                if (r.action == QLatin1String("tigase/chat_msgs") && r.param("receiver") == peer->userId) return true;
            return false;
        };
        return waitUntil(asked, 10000) && quibtest::waitSettled();
    }
    // An own message's time lies on the server's clock as far as this client
    // can know it: between the clock before and after the send, give or
    // take the offset's uncertainty (twice: the reckoning may be off by it,
    // and the stamp is the earliest the reckoning allows or follows what the
    // answer answers, which may lie that far ahead).
    void expectOnTheServersClock(const Sent& sent, const char* what) {
        const qint64 sure = qint64(std::ceil(FMAccount::get().timeUncertainty())) * 2 + 1;
        EXPECT_GE(sent.wireMs, sent.before - sure) << what;
        EXPECT_LE(sent.wireMs, sent.after + sure) << what;
    }

    // `peer`, its clock `offMs` fast, writes `text`: it shows in the row,
    // kept at a time on the servers' clock, not the friend's: the earliest
    // the clock may have read at its arrival as far as this client can know
    // it. (Where it lists beside a row written just before it depends on how
    // sure the client is of that clock, which a busy machine makes less.)
    void writesFastAndArrivesOnTheServersClock(const Account* peer, const QString& text, qint64 offMs) {
        // The replies only narrow the reckoning: it is no less sure at the arrival.
        const qint64 sure = qint64(std::ceil(FMAccount::get().timeUncertainty())) * 2 + 1;
        const qint64 written = serverMs();
        writes(peer, text, offMs);
        ASSERT_TRUE(waitUntil([&] { return row(peer).previewText == text; }, 10000)) << text.toStdString();
        const auto kept = quibtest::storedMessage(peer->userId, idOf(text));
        ASSERT_TRUE(kept) << text.toStdString();
        const qint64 keptMs = qint64(std::llround(kept->timeSend.toDouble() * 1000));
        EXPECT_GE(keptMs, written - sure) << text.toStdString();
        EXPECT_LE(keptMs, serverMs() + sure) << text.toStdString();
    }

    // What the store holds of a conversation's row, for a failure's message.
    static std::string storedRow(const QString& id) {
        QString out;
        const auto rows = FDBDatabase::shared()->FDB_executeQuery(
            QStringLiteral("SELECT timeSend, content, lastMsgId, maxSeqNo FROM friend WHERE userId=?"), {id});
        if (rows)
            for (const QVariantMap& r : *rows)
                for (auto it = r.constBegin(); it != r.constEnd(); ++it) out += it.key() + "=" + it.value().toString() + " ";
        return out.toStdString();
    }

    FMConversationRowValue row(const Account* peer) const {
        return model()->index(rowOf(peer->userId)).data(FMRowModel::RowValueRole).value<FMConversationRowValue>();
    }
};

// A friend 50 s fast writes; Alice answers Bob, whose clock is right, and
// Bob answers at once: his answer lists below hers, his row previews it, and
// Carol, writing a moment later, heads the list. A friend 59 s fast again and
// again moves none of Alice's messages off the server's clock.
TEST_F(PeerClocks, AFastClockInAnotherConversationMovesNoneOfOnesOwnMessages) {
    const auto friends = aliceWith({"Bob", "Carol", "Xena", "Yuri"});
    ASSERT_EQ(friends.size(), 4) << "Alice is online";
    const Account *bob = friends[0], *carol = friends[1], *xena = friends[2], *yuri = friends[3];
    writes(bob, "Lunch today?", 0);
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob->userId) >= 0; }, 10000));
    JXChatViewController* chat = open(bob);
    ASSERT_TRUE(chat);

    ASSERT_TRUE(waitServersClockPast(topRowTime()));
    ASSERT_NO_FATAL_FAILURE(writesFastAndArrivesOnTheServersClock(xena, "Fifty seconds ahead", 50 * kSecond));
    EXPECT_EQ(rowOf(xena->userId), 0);
    const Sent mine = answer(chat, "Yes at noon");
    writes(bob, "Great see you", 0);
    ASSERT_TRUE(waitUntil([&] { return shows(chat, "Great see you"); }, 10000));
    EXPECT_EQ(shown(chat), (QStringList{"Lunch today?", "Yes at noon", "Great see you"}));
    EXPECT_TRUE(waitUntil([&] { return row(bob).previewText == "Great see you"; }));
    expectOnTheServersClock(mine, "Alice's answer");

    writes(carol, "A moment later", 0);
    EXPECT_TRUE(waitUntil([&] { return rowOf(carol->userId) == 0; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return rowOf(bob->userId) == 1 && rowOf(xena->userId) == 2; }))
        << "Bob " << rowOf(bob->userId) << ", Xena " << rowOf(xena->userId);

    QStringList expected = shown(chat);
    for (int i = 1; i <= 3; ++i) {
        const QString ahead = QStringLiteral("Ahead again %1").arg(i);
        const QString question = QStringLiteral("Question %1").arg(i);
        const QString reply = QStringLiteral("Reply %1").arg(i);
        // Yuri's message takes the earliest the servers' clock may read at
        // its arrival: once that has passed the top row's, it heads the list.
        ASSERT_TRUE(waitServersClockPast(topRowTime()));
        ASSERT_NO_FATAL_FAILURE(writesFastAndArrivesOnTheServersClock(yuri, ahead, 59 * kSecond));
        EXPECT_EQ(rowOf(yuri->userId), 0) << ahead.toStdString();
        const Sent sent = answer(chat, question);
        expectOnTheServersClock(sent, "Alice's question");
        writes(bob, reply, 0);
        ASSERT_TRUE(waitUntil([&] { return shows(chat, reply); }, 10000));
        expected << question << reply;
        EXPECT_EQ(shown(chat), expected);
        EXPECT_TRUE(waitUntil([&] { return rowOf(bob->userId) == 0 && row(bob).previewText == reply; }))
            << reply.toStdString() << ": Bob's row " << rowOf(bob->userId);
    }
}

// A friend a day fast, and one a year slow, in a conversation of their own:
// Alice's answer lists below what it answers and above what follows it, and
// the row previews the newest each time.
TEST_F(PeerClocks, AWrongClockReordersNotItsOwnConversation) {
    const struct {
        const char* name;
        qint64 offMs;
    } cases[] = {
        {"Dora, a day fast", kDay},
        {"Sam, a year slow", -365 * kDay},
    };
    QStringList names;
    for (const auto& c : cases) names << QString::fromLatin1(c.name).section(',', 0, 0);
    const auto friends = aliceWith(names);
    ASSERT_EQ(friends.size(), names.size()) << "Alice is online";
    const Account* before = nullptr;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Account* peer = friends[i];
        const QString first = names[i] + " asks";
        const QString second = names[i] + " again";
        writes(peer, first, cases[i].offMs);
        ASSERT_TRUE(waitUntil([&] { return rowOf(peer->userId) == 0; }, 10000));
        JXChatViewController* chat = open(peer);
        ASSERT_TRUE(chat);
        ASSERT_TRUE(waitUntil([&] { return shows(chat, first); }, 10000));
        const Sent mine = answer(chat, "Alice answers");
        expectOnTheServersClock(mine, "Alice's answer");
        EXPECT_TRUE(waitUntil([&] { return row(peer).previewText == "Alice answers"; })) << row(peer).previewText.toStdString();
        writes(peer, second, cases[i].offMs);
        ASSERT_TRUE(waitUntil([&] { return shows(chat, second); }, 10000));
        EXPECT_EQ(shown(chat), (QStringList{first, "Alice answers", second}));
        EXPECT_TRUE(waitUntil([&] { return row(peer).previewText == second; })) << row(peer).previewText.toStdString();
        EXPECT_EQ(rowOf(peer->userId), 0);
        if (before) EXPECT_EQ(rowOf(before->userId), 1);
        before = peer;
    }
}

// The same friends write while Alice is away; she comes back to an offline
// batch. Each conversation lists in the order it was written, its row
// previews what came last, and Fred's message of yesterday (waiting since
// then for Alice's first sign-in) lists below today's conversations, at
// yesterday, in the interface's language.
class PeerClocksOffline : public PeerClocks, public ::testing::WithParamInterface<const char*> {};

TEST_P(PeerClocksOffline, AWrongClockReordersNotItsOwnConversationInAnOfflineBatch) {
    quibtest::InterfaceLanguage language{QString::fromLatin1(GetParam())};
    // What waits for a sign-in from before the account went away would be
    // no later than that: Fred wrote yesterday to an Alice never online.
    const auto friends = aliceWith({"Dora", "Sam", "Fred", "Gina"}, [&](const QList<const Account*>& f) {
        const QDateTime yesterday = QDateTime::fromMSecsSinceEpoch(serverMs()).addSecs(-20 * 3600);
        writes(f[2], "Fred wrote yesterday", yesterday.toMSecsSinceEpoch() - serverMs());
    });
    ASSERT_EQ(friends.size(), 4) << "Alice is online";
    const Account *dora = friends[0], *sam = friends[1], *fred = friends[2], *gina = friends[3];
    const struct {
        const Account* peer;
        const char* name;
        qint64 offMs;
    } wrong[] = {{dora, "Dora", kDay}, {sam, "Sam", -365 * kDay}};
    for (const auto& w : wrong) {
        const QString first = QString::fromLatin1(w.name) + " asks";
        writes(w.peer, first, w.offMs);
        ASSERT_TRUE(waitUntil([&] { return rowOf(w.peer->userId) == 0; }, 10000));
        JXChatViewController* chat = open(w.peer);
        ASSERT_TRUE(chat && waitUntil([&] { return shows(chat, first); }, 10000));
        // What the server's history holds came before Alice goes away: the
        // batch brings what was written since.
        ASSERT_TRUE(hasServerHistory(w.peer));
        answer(chat, "Alice answers");
    }

    // Away: what the friends write waits at the server.
    im.dropConnection(alice->userId);
    ASSERT_TRUE(waitUntil([&] { return !im.isOnline(alice->userId); }, 10000));
    for (const auto& w : wrong) writes(w.peer, QString::fromLatin1(w.name) + " again", w.offMs);
    writes(gina, "Gina writes today", 0);
    ASSERT_EQ(im.offlineQueued(alice->userId), 3);

    // Back: the batch, once the client logs in again by itself.
    ASSERT_TRUE(waitUntil([&] { return rowOf(fred->userId) >= 0 && rowOf(gina->userId) >= 0; }, 30000));
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.name);
        const QString again = QString::fromLatin1(w.name) + " again";
        EXPECT_TRUE(waitUntil([&] { return row(w.peer).previewText == again; }, 10000)) << row(w.peer).previewText.toStdString();
        JXChatViewController* chat = open(w.peer);
        ASSERT_TRUE(chat && waitUntil([&] { return shows(chat, again); }, 10000));
        EXPECT_EQ(shown(chat), (QStringList{QString::fromLatin1(w.name) + " asks", "Alice answers", again}));
    }
    EXPECT_EQ(row(fred).timeText, QByteArray(GetParam()) == "en" ? QStringLiteral("Yesterday") : QStringLiteral("昨天"));
    for (const Account* today : {dora, sam, gina})
        EXPECT_LT(rowOf(today->userId), rowOf(fred->userId)) << "a conversation of today above yesterday's";

    // Alice answers what the batch brought: below it, and on top of the list.
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.name);
        JXChatViewController* chat = open(w.peer);
        ASSERT_TRUE(chat);
        const Sent mine = answer(chat, "Alice again");
        expectOnTheServersClock(mine, "Alice's answer to the batch");
        EXPECT_EQ(shown(chat), (QStringList{QString::fromLatin1(w.name) + " asks", "Alice answers",
                                            QString::fromLatin1(w.name) + " again", "Alice again"}));
        EXPECT_TRUE(waitUntil([&] { return rowOf(w.peer->userId) == 0 && row(w.peer).previewText == "Alice again"; }))
            << rowOf(w.peer->userId) << " " << row(w.peer).previewText.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, PeerClocksOffline, ::testing::Values("en", "zh"),
                         [](const auto& info) { return std::string(info.param); });

// Bob's messages the IM server never handed over come back through the gap
// repair, the service's copies carrying no usable time: none, minus a
// second, a millisecond after 1970, either end of 64 bits, a text, nothing
// and "NaN"; and one an hour slow through the server's history. Each lists
// where it was written, between the messages around it, and Bob's row
// stays on top with his last message.
TEST_F(PeerClocks, ARepairedMessageWithoutAUsableTimeListsWhereItWasWritten) {
    const auto friends = aliceWith({"Bob", "Carol"});
    ASSERT_EQ(friends.size(), 2) << "Alice is online";
    const Account *bob = friends[0], *carol = friends[1];
    writes(carol, "Carol earlier", -2 * kSecond);
    writes(bob, "Bob first", -kSecond);
    ASSERT_TRUE(waitUntil([&] { return quibtest::storedMessage(bob->userId, idOf("Bob first")) != nullptr; }, 10000));

    const struct {
        const char* text;
        qint64 wireMs;          // the stamp as the sender wrote it
        QJsonValue storedAs;    // or the service's copy's time instead
    } lost[] = {
        {"Lost without a time", 0, QJsonValue::Undefined},
        {"Lost a second before 1970", -1000, QJsonValue::Undefined},
        {"Lost a millisecond after 1970", 1, QJsonValue::Undefined},
        {"Lost at the top end", std::numeric_limits<qint64>::max(), QJsonValue::Undefined},
        {"Lost at the bottom end", std::numeric_limits<qint64>::min(), QJsonValue::Undefined},
        {"Lost with a text for a time", 0, QJsonValue("half past nine")},
        {"Lost with nothing for a time", 0, QJsonValue(QJsonValue::Null)},
        {"Lost with NaN for a time", 0, QJsonValue("NaN")},
    };
    // Each between two lost with right times: twenty missing numbers, pulled
    // as soon as they are found missing.
    QStringList written{"Carol earlier", "Bob first"};
    QStringList lostTexts;
    const auto lose = [&](const QString& text, qint64 wireMs, const QJsonValue& storedAs) {
        im.withholdFrom(alice->userId, {idOf(text)});
        if (!storedAs.isUndefined()) history->storeAs(idOf(text), QJsonObject{{"timeSend", storedAs}});
        im.postChatMessage(textMessage(bob->userId, alice->userId, text, idOf(text), wireMs));
        written << text;
        lostTexts << text;
    };
    int right = 0;
    // Written a second apart.
    const auto loseRight = [&] {
        pass(1);
        lose(QStringLiteral("Lost in time %1").arg(++right), serverMs(), QJsonValue::Undefined);
    };
    for (const auto& l : lost) {
        loseRight();
        pass(1);
        lose(QString::fromLatin1(l.text), l.wireMs, l.storedAs);
    }
    while (lostTexts.size() < 20) loseRight();
    // One an hour slow that the repair's pulls do not find: the server's
    // history, asked for when the chat opens, brings it.
    const QString onlyInHistory = QStringLiteral("Lost an hour slow, in the history only");
    im.withholdFrom(alice->userId, {idOf(onlyInHistory)});
    pass(1);
    const qint64 number =
        im.postChatMessage(textMessage(bob->userId, alice->userId, onlyInHistory, idOf(onlyInHistory), serverMs() - 3600 * kSecond));
    history->forget(quibtest::TestIMServer::chatConversation(alice->userId, bob->userId), {number});
    written << onlyInHistory;
    loseRight();
    pass(1);
    writes(bob, "Bob after them", 0);
    written << "Bob after them";

    for (const QString& text : lostTexts)
        ASSERT_TRUE(waitUntil([&] { return quibtest::storedMessage(bob->userId, idOf(text)) != nullptr; }, 30000))
            << text.toStdString();
    JXChatViewController* chat = open(bob);
    ASSERT_TRUE(chat);
    ASSERT_TRUE(waitUntil([&] { return quibtest::storedMessage(bob->userId, idOf(onlyInHistory)) != nullptr; }, 10000));
    written.removeFirst(); // Carol's
    // The chat's first page, and the whole conversation as scrolling up reads it.
    ASSERT_TRUE(waitUntil([&] { return shown(chat).size() == 20; }, 10000)) << shown(chat).join(" | ").toStdString();
    EXPECT_EQ(shown(chat), written.mid(written.size() - 20));
    QStringList stored;
    for (const auto& m : FDBServer::fetchMessageListWithUser(bob->userId, 0, 100)) stored << m->content;
    EXPECT_EQ(stored, written);
    EXPECT_TRUE(waitUntil([&] { return rowOf(bob->userId) == 0 && row(bob).previewText == "Bob after them"; }))
        << rowOf(bob->userId) << " " << row(bob).previewText.toStdString();
    EXPECT_EQ(rowOf(carol->userId), 1);
}

// A new friend, whose clock is a year slow, writes Alice his first message
// while she is away: his conversation lists on top when she is back, above
// hers of before.
TEST_F(PeerClocks, ANewContactsOfflineMessageFromASlowClockListsOnTop) {
    const auto friends = aliceWith({"Bob", "Nina"});
    ASSERT_EQ(friends.size(), 2) << "Alice is online";
    const Account *bob = friends[0], *nina = friends[1];
    writes(bob, "Bob before", 0);
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob->userId) == 0; }, 10000));

    im.dropConnection(alice->userId);
    ASSERT_TRUE(waitUntil([&] { return !im.isOnline(alice->userId); }, 10000));
    writes(nina, "Hello from Nina", -365 * kDay);
    ASSERT_EQ(im.offlineQueued(alice->userId), 1);

    ASSERT_TRUE(waitUntil([&] { return rowOf(nina->userId) >= 0; }, 30000));
    EXPECT_EQ(rowOf(nina->userId), 0);
    EXPECT_EQ(rowOf(bob->userId), 1);
    EXPECT_EQ(row(nina).previewText, "Hello from Nina");
}

// Alice comes back to conversations that only the server's recent list
// brings (the IM server never hands their messages over). Where the list
// gives a message no usable time (none, minus a second, a millisecond after
// 1970, either end of 64 bits, a text, nothing, "NaN"), a conversation she
// had keeps its place, and a new one lists at the list's answer: nothing at
// 1970, nothing at a nonsense time. The other entries list at the time the
// server took their messages, a friend a year slow and one a day fast
// included, in the order written: the newest conversation on top.
TEST_F(PeerClocks, ARecentListWithoutUsableTimesListsNothingAt1970) {
    const QJsonValue unusable[] = {0,
                                   -1000,
                                   1,
                                   double(std::numeric_limits<qint64>::max()),
                                   double(std::numeric_limits<qint64>::min()),
                                   QJsonValue("half past nine"),
                                   QJsonValue(QJsonValue::Null),
                                   QJsonValue("NaN")};
    QStringList names{"Zed", "Dora", "Sam", "Carol"};
    for (int i = 0; i < int(std::size(unusable)); ++i) names << QStringLiteral("Kim %1").arg(i);
    const auto friends = aliceWith(names);
    ASSERT_EQ(friends.size(), names.size()) << "Alice is online";
    const Account *zed = friends[0], *dora = friends[1], *sam = friends[2], *carol = friends[3];
    const QList<const Account*> kims = friends.mid(4);
    // Half of them wrote to Alice before, in this order, then Zed.
    QList<const Account*> had;
    for (int i = 0; i < kims.size(); i += 2) had << kims[i];
    for (const Account* peer : had + QList<const Account*>{zed}) {
        pass(1);
        const QString text = peer->userId + " before";
        writes(peer, text, 0);
        ASSERT_TRUE(waitUntil([&] { return row(peer).previewText == text; }, 10000));
    }

    // Away (the client knows it: the list asks from then): what they write
    // reaches Alice only through the recent list.
    im.dropConnection(alice->userId);
    ASSERT_TRUE(waitUntil([&] { return app->session()->im()->isLogined() != 1; }, 10000));
    const auto awayWrites = [&](const Account* peer, qint64 offMs) {
        pass(1);
        const QString text = peer->userId + " while away";
        im.withholdFrom(alice->userId, {idOf(text)});
        writes(peer, text, offMs);
    };
    awayWrites(dora, kDay);
    awayWrites(sam, -365 * kDay);
    awayWrites(carol, 0);
    for (int i = 0; i < kims.size(); ++i) {
        awayWrites(kims[i], 0);
        history->listAs(kims[i]->userId, QJsonObject{{"timeSend", unusable[i]}});
    }
    ASSERT_FALSE(im.isOnline(alice->userId)) << "written while Alice was away";

    // Back (by itself, after a drop): the list merged.
    for (const Account* peer : friends.mid(1)) {
        SCOPED_TRACE(peer->userId.toStdString());
        const QString text = peer->userId + " while away";
        EXPECT_TRUE(waitUntil([&] { return rowOf(peer->userId) >= 0 && row(peer).previewText == text; }, 30000))
            << row(peer).previewText.toStdString() << "; stored: " << storedRow(peer->userId);
        const QModelIndex index = model()->index(rowOf(peer->userId));
        EXPECT_TRUE(FMReceivedTime::usable(index.data(FMConversationListModel::TimeSendRole).toDouble()))
            << index.data(FMConversationListModel::TimeSendRole).toDouble();
        EXPECT_FALSE(row(peer).timeText.isEmpty());
        EXPECT_FALSE(row(peer).timeText.contains("1970")) << row(peer).timeText.toStdString();
        EXPECT_LE(index.data(FMConversationListModel::TimeSendRole).toDouble(), clock->now() + 1) << "not ahead of the clock";
    }
    // New conversations at the answer, then by the time taken, newest on
    // top; those Alice had keep their places, below Zed, in their order.
    for (int i = 1; i < kims.size(); i += 2) EXPECT_LT(rowOf(kims[i]->userId), rowOf(carol->userId)) << i;
    EXPECT_LT(rowOf(carol->userId), rowOf(sam->userId));
    EXPECT_LT(rowOf(sam->userId), rowOf(dora->userId));
    EXPECT_LT(rowOf(dora->userId), rowOf(zed->userId));
    EXPECT_LT(rowOf(zed->userId), rowOf(had.last()->userId));
    for (int i = 1; i < had.size(); ++i) EXPECT_LT(rowOf(had[i]->userId), rowOf(had[i - 1]->userId)) << i;
}

} // namespace

namespace {

// Members of rooms whose clocks are wrong write while Alice is away, or
// while she stays online: an hour slow, a year slow (with Bob writing after
// them, and with nobody after them) and a day fast (twice before Bob's
// message, and with nobody after). Each room lists in the order written,
// the same either way, with every message there; the rooms list above what
// came before, the newest on top.
class PeerClocksInRooms : public PeerClocks, public ::testing::WithParamInterface<bool> {
protected:
    struct Said {
        const Account* who;
        qint64 offMs;
        QString text;
    };
    struct RoomCase {
        QString jid;
        QList<Said> said; // in the order written
    };

    // The chat of the room, once its row is clicked.
    JXChatViewController* openRoom(const QString& jid) {
        clickRow(jid);
        JXChatViewController* chat = nullptr;
        waitUntil([&] {
            const auto shown = main()->detailsNavigationController()->childViewControllers();
            chat = shown.isEmpty() ? nullptr : qobject_cast<JXChatViewController*>(shown.first());
            return chat && chat->conversationId() == jid && chat->viewModel();
        });
        return chat;
    }
    void says(const QString& jid, const Said& s) {
        im.postGroupMessage(textMessage(s.who->userId, jid, s.text, idOf(s.text), serverMs() + s.offMs));
    }
};

TEST_P(PeerClocksInRooms, AWrongClockReordersNoRoomForAClientAwayOrOnline) {
    const bool away = GetParam();
    constexpr qint64 kHour = 3600 * kSecond;
    QList<RoomCase> cases;
    const Account *bob = nullptr, *carol = nullptr;
    const auto friends = aliceWith({"Bob", "Carol", "Sam", "Yuri", "Dora"}, [&](const QList<const Account*>& f) {
        bob = f[0];
        carol = f[1];
        const Account *sam = f[2], *yuri = f[3], *dora = f[4];
        const struct {
            const char* name;
            const Account* off;
            qint64 offMs;
            bool bobAfter;
        } plays[] = {
            {"Hour slow alone", sam, -kHour, false},   {"Year slow alone", yuri, -365 * kDay, false},
            {"Day fast alone", dora, kDay, false},     {"Hour slow", sam, -kHour, true},
            {"Year slow", yuri, -365 * kDay, true},    {"Day fast", dora, kDay, true},
        };
        for (const auto& p : plays) {
            const QString name = QString::fromLatin1(p.name);
            const auto& room = rooms->addRoom(name, alice->userId, {bob->userId, p.off->userId});
            for (const QString& member : {alice->userId, bob->userId, p.off->userId}) im.addRoomMember(room.jid, member);
            RoomCase c{room.jid, {}};
            // A day fast writes twice before Bob; a slow clock between two of Bob's.
            if (p.offMs < 0) c.said << Said{bob, 0, name + ": Bob first"};
            c.said << Said{p.off, p.offMs, name + ": off one"} << Said{p.off, p.offMs, name + ": off two"};
            if (p.bobAfter) c.said << Said{bob, 0, name + ": Bob after"};
            cases << c;
        }
    });
    ASSERT_EQ(friends.size(), 5) << "Alice is online";

    // What was there before: a friend's message, then each room's first.
    writes(carol, "Carol earlier", 0);
    ASSERT_TRUE(waitUntil([&] { return rowOf(carol->userId) >= 0; }, 10000));
    for (const RoomCase& c : cases) says(c.jid, {bob, 0, "Before " + c.jid});
    for (const RoomCase& c : cases)
        ASSERT_TRUE(waitUntil([&] { return quibtest::storedMessage(c.jid, idOf("Before " + c.jid)) != nullptr; }, 10000));

    if (away) {
        im.dropConnection(alice->userId);
        ASSERT_TRUE(waitUntil([&] { return !im.isOnline(alice->userId); }, 10000));
    }
    for (const RoomCase& c : cases) {
        for (qsizetype i = 0; i < c.said.size(); ++i) {
            // People write a few seconds apart.
            pass(3);
            says(c.jid, c.said[i]);
            // Online, each writer's last message arrives before the next
            // writer writes, as people take turns.
            const bool turnEnds = i + 1 == c.said.size() || c.said[i + 1].who != c.said[i].who;
            if (!away && turnEnds)
                ASSERT_TRUE(waitUntil([&] { return quibtest::storedMessage(c.jid, idOf(c.said[i].text)) != nullptr; },
                                      10000)) << c.said[i].text.toStdString();
        }
    }
    if (away) ASSERT_FALSE(im.isOnline(alice->userId)) << "written while Alice was away";

    // Back (by itself, after a drop): the group pull brings what was written.
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.said.first().text.toStdString());
        ASSERT_TRUE(waitUntil([&] { return quibtest::storedMessage(c.jid, idOf(c.said.last().text)) != nullptr; }, 30000));
        JXChatViewController* chat = openRoom(c.jid);
        ASSERT_TRUE(chat);
        QStringList expected{"Before " + c.jid};
        for (const Said& s : c.said) expected << s.text;
        EXPECT_TRUE(waitUntil([&] { return shown(chat).size() == expected.size(); }, 10000)) << shown(chat).join(" | ").toStdString();
        EXPECT_EQ(shown(chat), expected);
        EXPECT_LT(rowOf(c.jid), rowOf(carol->userId)) << "above what came before";
    }
    EXPECT_EQ(rowOf(cases.last().jid), 0) << "the newest conversation on top";
}

INSTANTIATE_TEST_SUITE_P(AwayOrOnline, PeerClocksInRooms, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Away" : "Online"); });

} // namespace
