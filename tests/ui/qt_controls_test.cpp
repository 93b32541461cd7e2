// The kit's controls driven as a user drives them: mouse buttons, keys,
// assistive technology and the clipboard.
#include "UiTestSupport.h"

#include "ui/kit/FMButton.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/kit/FMPayPasswordTextField.h"
#include "ui/kit/FMScrollView.h"
#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTextField.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// A kit fixture whose window is active before the test body runs. Keyboard focus follows the
// active window, so tests that set the focus and then type start from here; the tests in this file
// that send no keys use KitFixture directly.
struct Active : KitFixture {
    Active() {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

QString accessibleText(QWidget* w, QAccessible::Text t) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(t) : QStringLiteral("<none>");
}

} // namespace

TEST(Button, ClicksByLeftButtonSpaceAndReturnOnly) {
    Active kit;
    struct Case {
        const char* name;
        std::function<void(FMButton*)> act;
        int clicks;
    } cases[] = {
        {"left button", [](FMButton* b) { QTest::mouseClick(b, Qt::LeftButton); }, 1},
        {"right button", [](FMButton* b) { QTest::mouseClick(b, Qt::RightButton); }, 0},
        {"middle button", [](FMButton* b) { QTest::mouseClick(b, Qt::MiddleButton); }, 0},
        {"Space", [](FMButton* b) { QTest::keyClick(b, Qt::Key_Space); }, 1},
        {"Return", [](FMButton* b) { QTest::keyClick(b, Qt::Key_Return); }, 1},
        {"Enter", [](FMButton* b) { QTest::keyClick(b, Qt::Key_Enter); }, 1},
        {"a letter", [](FMButton* b) { QTest::keyClick(b, Qt::Key_A); }, 0},
    };
    // Seven inputs, each tried on an enabled and on a disabled button, make fourteen rounds. Each
    // round builds its own button, so both counters start from zero.
    for (const bool enabled : {true, false})
        for (const Case& c : cases) {
            auto* b = new FMButton(kit.window.get());
            b->setText("发送");
            b->setGeometry(10, 10, 100, 30);
            b->show();
            b->enable = enabled;
            b->setFocus();
            int blocks = 0;
            // The block holds a reference to this round's counter, so the button must not outlive
            // the round; the delete at the end sees to that.
            b->didClickEvent = [&](FMButton*) { ++blocks; };
            QSignalSpy signals(b, &QAbstractButton::clicked);
            c.act(b);
            // Space, for example, expects 1 on the enabled button and 0 on the disabled one, while
            // the right button expects 0 on both.
            const int expected = enabled ? c.clicks : 0;
            EXPECT_EQ(signals.count(), expected) << c.name << " enabled " << enabled;
            EXPECT_EQ(blocks, expected) << c.name << " enabled " << enabled << ": the block hears the same clicks";
            // The buttons share one parent and one position, so a button left behind would lie
            // under the next round's.
            delete b;
        }
}

