// The slider captcha: its exchange with the captcha service and its screen.
#include "SignInFixture.h"

#include "api/FMImageCaptchaReactor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace signintest;

namespace {

// Checks the captcha from the inside out: first the reactor's requests and enciphering against the
// local captcha service, then the pure drag arithmetic, then the whole screen driven by mouse
// events. Finished records how one reactor request ended; its block writes through a captured
// pointer, so the Finished must outlive the request. Screen tests build a stack, push the captcha,
// and wait until its puzzle is shown before sliding, because an earlier release has no token to
// check. Network replies are waited for in real time, while the one-second delays after a pass or
// a failure end only when the test advances the fixture's clock.
struct Finished {
    int calls = 0;
    bool success = false;
    std::shared_ptr<FMCaptchaModel> model;
    FMImageCaptchaReactor::FinishedBlock block() {
        return [this](bool ok, std::shared_ptr<FMCaptchaModel> m) {
            ++calls;
            success = ok;
            model = std::move(m);
        };
    }
};

QJsonObject bodyOf(const quibtest::RecordedRequest& r) { return QJsonDocument::fromJson(r.body).object(); }

TEST(CaptchaExchange, PuzzleCheckAndVerificationText) {
    SignInFixture f;
    auto reactor = std::make_shared<FMImageCaptchaReactor>();
    // Fixes where the hole lies, so that the answer of 123.5 sent below counts as a hit: the
    // service accepts a place half a point off.
    f.captcha->setNextSolution(123);

    Finished got;
    reactor->requestCaptcha(0, got.block());
    ASSERT_TRUE(waitUntil([&] { return got.calls == 1; }));
    ASSERT_TRUE(got.success);
    ASSERT_TRUE(got.model);
    // Compares pointers: the reactor keeps the same model object that it hands to the block.
    EXPECT_EQ(reactor->captchaModel(), got.model);
    EXPECT_FALSE(got.model->token.isEmpty());
    EXPECT_FALSE(got.model->secretKey.isEmpty());
    QPixmap back;
    // The picture arrives as base64 text inside the JSON, so it has to survive both the decoding
    // and the image loader before its size means anything.
    EXPECT_TRUE(back.loadFromData(FMImageCaptchaReactor::base64ImageData(got.model->originalImageBase64)));
    EXPECT_EQ(back.size(), QSize(TestCaptchaService::kWidth, TestCaptchaService::kHeight));
    const auto get = f.server.lastRequest("captcha/get");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->contentType, "application/json");
    // The whole body is compared as an object, so an additional or missing field fails as well as
    // a wrong value.
    EXPECT_EQ(bodyOf(*get), QJsonObject({{"captchaType", "blockPuzzle"}, {"distinguishSignatureVerificationMethod", "mac"}}));
    EXPECT_FALSE(get->hasParam("secret")) << "no signing";

    // The answer travels enciphered under the puzzle's key.
    const QString point = FMImageCaptchaReactor::pointJson(123.5);
    // Only x comes from the drag; y is the constant 5. The text is compared exactly because this
    // same string is enciphered, and later becomes part of the verification text.
    EXPECT_EQ(point, R"({"x":123.5,"y":5})");
    const QString sent = FMImageCaptchaReactor::encipher(point, got.model->secretKey);
    // The cipher works in blocks of 16 bytes, so the decoded text must be a whole number of them
    // even though the point itself is shorter or longer.
    EXPECT_EQ(QByteArray::fromBase64(sent.toLatin1()).size() % 16, 0);
    EXPECT_EQ(TestCaptchaService::decipher(sent, got.model->secretKey), point);
    const QString token = got.model->token;
    Finished checked;
    // The caller enciphers the point first; the reactor passes the text on as given, which the
    // comparison of pointJson with the sent text confirms.
    reactor->checkCaptcha(0, sent, token, checked.block());
    ASSERT_TRUE(waitUntil([&] { return checked.calls == 1; }));
    ASSERT_TRUE(checked.success);
    const QJsonObject body = bodyOf(*f.server.lastRequest("captcha/check"));
    EXPECT_EQ(body.value("token").toString(), token);
    EXPECT_EQ(body.value("pointJson").toString(), sent);
    EXPECT_EQ(f.captcha->answers(), QStringList{point});
    // The verification text is enciphered under the check reply's key, as the server expects.
    const QString verification =
        FMImageCaptchaReactor::verificationText(token, point, checked.model->secretKey);
    EXPECT_EQ(f.captcha->verifications(), QStringList{verification});
    // The token and the plain point are joined by three dashes and then enciphered as one text.
    // The point goes in unenciphered, not in the form that was sent with the check.
    EXPECT_EQ(TestCaptchaService::decipher(verification, checked.model->secretKey), token + "---" + point);
    // Without a key in the check reply the text goes unenciphered.
    EXPECT_EQ(FMImageCaptchaReactor::verificationText(token, point, QString()), token + "---" + point);

