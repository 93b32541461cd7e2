// The PIN field, the link label and the image-and-text button.
#include "ui/UiTestSupport.h"

#include "ui/kit/FMButton.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/kit/FMPayPasswordTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMView.h"

#include <QTest>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// Counts the dots that are present and shown. isVisibleTo(&f) ignores whether the window around
// the field is on screen, and the null test comes first, so a dot that does not exist counts as
// hidden instead of being dereferenced.
int shownDots(const FMPayPasswordTextField& f) {
    int n = 0;
    for (quint64 i = 0; i < f.passwordLength; ++i) n += f.dot(int(i)) && f.dot(int(i))->isVisibleTo(&f);
    return n;
}

TEST(PinField, KeepsDigitsOnlyAndReportsAFullCode) {
    KitFixture kit;
    auto* field = new FMPayPasswordTextField(kit.window.get());
    field->resize(310, 40);
    field->show();
    field->setFocus();
    QStringList finished;
    field->didInputFinishAction = [&](const QString& code) { finished << code; };

    // Each key is its own edit. The letter must be refused without disturbing the digits on either
    // side: 1, 2, a, 3 leaves "123", three short of a full code, so the finish action stays
    // silent.
    for (const char* key : {"1", "2", "a", "3"}) QTest::keyClicks(field, key);
    EXPECT_EQ(field->text(), "123");
    EXPECT_EQ(shownDots(*field), 3);
    EXPECT_TRUE(finished.isEmpty());

    field->setStringValue("");
    EXPECT_EQ(shownDots(*field), 0);
    // All ten digits arrive in one edit, so the text is cut to its first six and the finish action
    // runs once for the edit, not once per digit.
    field->insert("1234567890"); // a paste
    EXPECT_EQ(field->text(), "123456");
    EXPECT_EQ(shownDots(*field), 6);
    EXPECT_EQ(finished, QStringList{"123456"});

    // A seventh digit at the end is dropped and the same code reported again.
    field->setCursorPosition(6);
    QTest::keyClicks(field, "7");
    EXPECT_EQ(field->text(), "123456");
    // The list is never cleared, so the first entry is still the paste and only the second comes
    // from the extra key.
    EXPECT_EQ(finished, QStringList({"123456", "123456"}));

    // Other scripts' digits, letters and spaces go; program-set text calls nothing.
    field->setStringValue("");
    // The leading １２ are full-width characters that Unicode also classes as digits, so a general
    // digit test would let them in. Only the ASCII 4 and 5 may stay.
    field->insert(QString::fromUtf8("１２ 4x5"));
    EXPECT_EQ(field->text(), "45");
    field->setStringValue("12");
    EXPECT_EQ(shownDots(*field), 2);
    EXPECT_EQ(finished.size(), 2);

    // Squares and dots are found by their tags; a new dot colour reaches every dot.
    for (quint64 i = 0; i < field->passwordLength; ++i) {
        // Asserted because the next line dereferences the square; an EXPECT would go on and crash.
        ASSERT_NE(field->square(int(i)), nullptr);
        // Squares are 40 px wide in steps of 50, so the last one runs from 250 to 290, inside the
        // 310 px the field was given.
        EXPECT_EQ(field->square(int(i))->geometry(), QRect(int(i) * 50, 0, 40, 40));
        EXPECT_EQ(field->dot(int(i))->geometry().size(), QSize(10, 10));
    }
    field->setPointColor(Qt::red);
    // The text is "12" here, so four of the six dots are hidden. They must take the colour too, or
    // they would appear in the old one as more digits are typed.
    for (quint64 i = 0; i < field->passwordLength; ++i) EXPECT_EQ(field->dot(int(i))->backgroundColor(), QColor(Qt::red));
    // The field keeps the real digits in its text and paints them fully transparent; the dots are
    // what the user sees in their place.
    EXPECT_EQ(field->palette().color(QPalette::Text).alpha(), 0) << "the digits are never visible";
}