TEST(Button, NamedByItsTextAndRearrangedWhenTheTextChanges) {
    KitFixture kit;
    auto* b = new FMButton(kit.window.get());
    b->setGeometry(0, 0, 200, 40);
    b->show();
    // Masked rather than compared whole, because a policy such as StrongFocus carries further bits
    // beside TabFocus.
    EXPECT_EQ(b->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << "reached by Tab";
    QPixmap icon(20, 20);
    icon.fill(Qt::blue);
    b->setImage(icon);
    b->setImageSize({20, 20});
    // Taken while the button has a picture and no text, as the baseline that the width with text
    // must exceed.
    const QSize iconOnly = b->sizeHint();
    // isHidden() tells whether the label itself was hidden, whatever the state of its parents, so
    // it separates "no text" from "window not shown".
    EXPECT_TRUE(b->textLabel()->isHidden());

    b->setText("返回登录");
    EXPECT_FALSE(b->textLabel()->isHidden()) << "setText re-arranges at once";
    EXPECT_GT(b->sizeHint().width(), iconOnly.width()) << "and the size hint follows";
    EXPECT_GT(b->textLabel()->geometry().left() + b->contentView()->x(), b->imageView()->geometry().right());
    EXPECT_EQ(accessibleText(b, QAccessible::Name), "返回登录");

    auto* iconButton = new FMButton(kit.window.get());
    iconButton->setImage(icon);
    // There is no text to take a name from here, so the name must be given explicitly.
    iconButton->setAccessibleName("关闭");
    EXPECT_EQ(accessibleText(iconButton, QAccessible::Name), "关闭");

    const int before = b->sizeHint().width();
    // Starts from the button's own font so that the pixel size is the one thing that changes. The
    // hint is read with no event loop turn in between, so it has to follow setFont directly.
    QFont big = b->font();
    big.setPixelSize(30);
    b->setFont(big);
    EXPECT_GT(b->sizeHint().width(), before) << "a new font gives a new size";
}

TEST(Switch, CheckableAndReadByAssistiveTechnology) {
    KitFixture kit;
    // Lives on the stack and is declared after the kit, so it is destroyed first and detaches
    // itself from the window. In the other order the window would try to delete a child it does
    // not own on the heap.
    FMSwitchButton sw(kit.window.get());
    sw.show();
    EXPECT_TRUE(sw.isCheckable());
    // Qt owns the interface, so the test doesn't delete it. Its state is asked for again after
    // each change, which shows that it follows the switch.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&sw);
    ASSERT_NE(iface, nullptr);
    EXPECT_TRUE(iface->state().checkable);
    EXPECT_FALSE(iface->state().checked);
    sw.setState(FMSwitchButton::On);
    EXPECT_TRUE(sw.isChecked());
    EXPECT_TRUE(iface->state().checked) << "on reads as on";
    // setChecked() comes from the button base and setState() from the switch; both must move the
    // same state, otherwise the screen reader and the drawing would disagree.
    sw.setChecked(false); // as assistive technology toggles it
    EXPECT_EQ(sw.state(), FMSwitchButton::Off);
    EXPECT_FALSE(sw.isThumbAnimating()) << "a state from outside shows at once";
}

TEST(Switch, MouseFilterAndSpaceKey) {
    Active kit;
    FMSwitchButton sw(kit.window.get());
    sw.setGeometry(0, 0, 35, 25);
    sw.show();
    sw.setFocus();
    // clicked tells of a user's action and toggled of a change of state, so the two are counted
    // apart.
    QSignalSpy clicks(&sw, &QAbstractButton::clicked);
    QSignalSpy toggles(&sw, &QAbstractButton::toggled);

    QTest::mouseClick(&sw, Qt::RightButton);
    QTest::mouseClick(&sw, Qt::MiddleButton);
    EXPECT_EQ(sw.state(), FMSwitchButton::Off) << "only the left button works the switch";
    EXPECT_FALSE(sw.isTracking());
    EXPECT_EQ(clicks.count(), 0);

    // This click starts the thumb moving, and the clock is left alone until both refusals below
    // have been checked. Advancing it earlier would let those presses through.
    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_EQ(sw.state(), FMSwitchButton::On);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_TRUE(sw.isThumbAnimating());
    QTest::mouseClick(&sw, Qt::LeftButton);
    EXPECT_EQ(sw.state(), FMSwitchButton::On) << "a press while the thumb runs is refused";
    QTest::keyClick(&sw, Qt::Key_Space);
    EXPECT_EQ(sw.state(), FMSwitchButton::On) << "Space too";
    kit.clock->advance(1.0);
    // An assertion, because a thumb still running would refuse the next Space and make the checks
    // after it meaningless.
    ASSERT_FALSE(sw.isThumbAnimating());

    QTest::keyClick(&sw, Qt::Key_Space);
    EXPECT_EQ(sw.state(), FMSwitchButton::Off) << "Space toggles once, on its press";
    // One accepted left click and one accepted Space; the presses refused in between added
    // nothing.
    EXPECT_EQ(clicks.count(), 2);
    // The argument of clicked is the new checked state, which is false after switching off.
    EXPECT_EQ(clicks.last().first().toBool(), false);
    kit.clock->advance(1.0);

    // The clock has already run past the last toggle, so a refusal from here on comes from the
    // disabled state and not from a moving thumb.
    sw.setEnabled(false);
    QTest::mouseClick(&sw, Qt::LeftButton);
    QTest::keyClick(&sw, Qt::Key_Space);
    EXPECT_EQ(sw.state(), FMSwitchButton::Off) << "a disabled switch refuses both";
    EXPECT_EQ(clicks.count(), 2);
}

TEST(PinField, NoEchoKeepsTheDigitsFromAccessibilityAndTheClipboard) {
    Active kit;
    auto* pin = new FMPayPasswordTextField(kit.window.get());
    pin->setGeometry(0, 0, 300, 40);
    pin->show();
    pin->setFocus();
    QSignalSpy finished(pin, &FMPayPasswordTextField::inputFinished);
    QString blockCode;
    // The code goes out by two routes, the signal and this block, and both are compared at the
    // end.
    pin->didInputFinishAction = [&](const QString& code) { blockCode = code; };
    EXPECT_EQ(pin->echoMode(), QLineEdit::NoEcho);

    // The letter is dropped without ending the input: "12a34" leaves "1234", two digits short of a
    // full code.
    QTest::keyClicks(pin, "12a34");
    EXPECT_EQ(pin->text(), "1234");
    EXPECT_FALSE(accessibleText(pin, QAccessible::Value).contains("12")) << "the value is not read out";
    // A known text goes in first, so that any copy would show by overwriting it. The shortcut and
    // the direct copy() call are separate ways in, and both are tried with everything selected.
    QApplication::clipboard()->setText("sentinel");
    pin->selectAll();
    QTest::keyClick(pin, Qt::Key_C, Qt::ControlModifier);
    pin->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "sentinel") << "Ctrl+C copies nothing";
    // Drops the selection and puts the cursor at the end. With "1234" still selected, the next
    // digit would replace it and the code would never reach six digits.
    pin->end(false);
    // Dots count from zero, so four digits light dots 0 to 3 and leave dot 4 off.
    EXPECT_TRUE(pin->dot(3)->isVisibleTo(pin));
    EXPECT_FALSE(pin->dot(4)->isVisibleTo(pin));

    QTest::keyClicks(pin, "56");
    // Asserted before first() is used, since an empty spy has no first entry.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toString(), "123456");
    EXPECT_EQ(blockCode, "123456");
}

