// Text fields, labels and the secure field.
#include "UiTestSupport.h"

#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"

#include <QKeyEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using ui_test::KitFixture;

// The limit counts UTF-16 units, and a cut that would split a surrogate pair moves back by one
// unit. With "abcd" and a face at limit 5 the cut falls between the two halves, so 4 units remain.
// Three faces at limit 3 leave one face, 2 units. A limit of 0 means none.
TEST(TextField, CutAtACodePointBoundary) {
    const QString face = QString::fromUtf8("😀"); // two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        qsizetype max;
        QString expected;
    } cases[] = {
        {"short enough", "abc", 5, "abc"},
        {"plain cut", "abcdefgh", 5, "abcde"},
        {"no limit", "abcdefgh", 0, "abcdefgh"},
        {"a pair across the limit is left out whole", "abcd" + face, 5, "abcd"},
        {"a pair inside the limit stays", "abc" + face + "x", 5, "abc" + face},
        {"pairs only", face + face + face, 3, face},
    };
    for (const Case& c : cases) EXPECT_EQ(FMTextField::truncated(c.text, c.max), c.expected) << c.name;
}

TEST(TextField, OnlyUserEditsAreCutAndPublished) {
    KitFixture kit;
    auto* field = new FMTextField(kit.window.get());
    field->show();
    field->setFocus();
    field->setMaxLenght(16);
    QStringList published;
    FMSubscription sub = field->textDidChangeSubject().subscribe([&](const QString& t) { published << t; });

    // The limit is 16 and the text has 30 characters, so a cut or a notice to the subscriber would
    // show at once. Code that sets text has to respect the limit itself.
    field->setStringValue(QString(30, QLatin1Char('p')));
    EXPECT_EQ(field->text().size(), 30) << "program-set text is not cut";
    EXPECT_TRUE(published.isEmpty()) << "nor published";

    field->clear();
    field->insert(QString(20, QLatin1Char('a'))); // a paste
    QTest::keyClick(field, Qt::Key_B);            // the user types
    // The b falls beyond the limit and is dropped, which leaves sixteen times a. How often the
    // subject published on the way is left open; its last value has to be the cut text.
    EXPECT_EQ(field->text(), QString(16, QLatin1Char('a')));
    ASSERT_FALSE(published.isEmpty());
    EXPECT_EQ(published.last(), QString(16, QLatin1Char('a')));

    field->setMaxLenght(5);
    field->setStringValue("abcd");
    field->setCursorPosition(4);
    published.clear();
    // An input method delivers the character whole, both units at once.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("😀"));
    // The field holds 4 of 5 units and the event brings 2, so the limit falls inside the pair and
    // both halves go.
    QCoreApplication::sendEvent(field, &typed);
    EXPECT_EQ(field->text(), "abcd") << "half a character is never kept";
    // Subscribers get the text after the cut, once, and never the uncut one. They hear of the edit
    // even though the text is the same as before it.
    EXPECT_EQ(published, QStringList({"abcd"}));

    field->setStringValue(QString());
    EXPECT_EQ(field->text(), "");
}

TEST(TextField, VerticalCentring) {
    struct Case {
        const char* name;
        bool on;
        QRectF frame;
        qreal natural;
        QRectF expected;
    } cases[] = {
        {"17-pt text in a 40-pt field", true, {0, 0, 200, 40}, 17, {0, 11.5, 200, 17}},
        {"field no taller than its text", true, {0, 0, 200, 17}, 17, {0, 0, 200, 17}},
        {"smaller than its text", true, {0, 0, 200, 12}, 17, {0, 0, 200, 12}},
        {"centring off", false, {0, 0, 200, 40}, 17, {0, 0, 200, 40}},
    };
    // The text is moved down by half the free height: (40 - 17) / 2 = 11.5. If the frame is as low
    // as the text or lower, it is returned unchanged, so the offset never becomes negative and the
    // top of the text is not pushed out.
    for (const Case& c : cases) {
        FMTextFieldCell cell;
        cell.isVerticallyCenter = c.on;
        EXPECT_EQ(cell.adjustedFrameToVerticallyCenterText(c.frame, c.natural), c.expected) << c.name;
    }
    FMTextField field;
    field.resize(200, 40);
    field.setIsVerticallyCenter(true);
    // The height comes from the font in use, so the expected offset holds on any platform.
    const qreal natural = field.fontMetrics().height();
    EXPECT_DOUBLE_EQ(field.textFrame().top(), (40 - natural) / 2);
    EXPECT_TRUE(field.alignment() & Qt::AlignVCenter);
    field.setIsVerticallyCenter(false);
    EXPECT_EQ(field.textFrame(), QRectF(0, 0, 200, 40));
    EXPECT_TRUE(field.alignment() & Qt::AlignTop);
}

// The control keeps two edit fields, one masked and one plain, and shows one at a time. The eye
// swaps which is visible, so both must hold the same text at any moment.
TEST(SecureField, EyeTogglesAndBothHalvesStayInStep) {
    KitFixture kit;
    FMSecureTextField* field = FMView::make<FMSecureTextField>(kit.window.get());
    field->resize(200, 35);
    field->show();
    EXPECT_TRUE(field->isSecure());
    EXPECT_FALSE(field->secureTextField()->isHidden());
    EXPECT_TRUE(field->textField()->isHidden());
    EXPECT_EQ(field->secureTextField()->echoMode(), QLineEdit::Password);

    kit.window->activateWindow();
    // Focus is given only in an active window, and activation can take several turns of the event
    // loop. Without this wait the focus check below could fail by timing alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(kit.window.get()));
    field->setFocus();
    EXPECT_TRUE(field->secureTextField()->hasFocus()) << "the container hands the focus on";
    QTest::keyClicks(field->secureTextField(), "abc");
    field->switchButton()->click();
    EXPECT_FALSE(field->isSecure());
    EXPECT_FALSE(field->textField()->isHidden());
    EXPECT_TRUE(field->secureTextField()->isHidden());
    EXPECT_EQ(field->textField()->text(), "abc");
    // The first text went from the masked half to the plain one, and this goes the other way. With
    // a one-way copy the d would be lost at the next toggle. It also lands at the end, so the
    // cursor is behind the text after the swap.
    QTest::keyClicks(field->textField(), "d");
    EXPECT_EQ(field->secureTextField()->text(), "abcd");
    EXPECT_EQ(field->stringValue(), "abcd");
    field->switchButton()->click();
    EXPECT_TRUE(field->isSecure());
    EXPECT_TRUE(field->textField()->isHidden());

    field->setStringValue(QString());
    EXPECT_EQ(field->textField()->text(), "");
    EXPECT_EQ(field->secureTextField()->text(), "");

    int returns = 0;
    QObject::connect(field, &FMSecureTextField::returnPressed, [&] { ++returns; });
    // The key goes to the inner field, and the container passes it on as its own signal. An owner
    // connects once and need not know which half is visible.
    QTest::keyClick(field->secureTextField(), Qt::Key_Return);
    EXPECT_EQ(returns, 1) << "Return reaches the field's owner";

    field->setIsShowSecureButton(false);
    EXPECT_TRUE(field->switchButton()->isHidden());
    EXPECT_TRUE(field->isSecure()) << "the mode stays";
}

TEST(Label, TextIsPlain) {
    FMLabel label("<b>bold</b>");
    // By default a QLabel guesses the format and would render these tags in bold. Plain text shows
    // them as typed.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), "<b>bold</b>");
}
