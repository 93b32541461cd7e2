// The alternative layout's main screen while the IM server is away, time
// moved by hand: the line under its list says that the client is offline and
// reconnecting, in the interface's language, as the main screen's does, and
// goes once the link is back.
#include "support/InterfaceLanguage.h"
#include "support/ManualClock.h"
#include "support/SignedInApp.h"
#include "support/Wait.h"

#include "foundation/JXTimerSource.h"
#include "im/JXXMPP.h"
#include "presentation/FMAlternativeLayout.h"
#include "session/FMAccountSession.h"
#include "ui/altlayout/FMLeftMenuMainViewController.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationController.h"

#include <QDateTime>
#include <QLabel>
#include <QTest>

namespace {

using quibtest::waitUntil;

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

class AltLinkNotice : public quibtest::SignedInAppTest {
protected:
    std::shared_ptr<quibtest::ManualClock> clock = std::make_shared<quibtest::ManualClock>(
        double(QDateTime::currentSecsSinceEpoch()), quibtest::ManualClock::Loop::Process);
    std::unique_ptr<JXTimerSource::Installed> clockInstalled;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(startServers());
        launch("altlinknotice");
        wireDesktop();
        ASSERT_NO_FATAL_FAILURE(fetchConfiguration());
        const auto& alice = addAccount(quibtest::uniqueUserId(530000000LL), "Alice");
        FMAlternativeLayout::setOn(true);
        app->applicationDidFinishLaunching();
        QCoreApplication::processEvents();
        clockInstalled = std::make_unique<JXTimerSource::Installed>(clock);
        ASSERT_NO_FATAL_FAILURE(signIn(alice));
        app->pushMainViewController();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->window(), 10000));
        ASSERT_TRUE(waitUntil([&] { return main() && main()->linkNotice(); }, 10000));
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(0.1);
            return online();
        }, 15000));
    }

    void TearDown() override {
        clock->cancelAll();
        SignedInAppTest::TearDown();
        clockInstalled.reset();
    }

    FMLeftMenuMainViewController* main() const { return app ? app->fmMainVC() : nullptr; }
    bool online() const { return session->im()->isLogined() == 1; }
    // The line under the list as shown ("" while hidden).
    QString notice() const {
        QLabel* line = main()->linkNotice();
        return line->isVisible() ? line->text() : QString();
    }
    // Waits for the notice, moving no time.
    bool noticeIs(const QString& text) {
        return waitUntil([&] { return notice() == text; }, 5000);
    }
};

} // namespace

TEST_F(AltLinkNotice, TheLineUnderTheListSaysTheServerIsAwayAndGoesWhenItIsBack) {
    // The start-up's scheduled login (a no-op while online) runs out.
    clock->advance(2.0);
    ASSERT_TRUE(online());
    const quint16 port = im.port();
    for (const char* language : {"en", "zh"}) {
        SCOPED_TRACE(language);
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        EXPECT_EQ(notice(), QString()) << "nothing while online";

        // The server goes: said at once, no time passing, under the list.
        im.stop();
        ASSERT_TRUE(noticeIs(L("连接已断开，正在重新连接…"))) << notice().toStdString();
        QLabel* line = main()->linkNotice();
        QWidget* list = main()->listNavigationController()->view();
        const QRect lineRect(line->mapTo(app->window(), QPoint()), line->size());
        const QRect listRect(list->mapTo(app->window(), QPoint()), list->size());
        EXPECT_EQ(lineRect.left(), listRect.left());
        EXPECT_EQ(lineRect.width(), FMLeftMenuMainViewController::kListWidth);
        EXPECT_EQ(lineRect.top(), listRect.bottom() + 1) << "right under the list";
        EXPECT_TRUE(app->window()->rect().contains(lineRect));

        // Back on its port: the next attempt takes the line away.
        ASSERT_TRUE(im.start(port));
        clock->advance(10.1);
        ASSERT_TRUE(waitUntil([&] { return online(); }, 10000));
        EXPECT_TRUE(noticeIs(QString()));
    }
}