TEST(LinkLabel, RangesAreReachedAndClickedByKeyboard) {
    Active kit;
    // Qt's default Tab order follows the order of creation, so creating the label between the two
    // fields is what puts it between them for Tab.
    auto* before = new FMTextField(kit.window.get());
    auto* label = new FMLinkLabel(kit.window.get());
    auto* after = new FMTextField(kit.window.get());
    before->setGeometry(0, 0, 100, 20);
    label->setGeometry(0, 30, 380, 40);
    after->setGeometry(0, 80, 100, 20);
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(label), static_cast<QWidget*>(after)}) w->show();
    // "I have read the user agreement and the privacy policy"
    label->setText("我已阅读用户协议和隐私政策");
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus) << "nothing to click: no focus";
    // The arguments are start, length and tag. In this 13-character text, 4 to 7 is the user
    // agreement and 9 to 12 the privacy policy, with one character between them.
    label->addClickInRange(4, 4, 1);
    label->setLinkInRange(9, 4, "https://example.invalid/privacy");
    EXPECT_EQ(label->focusPolicy(), Qt::StrongFocus);

    QList<qint64> tags;
    QList<qsizetype> places;
    // Receives clicks on both kinds of range. The link was added without a tag and reports 0, so
    // the recorded position is what identifies it.
    label->didClickInRangeActions = [&](qint64 tag, qsizetype at, qsizetype) {
        tags << tag;
        places << at;
    };
    before->setFocus();
    // A real Tab from the field before, rather than setFocus() on the label, because arriving by
    // Tab is what selects the first range.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), label);
    EXPECT_EQ(label->focusedRange(), 0);
    EXPECT_EQ(label->accessibleName(), "用户协议") << "the range in focus names the label";
    QTest::keyClick(label, Qt::Key_Return);
    QTest::keyClick(label, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), label) << "Tab walks the ranges first";
    EXPECT_EQ(label->accessibleName(), "隐私政策");
    QTest::keyClick(label, Qt::Key_Space);
    // Return on the first range gave tag 1 at 4, then Space on the second gave tag 0 at 9.
    EXPECT_EQ(tags, QList<qint64>({1, 0}));
    EXPECT_EQ(places, QList<qsizetype>({4, 9}));
    QTest::keyClick(label, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after) << "then leaves the label";
    // With no range in focus, the name falls back to the whole text.
    EXPECT_EQ(label->accessibleName(), "我已阅读用户协议和隐私政策");
}

