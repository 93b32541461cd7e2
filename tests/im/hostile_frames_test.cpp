// Hostile frames and answers from the test IM server: frames before the
// authentication answer, broken frame markers, look-alike conflict
// resources, oversized error texts; receipts that carry only ids received as
// such; resend timers that end with their receipt or with the session.
#include "ImTestSupport.h"

#include "app/FMWidgetsUserInterface.h"
#include "foundation/FMNotificationNames.h"
#include "foundation/JXConstant.h"
#include "im/JXPacket.h"
#include "im/Message.pb.h"
#include "storage/FDBTableName.h"

#include <QApplication>
#include <QMessageBox>

using namespace im_test;

namespace {

// The size is passed along because serialized records may contain zero bytes, which would end a
// plain C string early.
QByteArray bytesOf(const google::protobuf::MessageLite& r) {
    const std::string s = r.SerializeAsString();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The head names the sender with a resource, "peer-1/pc", while fromUserId holds the bare id.
QByteArray chatFrom(const QString& id, const QString& from, const QString& to) {
    Message::ChatMessage m;
    m.mutable_messagehead()->set_messageid(id.toStdString());
    m.mutable_messagehead()->set_from((from + QStringLiteral("/pc")).toStdString());
    m.mutable_messagehead()->set_to(to.toStdString());
    m.mutable_messagehead()->set_chattype(1);
    m.set_fromuserid(from.toStdString());
    m.set_fromusername("Sender");
    m.set_touserid(to.toStdString());
    m.set_type(1);
    m.set_content("hello");
    return bytesOf(m);
}

// Carries nothing but the id, which is enough for the receipt tests.
JXXMPP::Msg received(const QString& id) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = id;
    return m;
}

} // namespace

// --- the frame marker -----------------------------------------------------------

TEST(FrameMarker, OnlyTheMarkerByteStartsAFrame) {
    const QByteArray body = chatFrom(QStringLiteral("m-1"), QStringLiteral("peer-1"), QStringLiteral("me-1"));
    struct Case {
        const char* what;
        char marker;
        bool read;
    };
    for (const Case& c : {Case{"4", 4, true}, Case{"0x00", 0, false}, Case{"0xFF", char(0xFF), false},
                          Case{"5", 5, false}}) {
        for (bool split : {false, true}) {   // whole, and with the header over two chunks
            QByteArray frame = JXPacket::encode(10, body, QString());
            // The marker is replaced after encoding, so the rest of the frame stays valid and only
            // this byte can cause a refusal.
            frame[0] = c.marker;
            int frames = 0;
            JXPacketReader reader([&](int, QByteArrayView) { ++frames; });
            // A cut after three bytes ends inside the header. With the right marker the first
            // chunk must be accepted and wait; with a wrong one, a refusal at either chunk counts.
            const bool ok = split ? (reader.readData(frame.left(3)) && reader.readData(frame.mid(3)))
                                  : reader.readData(frame);
            EXPECT_EQ(ok, c.read) << c.what << " split " << split;
            EXPECT_EQ(reader.isBroken(), !c.read) << c.what;
            EXPECT_EQ(frames, c.read ? 1 : 0) << c.what;
            EXPECT_EQ(JXPacket::decode(frame, QString()).has_value(), c.read) << c.what;
        }
    }
}

// The log subscribes when the fixture is built, before any session exists, and keeps counting over
// all sessions of one test.
class HostileFrameTest : public ImTest {
protected:
    AnnouncedLog announced;
};

TEST_F(HostileFrameTest, AFrameWithoutTheMarkerDropsTheConnection) {
    for (char marker : {char(0), char(0xFF)}) {
        SCOPED_TRACE(int(uchar(marker)));
        JXXMPP& s = makeSession();
        loginAndWait(s);
        // Taken after the login, so the comparison at the end sees only what the re-login adds.
        const int connections = server.connectionCount();
        server.sendFrameWithMarker(userId, 10,
                                   chatFrom(QStringLiteral("marked-%1").arg(int(uchar(marker))),
                                            QStringLiteral("peer-1"), userId),
                                   marker);
        ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
        // An announcement would come a little later than the drop, so a count of 0 means something
        // only once the loop is idle.
        settle();
        EXPECT_EQ(announced.count(), 0);
        // The usual 10 s re-login follows.
        advance(10.5, 0.5);
        ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
        EXPECT_EQ(server.connectionCount(), connections + 1);
        // The next round signs in with the same user id, so this session and its timers must be
        // gone first. Its account stays in accounts, which has to outlive the session.
        sessions.clear();
    }
}

// --- before the authentication answer -------------------------------------------