TEST(LinkLabel, ClickableRangesWithAHandCursor) {
    KitFixture kit;
    auto* label = new FMLinkLabel(kit.window.get());
    label->setGeometry(10, 10, 300, 60);
    label->setText("我同意并遵守《quib服务协议》 and the help page");
    // Offsets count QString characters: the lead text takes 0 to 5, and the title with its
    // brackets takes ten more, 6 to 15.
    const qsizetype title = 6, titleLength = 10;
    label->addClickInRange(title, titleLength, 100);
    const qsizetype help = label->text().indexOf("help");
    // A link is given no tag of its own; the table below expects its clicks to be reported with
    // tag 0.
    label->setLinkInRange(help, 4, "https://example.org/help");
    label->show();
    QList<std::tuple<qint64, qsizetype, qsizetype>> clicks;
    label->didClickInRangeActions = [&](qint64 tag, qsizetype at, qsizetype len) { clicks.append({tag, at, len}); };

    // Finds where a character is drawn by asking for a range of length one. value(0) returns an
    // empty rectangle when there is none, so the lookup itself cannot read past the list.
    auto centreOf = [&](qsizetype at) { return label->rectsForRange(at, 1).value(0).center().toPoint(); };
    // The title's cases pin both ends of the range: character 15 (6 + 10 - 1) still reports and
    // character 16 does not. The expected position and length are those of the whole range, not of
    // the character clicked.
    struct Case {
        const char* name;
        qsizetype character;
        bool reported;
        qint64 tag;
        qsizetype at, len;
    } cases[] = {
        {"first character of the title", title, true, 100, title, titleLength},
        {"last character of the title", title + titleLength - 1, true, 100, title, titleLength},
        {"just after the title", title + titleLength, false, 0, 0, 0},
        {"the lead text", 2, false, 0, 0, 0},
        {"the link", help + 1, true, 0, help, 4},
    };
    for (const Case& c : cases) {
        clicks.clear();
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, centreOf(c.character));
        if (!c.reported) {
            EXPECT_TRUE(clicks.isEmpty()) << c.name;
            continue;
        }
        // Exactly one report per click; the assertion also keeps first() from being called on an
        // empty list.
        ASSERT_EQ(clicks.size(), 1) << c.name;
        EXPECT_EQ(clicks.first(), std::make_tuple(c.tag, c.at, c.len)) << c.name;
    }

    // The pointer is a hand over a range and an arrow elsewhere.
    QTest::mouseMove(label, centreOf(title + 2));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(label, centreOf(1));
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(label, centreOf(help + 2));
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);

    // A range wrapped over two lines has two rectangles; both report the whole range.
    auto* narrow = new FMLinkLabel(kit.window.get());
    narrow->setGeometry(10, 100, 60, 200);
    narrow->setText("aaaa bbbbbbbbbbbbbbbbbbbb");
    // The range starts after "aaaa " and covers the long word, which cannot fit on one line of a
    // 60 px label.
    narrow->addClickInRange(5, 20, 7);
    narrow->show();
    const auto rects = narrow->customInfos();
    // With a single rectangle, first() and last() below would be the same place and the second
    // click would prove nothing about wrapping.
    ASSERT_GE(rects.size(), 2);
    QList<qint64> tags;
    narrow->didClickInRangeActions = [&](qint64 tag, qsizetype at, qsizetype len) {
        // A click that reported only the piece on its own line would add no tag, so comparing with
        // {7, 7} checks the range as well as the tag.
        if (at == 5 && len == 20) tags << tag;
    };
    QTest::mouseClick(narrow, Qt::LeftButton, Qt::NoModifier, rects.first().rect.center().toPoint());
    QTest::mouseClick(narrow, Qt::LeftButton, Qt::NoModifier, rects.last().rect.center().toPoint());
    EXPECT_EQ(tags, QList<qint64>({7, 7}));

    // Text is plain: markup shows as typed.
    label->setText("<b>bold</b>");
    EXPECT_EQ(label->text(), "<b>bold</b>");
}