TEST(TextField, CursorColourIsTheCaretsColour) {
    Active kit;
    auto* field = new FMTextField(kit.window.get());
    field->setGeometry(10, 10, 200, 30);
    // Black text keeps the letters from supplying the red that is looked for below.
    field->setTextColor(Qt::black);
    field->show();
    field->setFocus();
    QTest::keyClicks(field, "ab");
    const QColor red(255, 0, 0);
    field->setCursorColor(red);
    ASSERT_TRUE(field->hasFocus());
    const QImage image = field->grab().toImage();
    const QRect caret = field->caretRect();
    // An empty rectangle has no meaningful centre to sample.
    ASSERT_FALSE(caret.isEmpty());
    EXPECT_EQ(image.pixelColor(caret.center()), red) << "the caret is drawn in cursorColor";

    field->clearFocus();
    const QImage unfocused = field->grab().toImage();
    // Samples the point remembered from the focused state, so both pictures are compared at the
    // same pixel.
    EXPECT_NE(unfocused.pixelColor(caret.center()), red) << "no caret without the focus";
}

namespace {

// A row that owns a clickable mark.
class MarkOwner : public QObject {
    Q_OBJECT
public:
    QList<JXImageView*> touches;
    // setDidTouch() is given the method's name as a string, so the method must be known to the
    // meta-object, which Q_INVOKABLE arranges. Renaming it means changing the strings below too.
    Q_INVOKABLE void markTouched(JXImageView* view) { touches << view; }
};

} // namespace

