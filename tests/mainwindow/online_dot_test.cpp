// The online dot of the main window while the IM server goes away and comes
// back: its colour and the tooltip a hover shows follow the connection at
// once, with no time passing on the session's clock.
#include "ChatControlsFixture.h"

#include "presentation/FMMainScreenModel.h"
#include "ui/kit/FMTheme.h"

#include <QHelpEvent>
#include <QImage>
#include <QToolTip>

using namespace chatcontrols;

namespace {

class OnlineDot : public ChatControls {
protected:
    OnlineDot() {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
    }

    QAbstractButton* dot() const { return main()->onlineDot(); }
    // The colour painted at the dot's centre.
    QRgb shownColour() const {
        const QImage image = dot()->grab().toImage();
        return image.pixelColor(image.rect().center()).rgb();
    }
    static QRgb colour(FMTheme::Color c) { return FMTheme::color(c).rgb(); }
    // The tooltip a hover over the dot shows.
    QString hoverTip() const {
        const QPoint at = dot()->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, dot()->mapToGlobal(at));
        QCoreApplication::sendEvent(dot(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    void greysAndTurnsGreenAtTheReconnect();
};

} // namespace

// The dot while the IM server goes away and comes back on its port.
void OnlineDot::greysAndTurnsGreenAtTheReconnect() {
    // The start-up's second scheduled login (a no-op while online) runs out.
    clock->advance(2.0);
    ASSERT_EQ(session->im()->isLogined(), 1);
    ASSERT_TRUE(dot()->isVisible());
    EXPECT_EQ(shownColour(), colour(FMTheme::Color::Positive));
    EXPECT_EQ(hoverTip(), L("在线"));

    const quint16 port = im.port();
    im.stop();
    // Only the socket's report: the clock does not move.
    ASSERT_TRUE(waitUntil([&] { return shownColour() == colour(FMTheme::Color::Disabled); }, 5000));
    EXPECT_EQ(hoverTip(), L("离线"));
    EXPECT_EQ(session->im()->isLogined(), -1);
    // Whatever the start-up still had out has come back meanwhile.
    ASSERT_TRUE(quibtest::waitSettled());

    // The server back on its port: the next attempt (10 s after the drop)
    // greens the dot as soon as it is authenticated.
    ASSERT_TRUE(im.start(port));
    clock->advance(9.9);
    EXPECT_EQ(shownColour(), colour(FMTheme::Color::Disabled));
    clock->advance(0.2);
    ASSERT_TRUE(waitUntil([&] { return shownColour() == colour(FMTheme::Color::Positive); }, 10000));
    EXPECT_EQ(hoverTip(), L("在线"));
}

TEST_F(OnlineDot, GreysWhenTheServerGoesAndTurnsGreenAtTheReconnect) { greysAndTurnsGreenAtTheReconnect(); }

namespace {

// The group list answers only after the IM session is up (the version
// check's failure logged it in): its late reply logs in no second time,
// out of the reconnect's turn.
class OnlineDotLateGroupList : public OnlineDot {
protected:
    void beforeSignIn(const QString& alice) override {
        OnlineDot::beforeSignIn(alice);
        const auto answer = api.handler("room/list/his");
        ASSERT_TRUE(answer);
        api.setHandler("room/list/his", [answer](const quibtest::RecordedRequest& r) {
            quibtest::CannedReply reply = answer(r);
            reply.after(3000);
            return reply;
        });
    }
};

} // namespace

TEST_F(OnlineDotLateGroupList, GreysWhenTheServerGoesAndTurnsGreenAtTheReconnect) {
    greysAndTurnsGreenAtTheReconnect();
    EXPECT_EQ(main()->screenModel()->steps().count("im login"), 1) << "the late list scheduled no login";
}