TEST(ImageTextButton, Arrangements) {
    KitFixture kit;
    QPixmap icon(20, 20);
    icon.fill(Qt::blue);
    struct Case {
        const char* name;
        quint64 position;
        bool withIcon, withText;
        double space;
    } cases[] = {
        {"icon left", FMButton::ImageLeft, true, true, 5},
        {"icon right", FMButton::ImageRight, true, true, 5},
        {"icon above", FMButton::ImageTop, true, true, 5},
        {"icon below", FMButton::ImageBottom, true, true, 5},
        {"text only", FMButton::ImageLeft, false, true, 5},
        {"icon only", FMButton::ImageTop, true, false, 5},
        {"negative gap becomes 0", FMButton::ImageLeft, true, true, -3},
    };
    for (const Case& c : cases) {
        auto* b = new FMButton(kit.window.get());
        if (c.withIcon) b->setImage(icon);
        b->setText(c.withText ? "设置" : "");
        b->setImageSize({20, 20});
        b->setImagetextSpace(c.space);
        b->setImagePosition(c.position);
        b->setGeometry(0, 0, 200, 120);
        b->show();
        b->updateConstraints();
        // Counted after one pass, so views made at the first layout are allowed. Five further
        // passes must add none, or every relayout would pile up children.
        const int childrenBefore = int(b->findChildren<QWidget*>().size());
        for (int i = 0; i < 5; ++i) b->updateConstraints();
        EXPECT_EQ(int(b->findChildren<QWidget*>().size()), childrenBefore) << c.name << ": no views made per pass";

        // The icon and label geometries are shifted by the content view's position, which puts
        // them in the button's own coordinates, where the centre is (100, 60).
        const QPoint origin = b->contentView()->pos();
        const QRect img = b->imageView()->geometry().translated(origin);
        const QRect txt = b->textLabel()->geometry().translated(origin);
        const QRect content = b->contentView()->geometry();
        // QRect::center() rounds down, so a span of 200 px from 0 has its centre at 99; the
        // tolerance of 1 absorbs this.
        EXPECT_NEAR(content.center().x(), 100, 1) << c.name << ": the group is centred";
        EXPECT_NEAR(content.center().y(), 60, 1) << c.name;
        EXPECT_GE(b->imagetextSpace(), 0) << c.name;
        if (!c.withIcon) {
            EXPECT_FALSE(b->imageView()->isVisibleTo(b)) << c.name;
            EXPECT_NEAR(txt.center().x(), 100, 1) << c.name;
            continue;
        }
        EXPECT_EQ(img.size(), QSize(20, 20)) << c.name;
        if (!c.withText) {
            EXPECT_NEAR(img.center().x(), 100, 1) << c.name;
            EXPECT_NEAR(img.center().y(), 60, 1) << c.name;
            continue;
        }
        // The expected gap follows the same rule as the button: 5 stays 5, and -3 becomes 0.
        const int gap = int(std::max(0.0, c.space));
        switch (c.position) {
        // QRect::right() is the last pixel inside, hence the extra 1. An icon over pixels 0 to 19
        // with text starting at 25 gives 25 - 19 - 1 = 5.
        case FMButton::ImageLeft: EXPECT_EQ(txt.left() - img.right() - 1, gap) << c.name; break;
        case FMButton::ImageRight: EXPECT_EQ(img.left() - txt.right() - 1, gap) << c.name; break;
        case FMButton::ImageTop: EXPECT_EQ(txt.top() - img.bottom() - 1, gap) << c.name; break;
        case FMButton::ImageBottom: EXPECT_EQ(img.top() - txt.bottom() - 1, gap) << c.name; break;
        }
        // Depends on the order of the position values: left and right must not rank above
        // ImageRight. Side-by-side parts share a vertical centre, stacked parts a horizontal one.
        if (c.position <= FMButton::ImageRight) EXPECT_NEAR(img.center().y(), txt.center().y(), 1) << c.name;
        else EXPECT_NEAR(img.center().x(), txt.center().x(), 1) << c.name;
    }

    // Clicks reach the block only while enabled, wherever the pointer is released.
    auto* b = new FMButton(kit.window.get());
    b->setText("返回登录");
    b->setGeometry(0, 0, 100, 30);
    b->show();
    int clicked = 0;
    // Adds 1 only when the sender is this button, so a call with another sender would leave the
    // count short.
    b->didClickEvent = [&](FMButton* sender) { clicked += sender == b; };
    QTest::mouseClick(b, Qt::LeftButton);
    b->enable = false;
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(clicked, 1);

    // Insets hold the content away from an edge without moving it off centre.
    auto* inset = new FMButton(kit.window.get());
    inset->setText("x");
    // Only the left edge is inset. Centring in the remaining 20 to 200 would put the content at
    // 110; it is expected to stay at 100.
    inset->setContentInsets(QMarginsF(20, 0, 0, 0));
    inset->setGeometry(0, 0, 200, 40);
    inset->updateConstraints();
    EXPECT_NEAR(inset->contentView()->geometry().center().x(), 100, 1);
}

} // namespace