TEST_F(HostileFrameTest, NothingIsProcessedBeforeTheAuthenticationAnswer) {
    quibtest::TestIMServer::AuthScript withheld;
    withheld.withhold = true;   // until the test answers
    server.setDefaultAuth(withheld);
    JXXMPP& s = makeSession();
    s.login();
    // The request has reached the server and its answer is held back: from here until
    // answerPendingAuth the session is connected but not authenticated.
    ASSERT_TRUE(waitFor([&] { return server.authCount(userId) == 1; }));
    const QString peer = QStringLiteral("peer-early");

    // Chat and offline records, a server receipt and a group answer, all early.
    constexpr int kEarly = 300;
    // Even numbers go out as command 10 and odd ones as 16, 150 of each.
    for (int i = 0; i < kEarly; ++i)
        server.sendFrame(userId, i % 2 ? 16 : 10, chatFrom(QStringLiteral("early-%1").arg(i), peer, userId));
    Message::PullGroupMessageRespProBuf pull;
    pull.set_jid("room-early-000001");
    pull.set_count(5);
    server.sendFrame(userId, 15, bytesOf(pull));
    NotificationLog reloads(FMNotificationNames::xmppAllMsgNotifaction);
    settle();
    // 0 is the state in between: neither authenticated (1) nor dropped (-1), so the early frames
    // did not cost the connection either.
    EXPECT_EQ(s.isLogined(), 0);
    EXPECT_EQ(announced.count(), 0);
    EXPECT_EQ(reloads.count(), 0);
    EXPECT_TRUE(s.receiptArray().isEmpty());

    server.answerPendingAuth(userId, quibtest::TestIMServer::AuthScript{});
    ASSERT_TRUE(waitFor([&] { return s.isLogined() == 1; }));
    server.sendFrame(userId, 10, chatFrom(QStringLiteral("after-auth"), peer, userId));
    // A count of exactly one also shows that the early records were not kept back and delivered
    // after the answer.
    ASSERT_TRUE(waitFor([&] { return announced.count() == 1; }));
    EXPECT_EQ(announced.message(0)->messageId, QStringLiteral("after-auth"));
    EXPECT_EQ(storage_test::countRows(FDBTableName::messageTable(peer)), 1);
    // Six seconds let the batched receipts go out. An early id among them would tell the server
    // that a dropped message had been received.
    advance(6, 1);
    EXPECT_EQ(server.receiptTexts(userId), QStringList{QStringLiteral("after-auth")});
}

// --- the desktop conflict resource ----------------------------------------------

TEST_F(HostileFrameTest, OnlyTheExactPcResourceIsAConflict) {
    struct Case {
        QString resources;
        bool conflict;
    };
    // The text is split at commas, spaces around an entry do not count, and an entry must equal
    // "pc" as a whole: "mac,ipc" ends in those letters but has no such entry.
    const QList<Case> cases = {
        {"pc", true}, {"mac,pc", true}, {"mac, pc", true},
        {"xpcx", false}, {"pcx", false}, {"mac,ipc", false}, {"PC-like", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources.toStdString());
        // Assigning empties the log in place; screensWiring holds its address, so the object
        // itself must stay.
        screens = {};
        JXXMPP& s = makeSession();
        loginAndWait(s);
        // The resources arrive in a further authentication reply, to a session that is already
        // logged in.
        server.sendAuthReply(userId, {1, false, c.resources, QString()});
        if (c.conflict) {
            ASSERT_TRUE(waitFor([&] { return s.isLogined() == -1; }));
        } else {
            // When nothing should happen there is no condition to wait for, so the test lets all
            // traffic through and then looks at the state.
            settle();
            EXPECT_EQ(s.isLogined(), 1);
        }
        EXPECT_EQ(screens.tokenCleared, c.conflict ? 1 : 0);
        EXPECT_EQ(screens.alerts.size(), c.conflict ? 1 : 0);
        sessions.clear();
    }
}

// --- server error texts -----------------------------------------------------------

TEST_F(HostileFrameTest, ErrorTextsReachTheAlertCutAndOnOneLine) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    const QString pattern = JXConstant::sharedInstance()->LocalizedWithStr(QStringLiteral("%@为敏感词，不允许发送"));
    // The expected text is built from the same localized pattern, so the test does not depend on
    // the language. The pattern is copied because replace works in place.
    const auto shown = [&](const QString& word) { return QString(pattern).replace(QLatin1String("%@"), word); };
    struct Case {
        const char* what;
        QString arg;
        QString expected;
    };
    const QString longWord(1000000, QLatin1Char('w'));
    // The emoji takes two UTF-16 units, at positions 499 and 500. A cut after 500 units would keep
    // only its first half, so the whole pair is dropped and 499 letters and the ellipsis remain.
    QString emojiAtTheCut = QString(499, QLatin1Char('e')) + QString::fromUtf8("\xF0\x9F\x98\x80") + "tail";
    // Each control character or line separator becomes one space, without merging: \r\t between b
    // and c leaves two. The ellipsis comes on top of the 500 units.
    const QList<Case> cases = {
        {"short word", "word", "word"},
        {"a megabyte", longWord, QString(500, QLatin1Char('w')) + QChar(0x2026)},
        {"line breaks and controls", "a\nb\r\tc\u2028d", "a b  c d"},
        {"a pair cut in half", emojiAtTheCut, QString(499, QLatin1Char('e')) + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        // Emptied for each case, since the wait below ends at the first alert and would otherwise
        // end at the previous one.
        screens.shownAlerts.clear();
        server.sendError(userId, QStringLiteral("no-such-message"), -2, c.arg);
        ASSERT_TRUE(waitFor([&] { return !screens.shownAlerts.isEmpty(); }, 10000)) << c.what;
        EXPECT_EQ(screens.shownAlerts.first(), shown(c.expected)) << c.what;
    }
}

