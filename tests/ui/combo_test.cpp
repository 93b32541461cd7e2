// The area-code combo box.
#include "UiTestSupport.h"

#include "ui/kit/FMComboBox.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// The codes share digits, so one list separates a contains match from a prefix match: "86" sits at
// the start of "+86" after the plus sign, but in the middle of "+886".
const QStringList kCodes = {"+86", "+852", "+1", "+44", "+886"};

// The base class is built before the members, so window exists when the box initializer takes it
// as parent. The body shows the box and activates the window before it sets the focus, because a
// widget gets keyboard focus only in a visible, active window.
struct Combo : KitFixture {
    FMComboBox* box = FMView::make<FMComboBox>(window.get());
    Combo() {
        box->setGeometry(10, 10, 60, 35);
        box->show();
        window->activateWindow();
        box->comboBox()->lineEdit()->setFocus();
    }
};

} // namespace

TEST(AreaCodeCombo, ContainsFilter) {
    Combo c;
    c.box->setDataSource(kCodes);
    EXPECT_EQ(c.box->comboBoxDataSource(), kCodes) << "an empty box shows every item";
    struct Case {
        QString text;
        QStringList expected;
    } cases[] = {
        {"8", {"+86", "+852", "+886"}},
        {"86", {"+86", "+886"}},
        {"+4", {"+44"}},
        {"9", {}},
        {"", kCodes},
    };
    // The rows run on one box without a reset, so each filter must start from the full list and
    // not from the previous result. "9" empties the list, and the empty string right after it has
    // to bring back all five codes.
    for (const Case& k : cases) {
        c.box->updateComboBoxDataSourceForString(k.text);
        EXPECT_EQ(c.box->comboBoxDataSource(), k.expected) << k.text;
    }
    c.box->setDataSource({"Aa", "bb", "cA"});
    c.box->updateComboBoxDataSourceForString("a");
    EXPECT_EQ(c.box->comboBoxDataSource(), QStringList({"Aa", "cA"})) << "letter case does not matter";

    // The order matters here: the text is held first and the new list arrives second. "85" occurs
    // in "+852" alone, so one item is left.
    c.box->setStringValue("85");
    c.box->setDataSource(kCodes);
    EXPECT_EQ(c.box->comboBoxDataSource(), QStringList({"+852"})) << "a new list is filtered by the text held";
}

TEST(AreaCodeCombo, SelectingByIndex) {
    Combo c;
    c.box->setDataSource({"+86", "+852", "+1"});
    c.box->setSelectIndex(2);
    EXPECT_EQ(c.box->stringValue(), "+1");
    // The valid range is 0 to 2, so -1 and 3 are the nearest values outside it. The index is
    // stored as given, which means selectIndex can name no item while stringValue still comes from
    // the last valid choice.
    for (qint64 bad : {-1, 3, 100}) {
        c.box->setSelectIndex(bad);
        EXPECT_EQ(c.box->selectIndex(), bad);
        EXPECT_EQ(c.box->stringValue(), "+1") << bad << ": nothing selected, the text stays";
    }
}

TEST(AreaCodeCombo, OpensAndClosesOnTyping) {
    Combo c;
    c.box->setDataSource(kCodes);
    QLineEdit* edit = c.box->comboBox()->lineEdit();
    EXPECT_FALSE(c.box->isListOpen());
    QTest::keyClicks(edit, "8");
    EXPECT_TRUE(c.box->isListOpen()) << "typing opens the list";
    EXPECT_EQ(c.box->comboBoxDataSource(), QStringList({"+86", "+852", "+886"}));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_FALSE(c.box->isListOpen()) << "emptying the text closes it";
    QTest::keyClicks(edit, "+852");
    // Index 1 is the place of "+852" in the full kCodes. In the filtered list, which holds one
    // item by now, it would be 0, so the combo's own list is not the filtered one.
    EXPECT_EQ(c.box->comboBox()->currentIndex(), 1) << "the button's list highlights the item typed";
    EXPECT_EQ(c.box->stringValue(), "+852");
    edit->clear();
    QTest::keyClicks(edit, "999");
    EXPECT_EQ(c.box->stringValue(), "999") << "text that matches nothing stays as typed";
    EXPECT_FALSE(c.box->isListOpen());
}

TEST(AreaCodeCombo, AreaCodesFromTheConstantsDatabase) {
    const QStringList codes = FMComboBox::areaCodes();
    // The check is fatal because the loop below would pass on an empty list without testing
    // anything.
    ASSERT_FALSE(codes.isEmpty()) << "the constants database lists the dialling codes";
    EXPECT_TRUE(codes.contains("+86"));
    for (const QString& code : codes) {
        EXPECT_TRUE(code.startsWith('+')) << code;
        // A bare "+" passes the prefix check, so the length is checked too.
        EXPECT_GT(code.size(), 1) << code;
    }
}
