// The main window while the IM server is away, time moved by hand: the line
// under the list says that the client is offline and reconnecting, in the
// interface's language; "Reconnect" in the alert of an unsent message starts
// an attempt at once and tells how it went; the alert goes once the link is
// back by itself.
#include "ChatControlsFixture.h"

#include "foundation/FMReachability.h"
#include "support/InterfaceLanguage.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/chat/input/FMChatTextView.h"

#include <QLabel>

using namespace chatcontrols;

namespace {

QList<QMessageBox*> shownAlerts() {
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out << box;
    return out;
}

class OfflineNotice : public ChatControls {
protected:
    OfflineNotice() {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
    }
    void TearDown() override {
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        ChatControls::TearDown();
    }

    // The line under the list as shown ("" while hidden).
    QString notice() const {
        QLabel* line = main()->linkNotice();
        return line->isVisible() ? line->text() : QString();
    }
    bool online() const { return session->im()->isLogined() == 1; }
    // Waits for the notice, moving no time.
    bool noticeIs(const QString& text) {
        return waitUntil([&] { return notice() == text; }, 5000);
    }
    // The transient notices shown now (they show on the toolkit's clock, at once).
    QStringList shownNotices() {
        clock->advance(0);
        return notices();
    }
};

} // namespace

TEST_F(OfflineNotice, TheLineUnderTheListSaysTheClientIsOfflineAndReconnectingInTheInterfacesLanguage) {
    // The start-up's second scheduled login (a no-op while online) runs out.
    clock->advance(2.0);
    ASSERT_TRUE(online());
    const quint16 port = im.port();
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        EXPECT_EQ(notice(), QString()) << "nothing while online";
        if (QByteArray(language) == "en") {
            EXPECT_EQ(L("连接已断开，正在重新连接…"), "Connection lost. Reconnecting…");
        }

        // The server goes: said at once, no time passing.
        im.stop();
        ASSERT_TRUE(noticeIs(L("连接已断开，正在重新连接…"))) << notice().toStdString();
        EXPECT_FALSE(main()->showsOnline());
        // Each attempt while it is away says so, and what follows it.
        clock->advance(10.1);
        ASSERT_TRUE(noticeIs(L("连接已断开，正在重新连接…"))) << notice().toStdString();

        // Back on its port: the next attempt takes the line away.
        ASSERT_TRUE(im.start(port));
        clock->advance(10.1);
        ASSERT_TRUE(waitUntil([&] { return online(); }, 10000));
        EXPECT_TRUE(noticeIs(QString()));

        // The network gone: no attempt is due until it is back.
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusNotReachable);
        ASSERT_TRUE(noticeIs(L("未连接"))) << notice().toStdString();
        clock->advance(60);
        EXPECT_EQ(notice(), L("未连接"));
        FMReachability::sharedInstance()->reachabilityDidChange(FMReachability::StatusViaWiFi);
        ASSERT_TRUE(waitUntil([&] { return online(); }, 10000));
        EXPECT_TRUE(noticeIs(QString()));
    }
}

TEST_F(OfflineNotice, ReconnectStartsAnAttemptTellsItsOutcomeAndTheAlertGoesWhenTheLinkIsBack) {
    clock->advance(2.0);
    ASSERT_NO_FATAL_FAILURE(bobWrites());
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatTextView* text = chat->inputArea()->findChild<FMChatInputView*>()->textView();
    const quint16 port = im.port();
    const auto send = [&](const char* what) {
        text->clear();
        QTest::keyClicks(text, what);
        QTest::keyClick(text, Qt::Key_Return);
        QCoreApplication::processEvents();
    };
    const auto connections = [&] { return im.connectionCount(); };

    im.stop();
    ASSERT_TRUE(noticeIs(L("连接已断开，正在重新连接…")));
    send("while away");
    ASSERT_TRUE(waitUntil([&] { return shownAlerts().size() == 1; }));
    EXPECT_EQ(shownAlerts().first()->text(), L("JX_Reconnect"));
    // A second try while it is up asks nothing more.
    QTest::keyClick(text, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(shownAlerts().size(), 1);

    // "Reconnect" with the server still away: an attempt now, and its failure told.
    EXPECT_EQ(answerAlert(L("确定")), L("JX_Reconnect"));
    ASSERT_TRUE(waitUntil([&] { return shownNotices().contains(L("JX_ConnectFailed")); }, 5000))
        << notices().join("; ").toStdString();
    EXPECT_TRUE(noticeIs(L("连接已断开，正在重新连接…")));
    EXPECT_EQ(text->plainText(), "while away") << "nothing sent, nothing lost";

    // Asked again; the server comes back and the client reconnects by
    // itself: the alert is no longer true and goes, unanswered.
    send("still away");
    ASSERT_TRUE(waitUntil([&] { return shownAlerts().size() == 1; }));
    ASSERT_TRUE(im.start(port));
    clock->advance(10.1);
    ASSERT_TRUE(waitUntil([&] { return online(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return shownAlerts().isEmpty(); }));
    EXPECT_TRUE(noticeIs(QString()));
    EXPECT_FALSE(shownNotices().contains(L("JX_ConnectSuccessfully"))) << "nobody asked";

    // Away again, asked, and the server back before the next attempt is due:
    // "Reconnect" connects now and says so.
    im.stop();
    ASSERT_TRUE(noticeIs(L("连接已断开，正在重新连接…")));
    send("once more");
    ASSERT_TRUE(waitUntil([&] { return shownAlerts().size() == 1; }));
    ASSERT_TRUE(im.start(port));
    const int before = connections();
    EXPECT_EQ(answerAlert(L("确定")), L("JX_Reconnect"));
    ASSERT_TRUE(waitUntil([&] { return online(); }, 10000)) << "no time passed: the attempt was the click's";
    EXPECT_GT(connections(), before);
    EXPECT_TRUE(waitUntil([&] { return shownNotices().contains(L("JX_ConnectSuccessfully")); }))
        << notices().join("; ").toStdString();
    EXPECT_TRUE(noticeIs(QString()));
    EXPECT_TRUE(shownAlerts().isEmpty());
}