    // A token answers once; a wrong place fails.
    Finished again;
    // The same enciphered answer that has just passed is sent again, so the refusal can only come
    // from the token being used up.
    reactor->checkCaptcha(0, sent, token, again.block());
    ASSERT_TRUE(waitUntil([&] { return again.calls == 1; }));
    EXPECT_FALSE(again.success);
    // The successful check replaced the puzzle's model with its own, and the refused one after it
    // changes nothing. A caller can therefore still read the key of the last good check.
    EXPECT_EQ(reactor->captchaModel(), checked.model) << "a failure leaves the model";
}

// Success needs the code to be the string "0000", an HTTP status that is not an error, and an
// accepted content type. A numeric 0 fails although the data is there, and a good body sent with
// status 500 or as application/xml fails too, while text/html is let through.
TEST(CaptchaExchange, RepliesThatFail) {
    SignInFixture f;
    struct Case {
        const char* name;
        CannedReply reply;
        bool success;
    } cases[] = {
        {"success without data", CannedReply::raw(R"({"repCode":"0000","repData":null})"), true},
        {"success as text/html", CannedReply::raw(R"({"repCode":"0000","repData":{"token":"t"}})", "text/html"), true},
        {"code as a number", CannedReply::raw(R"({"repCode":0,"repData":{"token":"t"}})"), false},
        {"another code", CannedReply::raw(R"({"repCode":"6111","repMsg":"no"})"), false},
        {"no code", CannedReply::raw(R"({"repData":{"token":"t"}})"), false},
        {"an array", CannedReply::raw(R"([{"repCode":"0000"}])"), false},
        {"not JSON", CannedReply::raw("<html>busy</html>", "text/html"), false},
        {"HTTP 500", CannedReply::raw(R"({"repCode":"0000"})", "application/json", 500), false},
        {"a content type outside the list", CannedReply::raw(R"({"repCode":"0000"})", "application/xml"), false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh reactor, since a failure leaves an earlier model in place and the
        // check for an empty model would then see the previous case's.
        auto reactor = std::make_shared<FMImageCaptchaReactor>();
        f.server.queueReply("captcha/get", c.reply);
        Finished got;
        reactor->requestCaptcha(0, got.block());
        ASSERT_TRUE(waitUntil([&] { return got.calls == 1; })) << c.name;
        EXPECT_EQ(got.success, c.success) << c.name;
        EXPECT_EQ(bool(got.model), c.success) << c.name;
        EXPECT_EQ(bool(reactor->captchaModel()), c.success) << c.name;
        // Success does not promise a puzzle: with null data the model exists but its token and
        // picture are empty, so a user of the model has to look at the token too. The name is
        // wrapped in std::string because comparing two char pointers would compare addresses.
        if (c.success && std::string(c.name) == "success without data") {
            EXPECT_TRUE(got.model->token.isEmpty());
            EXPECT_TRUE(got.model->originalImageBase64.isEmpty());
        }
    }
    // A reply later than the time-out is a failure (15 s unless set).
    EXPECT_EQ(FMImageCaptchaReactor::timeoutMs(), 15000);
    // The reply below is held back for 1000 ms, ten times this limit, so the time-out comes first
    // without the test waiting the full 15 seconds.
    FMImageCaptchaReactor::setTimeoutMs(100);
    {
        auto reactor = std::make_shared<FMImageCaptchaReactor>();
        f.server.queueReply("captcha/get", CannedReply::raw(R"({"repCode":"0000","repData":{}})").after(1000));
        Finished got;
        reactor->requestCaptcha(0, got.block());
        ASSERT_TRUE(waitUntil([&] { return got.calls == 1; }));
        EXPECT_FALSE(got.success);
    }
    // The limit is static and shared by the reactors, so the 100 ms must not stay in force for the
    // requests that follow.
    FMImageCaptchaReactor::setTimeoutMs(0);
    // A refused connection is a failure too.
    versionManage::sharedInstance()->didReceive(QVariantMap{{"apiUrl", "http://127.0.0.1:1/"}});
    // The reactor takes its address from the shared configuration, which now points at a port
    // where nothing listens. This case comes last because later requests in this test would go
    // there too.
    auto reactor = std::make_shared<FMImageCaptchaReactor>();
    Finished got;
    reactor->requestCaptcha(0, got.block());
    ASSERT_TRUE(waitUntil([&] { return got.calls == 1; }));
    EXPECT_FALSE(got.success);
}

TEST(CaptchaExchange, AReplyAfterTheScreenWentStillEndsItsRequest) {
    SignInFixture f;
    auto reactor = std::make_shared<FMImageCaptchaReactor>();
    std::weak_ptr<FMImageCaptchaReactor> weak = reactor;
    // Declared outside the reactor's lifetime on purpose: the block writes here after the test has
    // let its own reference go.
    Finished got;
    f.server.queueReply("captcha/get", CannedReply::raw(R"({"repCode":"0000","repData":{"token":"late"}})").after(100));
    reactor->requestCaptcha(0, got.block());
    // The reply is delayed by 100 ms, so the request is still under way when the only outside
    // reference is dropped. This is what happens when the captcha screen closes early.
    reactor.reset();
    EXPECT_FALSE(weak.expired()) << "the request keeps its reactor";
    ASSERT_TRUE(waitUntil([&] { return got.calls == 1; }));
    EXPECT_TRUE(got.success);
    EXPECT_EQ(got.model->token, "late");
    // Objects released with deleteLater wait for the event loop. Flushing them here lets whatever
    // the finished request still holds go, and with it the last reference to the reactor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

// The expected offset is pointer - trackLeft - grab + 1, held between 0 and trackWidth - knob. The
// knob then sits at trackLeft - 1 + offset, and the piece covers the same share of its own way,
// back - piece. For the first case 149 - 15 - 1 + 1 = 134 of 268, half way, so the knob is at 148
// and the piece at 134 / 268 * 280 = 140. Where the track is narrower than the knob, or the piece
// wider than the picture, the way is taken as zero instead of negative.
TEST(CaptchaScreen, DragMath) {
    // `grab`: where the knob is held, from its left edge (at rest 1 point
    // left of the track); 1 holds it at the track's start.
    struct Case {
        const char* name;
        double pointer, grab, trackLeft, trackWidth, knob, back, piece;
        double offset, knobLeft, pieceLeft;
    } cases[] = {
        {"half way with the default sizes", 15 + 134, 1, 15, 310, 42, 310, 30, 134, 148, 140},
        {"left of the track", 0, 1, 15, 310, 42, 310, 30, 0, 14, 0},
        {"past the right end", 1000, 1, 15, 310, 42, 310, 47, 268, 282, 263},
        {"a picture no wider than the knob", 30, 1, 15, 40, 42, 40, 30, 0, 14, 0},
        {"a piece wider than the picture", 100, 1, 15, 310, 42, 310, 400, 85, 99, 0},
        // Held in its middle, the knob does not jump to the pointer.
        {"held in the middle, not moved yet", 14 + 21, 21, 15, 310, 42, 310, 47, 0, 14, 0},
        {"held in the middle, moved 100 points", 14 + 21 + 100, 21, 15, 310, 42, 310, 47, 100, 114,
         100.0 / 268 * 263},
        {"held at its right edge, pulled past the end", 1000, 41, 15, 310, 42, 310, 47, 268, 282, 263},
    };
    for (const Case& c : cases) {
        const auto d =
            FMImageCaptchaView::dragPosition(c.pointer, c.grab, c.trackLeft, c.trackWidth, c.knob, c.back, c.piece);
        // These comparisons allow only rounding in the last digits, which is why the table writes
        // 100.0 / 268 * 263 as an expression and not as a shortened decimal.
        EXPECT_DOUBLE_EQ(d.offset, c.offset) << c.name;
        EXPECT_DOUBLE_EQ(d.knobLeft, c.knobLeft) << c.name;
        EXPECT_DOUBLE_EQ(d.pieceLeft, c.pieceLeft) << c.name;
    }
}

// A drag by the mouse, the knob held in its middle: the knob keeps the
// point under the pointer, the piece moves as the pointer does (no jump at
// the first move), and letting go where the piece covers the hole passes at
// the first try.
TEST(CaptchaScreen, ThePieceFollowsThePointerAndTheFirstDragOverTheHolePasses) {
    SignInFixture f;
    f.stack();
    f.captcha->setNextSolution(150);
    auto* screen = new FMImageCaptchaViewController;
    f.nav->pushViewController(screen);
    ASSERT_TRUE(waitUntil([&] { return SignInFixture::puzzleShown(screen); }));
    FMImageCaptchaView* v = screen->mainView();
    FMImageCaptchaMoveView* knob = v->slideMoveButton;
    ASSERT_TRUE(knob->isVisible());
    // The piece crosses the picture while the knob crosses the track.
    const double ratio = (v->backSize().width() - v->pieceSize().width()) / (v->slideBackView->width() - knob->width());
    // With the sizes used in the drag table this is 263 / 268, about 0.98. A ratio above 0.9 also
    // keeps the drag to the hole at 150 short, at most 167 points.
    ASSERT_GT(ratio, 0.9);

    const QPoint held = knob->rect().center();
    const QPoint start = knob->mapToGlobal(held);
    // The pointer is kept in global coordinates because the knob moves under it; a local position
    // would change its meaning with every step.
    QPoint pointer = start;
    QTest::mousePress(knob, Qt::LeftButton, {}, held);
    // Each distance is counted from the press, not from the previous move, so rounding cannot add
    // up over the steps. The global point is mapped into the knob anew, since mouse events carry
    // positions local to the widget.
    const auto moveTo = [&](int dx) {
        pointer = start + QPoint(dx, 0);
        QTest::mouseMove(knob, knob->mapFromGlobal(pointer));
    };
    // The one-pixel step comes first because a jump to the pointer would show there at once: the
    // knob would leap by about half its width.
    for (int dx : {1, 2, 5, 40, 100}) {
        moveTo(dx);
        EXPECT_EQ(knob->mapFromGlobal(pointer), held) << dx << ": the knob's point stays under the pointer";
        EXPECT_NEAR(v->pieceLeft(), dx * ratio, 0.01) << dx;
    }
    // On to the hole: the pointer moves as far as the piece needs.
    const int toHole = int(std::lround(150 / ratio));
    // The pointer moves in whole pixels: at a ratio of 0.98 the hole at 150 needs 152.9, rounded
    // to 153, which puts the piece at about 150.1. That is why the check below allows one point.
    moveTo(toHole);
    EXPECT_NEAR(v->pieceLeft(), 150, 1.0);
    QTest::mouseRelease(knob, Qt::LeftButton, {}, knob->mapFromGlobal(pointer));
    ASSERT_TRUE(waitUntil([&] { return v->state() == FMImageCaptchaView::Passed; }));
    EXPECT_EQ(f.server.requestsFor("captcha/check").size(), 1) << "the first drag passed";
}

TEST(CaptchaScreen, PassHandsTheTextOnAndPopsAfterASecond) {
    SignInFixture f;
    f.stack();
    f.captcha->setNextSolution(150);
    auto* screen = new FMImageCaptchaViewController;
    QStringList handed;
    screen->completeBlock = [&](const QString& v) { handed << v; };
    f.nav->pushViewController(screen);
    ASSERT_TRUE(waitUntil([&] { return SignInFixture::puzzleShown(screen); }));
    EXPECT_EQ(screen->mainView()->backSize(), QSizeF(310, 155));
    EXPECT_EQ(screen->mainView()->pieceSize(), QSizeF(TestCaptchaService::kPieceWidth, 155));
    EXPECT_EQ(screen->mainView()->contentView->width(), 310 + 30) << "the panel follows the picture";

    SignInFixture::slideTo(screen, 150);
    // The mouse is already released, but the state changes only when the check reply arrives, and
    // no reply can be handled before the next wait.
    EXPECT_EQ(screen->mainView()->state(), FMImageCaptchaView::Sliding);
    EXPECT_NEAR(screen->mainView()->pieceLeft(), 150, 1.0) << "the pointer moves in whole pixels";
    ASSERT_TRUE(waitUntil([&] { return screen->mainView()->state() == FMImageCaptchaView::Passed; }));
    EXPECT_TRUE(handed.isEmpty()) << "handed on one second later";
    // A release after the pass sends nothing more.
    SignInFixture::slideTo(screen, 10, false);
    // Gives a request sent by mistake the chance to reach the server; without it the count below
    // would prove nothing.
    f.spin();
    EXPECT_EQ(f.server.requestsFor("captcha/check").size(), 1);
    // The hand-over runs inside this call, so it can be checked at once, whereas the stack is
    // counted only after another spin.
    f.clock->advance(1.0);
    ASSERT_EQ(handed.size(), 1);
    // The opener gets exactly the text the service has on record as solved, and it gets it once.
    EXPECT_EQ(handed, f.captcha->verifications());
    f.spin();
    EXPECT_EQ(f.nav->childViewControllers().size(), 1) << "popped";
}

TEST(CaptchaScreen, FailureShowsANoticeAndANewPuzzle) {
    SignInFixture f;
    f.stack();
    f.captcha->setNextSolution(200);
    auto* screen = new FMImageCaptchaViewController;
    int handed = 0;
    screen->completeBlock = [&](const QString&) { ++handed; };
    f.nav->pushViewController(screen);
    ASSERT_TRUE(waitUntil([&] { return SignInFixture::puzzleShown(screen); }));
    // Kept to tell the new puzzle from the old one, as the reactor replaces its model when the
    // next reply comes.
    const QString firstToken = screen->reactor()->captchaModel()->token;

    // Released without a drag: x = 0, which is wrong.
    SignInFixture::slideTo(screen, 0, false);
    ASSERT_TRUE(waitUntil([&] { return screen->mainView()->state() == FMImageCaptchaView::Failed; }));
    EXPECT_EQ(f.captcha->answers(), QStringList{R"({"x":0,"y":5})"});
    // Advancing by zero lets notices that are due appear without moving time on. A real step here
    // would use up the second for which the failed look is checked below.
    EXPECT_TRUE(waitUntil([&] {
        f.clock->advance(0); // notices show on the toolkit's clock
        return notices().contains(FMKit::localized("验证失败: 再试一下吧~"));
    }, 10000))
        << notices().join("|");
    ASSERT_TRUE(waitUntil([&] { return f.server.requestsFor("captcha/get").size() == 2; })) << "a new puzzle";
    // The server has seen the request before the screen has the reply, so the change of token
    // needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return screen->reactor()->captchaModel()->token != firstToken; }));
    EXPECT_EQ(screen->mainView()->state(), FMImageCaptchaView::Failed) << "the failed look stays for a second";
    f.clock->advance(1.0);
    EXPECT_EQ(screen->mainView()->state(), FMImageCaptchaView::Default);
    EXPECT_EQ(screen->mainView()->pieceLeft(), 0);
    // One point left of the track is the knob's place at rest, the same as 14 for a track at 15 in
    // the drag table.
    EXPECT_EQ(screen->mainView()->slideMoveButton->x(), screen->mainView()->slideBackView->x() - 1);
    EXPECT_EQ(handed, 0);
    EXPECT_EQ(f.nav->childViewControllers().size(), 2) << "the screen stays";
}

TEST(CaptchaScreen, NoPuzzleNoCheckAndTheDelayedPopOnlyFromTheTop) {
    SignInFixture f;
    f.stack();
    // The first puzzle does not arrive: a release fetches one instead of
    // sending a check without a token.
    f.server.queueReply("captcha/get", CannedReply::raw(R"({"repCode":"9999"})"));
    auto* screen = new FMImageCaptchaViewController;
    QStringList handed;
    screen->completeBlock = [&](const QString& v) { handed << v; };
    f.nav->pushViewController(screen);
    // The refused reply must be used up by the screen's own first request; only then does the
    // release below get a real puzzle.
    ASSERT_TRUE(waitUntil([&] { return f.server.requestsFor("captcha/get").size() == 1; }));
    f.spin();
    EXPECT_EQ(screen->mainView()->backSize(), QSizeF(310, 155)) << "default sizes without a picture";
    SignInFixture::slideTo(screen, 0, false);
    ASSERT_TRUE(waitUntil([&] { return SignInFixture::puzzleShown(screen); }));
    EXPECT_TRUE(f.server.requestsFor("captcha/check").isEmpty());

    // Solved; in the second before the hand-over another screen comes on top:
    // the text still reaches the opener, and the other screen is not popped.
    const int solution = f.captcha->solution(screen->reactor()->captchaModel()->token);
    // No solution was fixed in advance here, so the place was asked of the service by the token
    // now on screen.
    SignInFixture::slideTo(screen, solution);
    ASSERT_TRUE(waitUntil([&] { return screen->mainView()->state() == FMImageCaptchaView::Passed; }));
    auto* other = new FMViewController;
    f.nav->pushViewController(other);
    f.spin();
    f.clock->advance(1.0);
    f.spin();
    EXPECT_EQ(handed.size(), 1);
    EXPECT_EQ(f.nav->topViewController(), other);
    // The root, the captcha and the other screen: the captcha stays below, because its delayed pop
    // acts only while it is on top.
    EXPECT_EQ(f.nav->childViewControllers().size(), 3);
}

TEST(CaptchaScreen, ClosingCallsNothing) {
    SignInFixture f;
    f.stack();
    auto* screen = new FMImageCaptchaViewController;
    int handed = 0;
    screen->completeBlock = [&](const QString&) { ++handed; };
    f.nav->pushViewController(screen);
    ASSERT_TRUE(waitUntil([&] { return SignInFixture::puzzleShown(screen); }));
    // A press inside the panel does nothing; one on the darkened area closes.
    FMImageCaptchaView* v = screen->mainView();
    // The click is sent to the outer view and not to the panel, so the view itself has to tell
    // inside from outside by the position.
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, v->contentView->geometry().center() + QPoint(0, 10));
    f.spin();
    EXPECT_EQ(f.nav->childViewControllers().size(), 2);
    QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    f.spin();
    EXPECT_EQ(f.nav->childViewControllers().size(), 1);
    // Goes well past the one-second delay, so a hand-over left pending by the close would be
    // counted.
    f.clock->advance(2.0);
    EXPECT_EQ(handed, 0);
}

} // namespace