TEST(AlertBox, ShowsServerTextAsPlainText) {
    FMWidgetsUserInterface ui;
    ui.showAlert(QStringLiteral("<img src=\"x\"><b>bold</b>"));
    QCoreApplication::processEvents();
    QMessageBox* box = nullptr;
    // showAlert returns no handle, so the box is looked up among the visible top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    // With Qt's automatic format, text that looks like HTML would be rendered as rich text; plain
    // text shows the tags as characters.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->close();
    // processEvents does not carry out deferred deletions queued at its own loop level, so they
    // are delivered by hand here, before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- receipts ---------------------------------------------------------------------

TEST_F(HostileFrameTest, ReceiptsCarryOnlySoundIdsOneEach) {
    JXXMPP& s = makeSession();
    loginAndWait(s);
    struct Case {
        QString id;
        bool sent;
    };
    // A comma separates the ids in a batched receipt, so "a,b" would read as two messages. Empty
    // ids and ids with white space are refused as well.
    const QList<Case> cases = {
        {"a,b", false}, {"", false}, {"with space", false}, {"tab\there", false}, {"a/b,c", false},
        {"0123456789abcdef0123456789abcdef", true}, {"in-1", true}, {"user@host.x_y-z", true},
        // An article pushed into a chat has its id as message id: what a web address holds.
        {"semi;colon", true}, {"a/b?c=d#e", true}, {"50%", true}, {QStringLiteral("文章"), true},
    };
    // Immediately: one frame for a sound id, nothing otherwise.
    for (const Case& c : cases) EXPECT_EQ(s.sendMessageReceipt(received(c.id)), c.sent) << c.id.toStdString();
    // Batched: the unsound ones are left out of the joined text.
    for (const Case& c : cases) s.addReceiptMsg(received(c.id));
    advance(6, 1);
    QStringList expected;
    for (const Case& c : cases)
        if (c.sent) expected << c.id;
    // Seven of the twelve ids are sound, which makes eight texts: seven single receipts and one
    // batch.
    ASSERT_TRUE(waitFor([&] { return server.receiptTexts(userId).size() >= expected.size() + 1; }));
    // The wait ends as soon as there are enough texts; a surplus one would show only after this,
    // in the exact count.
    settle();
    const QStringList texts = server.receiptTexts(userId);
    ASSERT_EQ(texts.size(), expected.size() + 1);
    EXPECT_EQ(texts.mid(0, expected.size()), expected);
    EXPECT_EQ(texts.last(), expected.join(QLatin1Char(',')));
}

// --- resend timers ----------------------------------------------------------------

TEST_F(HostileFrameTest, ResendTimersEndWithTheReceiptOrTheSession) {
    for (bool acknowledged : {true, false}) {
        SCOPED_TRACE(acknowledged);
        server.setAckPolicy([acknowledged](const Message::ChatMessage&) { return acknowledged ? 0 : -1; });
        JXXMPP& s = makeSession();
        loginAndWait(s);
        // Login leaves timers of its own on the clock, so the test compares with this number and
        // not with zero.
        const int timersBefore = clock->pending();
        auto m = textMessage(userId, QStringLiteral("peer-timer"), QStringLiteral("timed"));
        // Observes the message without owning it, so it can tell when the last owner lets go.
        std::weak_ptr<JXMessageObject> watch = m;
        s.sendMessage(m);
        // Read before the event loop runs again, so the acknowledgement cannot have stopped the
        // timer yet.
        EXPECT_EQ(clock->pending(), timersBefore + 1);
        settle();
        if (acknowledged) {
            ASSERT_TRUE(waitFor([&] { return m->isSend.toInt() == 1; }));
            EXPECT_EQ(clock->pending(), timersBefore) << "the receipt stops the resend timer";
        } else {
            sessions.clear();   // the session ends with the message still pending
        }
        // Gives up the test's own reference; from here only the session or a timer callback could
        // keep the message alive. In the acknowledged round the session still exists, so it must
        // have let go too.
        m.reset();
        clock->advance(0);   // the clock lets go of stopped timers
        EXPECT_TRUE(watch.expired()) << "a stopped timer keeps no message alive";
        sessions.clear();
    }
}