TEST(ClickableImage, PressesAndKeysCallTheDelegate) {
    Active kit;
    auto* mark = new JXImageView(kit.window.get());
    mark->setGeometry(0, 0, 20, 20);
    mark->setAccessibleName("重发");
    mark->show();
    mark->setFocus();
    MarkOwner owner;
    EXPECT_FALSE(mark->changeAlpha());
    mark->setDidTouch(&owner, "markTouched");
    EXPECT_TRUE(mark->changeAlpha());
    // Press and release are sent separately, so the call can be seen to arrive while the button is
    // still down.
    QTest::mousePress(mark, Qt::LeftButton);
    ASSERT_EQ(owner.touches.size(), 1) << "called on the press";
    EXPECT_EQ(owner.touches.first(), mark);
    EXPECT_TRUE(mark->isPressed());
    QTest::mouseRelease(mark, Qt::LeftButton);
    EXPECT_FALSE(mark->isPressed());
    QTest::mouseClick(mark, Qt::RightButton);
    EXPECT_EQ(owner.touches.size(), 1) << "not by another button";
    QTest::keyClick(mark, Qt::Key_Space);
    QTest::keyClick(mark, Qt::Key_Return);
    // One press, one Space and one Return.
    EXPECT_EQ(owner.touches.size(), 3);
    EXPECT_EQ(accessibleText(mark, QAccessible::Name), "重发");

    // A later call replaces the delegate; one without the method, or gone,
    // hears nothing.
    MarkOwner second;
    mark->setDidTouch(&second, "markTouched");
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_EQ(owner.touches.size(), 3);
    EXPECT_EQ(second.touches.size(), 1);
    // The name matches nothing on a living object, so the click must pass quietly; the count of 1
    // checked at the end covers it.
    mark->setDidTouch(&second, "noSuchMethod");
    QTest::mouseClick(mark, Qt::LeftButton);
    {
        // Destroyed at the closing brace while still set as delegate. The click that follows must
        // find a null delegate instead of a dangling pointer.
        MarkOwner gone;
        mark->setDidTouch(&gone, "markTouched");
    }
    QTest::mouseClick(mark, Qt::LeftButton);
    EXPECT_EQ(second.touches.size(), 1);
    EXPECT_EQ(mark->delegate(), nullptr);
}

TEST(ScrollView, TheScrollLockAndTheEdgeWheelFilter) {
    KitFixture kit;
    FMScrollView view(kit.window.get());
    view.resize(200, 100);
    auto* doc = new QWidget;
    doc->setMinimumSize(200, 400);
    view.setWidget(doc);
    view.show();
    // Lets the layout give the scroll bar its range. Without a range, top and bottom would be the
    // same position and the cases could not tell them apart.
    KitFixture::spin();
    using E = FMScrollView::Elasticity;
    struct Case {
        const char* name;
        E vertical;
        bool enabled;
        int position; // 0 top, 1 bottom
        // An angle delta as Qt reports it: positive y turns up, negative y turns down, and 120 is
        // one notch.
        QPoint delta;
        bool dropped;
    } cases[] = {
        {"locked", E::Automatic, false, 0, {0, -120}, true},
        {"none, up at the top", E::None, true, 0, {0, 120}, true},
        {"none, down at the top", E::None, true, 0, {0, -120}, false},
        {"none, down at the bottom", E::None, true, 1, {0, -120}, true},
        {"none, up at the bottom", E::None, true, 1, {0, 120}, false},
        {"none, both deltas", E::None, true, 0, {10, 120}, false},
        {"automatic, up at the top", E::Automatic, true, 0, {0, 120}, false},
    };
    for (const Case& c : cases) {
        view.setVerticalElasticity(c.vertical);
        view.setIsEnableScroll(c.enabled);
        QScrollBar* bar = view.verticalScrollBar();
        bar->setValue(c.position ? bar->maximum() : bar->minimum());
        // Asks the filter directly, without sending an event. A turn with both deltas, {10, 120}
        // at the top, is let through although {0, 120} there is dropped.
        EXPECT_EQ(view.dropsWheel(c.delta), c.dropped) << c.name;
    }

    // A dropped turn stops at the view; a live one scrolls it.
    view.setVerticalElasticity(E::None);
    // The last case left the elasticity automatic, so both settings are put back before real
    // events are sent.
    view.setIsEnableScroll(true);
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(0);
    const QPointF at(50, 50);
    QWheelEvent up(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    // Sent to the viewport, where Qt delivers wheel turns. An event left unaccepted would travel
    // on to the parent, so acceptance is what stops it here.
    QApplication::sendEvent(view.viewport(), &up);
    EXPECT_TRUE(up.isAccepted()) << "not handed to an enclosing view";
    EXPECT_EQ(bar->value(), 0);
    QWheelEvent down(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &down);
    EXPECT_GT(bar->value(), 0);
}

#include "qt_controls_test.moc"
