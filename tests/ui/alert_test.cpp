// Alert sheets: where they show, what the buttons answer, plain text.
#include "UiTestSupport.h"

#include "app/FMWidgetsUserInterface.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

// Looks the buttons up by standard role because the first, second and third title become Ok,
// Cancel and Ignore. The count only caps the list, so a missing button gives a shorter list, which
// the caller's size check catches.
QList<QAbstractButton*> inOrder(QMessageBox* box, int count) {
    // The buttons carry the titles in the order they were added.
    QList<QAbstractButton*> out;
    for (auto which : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Ignore})
        if (QAbstractButton* b = box->button(which); b && out.size() < count) out << b;
    return out;
}

} // namespace

// Each case raises an alert with its own fixture, presses one button by position and expects 1000
// plus that position: with two extra titles, pressing index 2 must answer 1002.
TEST(Alert, SheetOnTheMainWindowAndButtonCodes) {
    struct Case {
        const char* name;
        QStringList extra;
        int press;
        qint64 code;
    } cases[] = {
        {"default alert", {}, 0, 1000},
        {"confirm: first button", {"取消"}, 0, 1000},
        {"confirm: second button", {"取消"}, 1, 1001},
        {"three buttons: third", {"取消", "稍后"}, 2, 1002},
    };
    for (const Case& c : cases) {
        KitFixture kit;
        auto alert = FMAlert::defaultAlert()->informativeText("sure?");
        for (const QString& t : c.extra) alert->addButton(t);
        // No button answers -1, so it stands for "not answered yet" in the check made straight
        // after the click.
        qint64 got = -1;
        // The handler writes to a local that dies before the fixture, whose destructor turns the
        // loop again. The answer therefore has to be delivered by the spin inside this iteration.
        QMessageBox* box = alert->completionHandler([&](qint64 code) { got = code; });
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(box->parentWidget(), kit.window.get()) << c.name;
        EXPECT_EQ(box->windowModality(), Qt::WindowModal) << c.name;
        EXPECT_NE(box->icon(), QMessageBox::Warning) << c.name << ": a note, not a fault";
        // The default alert brings one button of its own, so the expected count is one more than
        // the extra titles.
        const auto buttons = inOrder(box, 1 + int(c.extra.size()));
        ASSERT_EQ(buttons.size(), 1 + c.extra.size()) << c.name;
        EXPECT_EQ(buttons.first()->text(), FMKit::localized("确定")) << c.name;
        // click() emits its signal before returning, so a handler called directly from it would
        // already have changed the value checked on the next line.
        buttons.at(c.press)->click();
        EXPECT_EQ(got, -1) << c.name << ": the handler runs on a later turn";
        KitFixture::spin();
        EXPECT_EQ(got, c.code) << c.name;
    }
}

namespace {

// A style that puts its stock pictures on dialog buttons, as some desktops' do.
class PicturedButtonsStyle : public QProxyStyle {
public:
    // The base style is named explicitly, which keeps the result independent of the desktop the
    // test runs on; the proxy takes ownership of it.
    PicturedButtonsStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        // Only this hint is forced on; all others get Fusion's own answer.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

// Warnings and notes show the application's own picture, a critical alert
// the caution sign; the buttons carry their titles and no stock pictures,
// even under a style that would add them.
TEST(Alert, OnlyACriticalAlertShowsTheCautionSignAndButtonsAreTheirTitles) {
    auto* style = new PicturedButtonsStyle;
    QStyle* previous = QApplication::style();
    // The name is read before the switch because setStyle may delete the style it replaces. At the
    // end a fresh style is created from this name, or Fusion if it is empty.
    const QString previousName = previous ? previous->name() : QString();
    QApplication::setStyle(style);
    struct Case {
        const char* name;
        quint64 style;
        bool caution;
    } cases[] = {
        {"warning (the default)", FMAlert::Warning, false},
        {"informational", FMAlert::Informational, false},
        {"critical", FMAlert::Critical, true},
    };
    for (const Case& c : cases) {
        KitFixture kit;
        QMessageBox* box =
            FMAlert::defaultAlert()->alertStyle(c.style)->informativeText("Removed from the blacklist")->addButton("取消")->show();
        ASSERT_NE(box, nullptr) << c.name;
        KitFixture::spin();
        // The comparison works both ways: a critical alert must have the Warning icon, and the
        // other two styles must not.
        EXPECT_EQ(box->icon() == QMessageBox::Warning, c.caution) << c.name;
        EXPECT_NE(box->icon(), QMessageBox::Critical) << c.name << ": never the stop sign";
        // QMessageBox reports NoIcon once it is given a custom pixmap, so this check and the next
        // together tell an own picture from no picture at all.
        if (!c.caution) {
            EXPECT_EQ(box->icon(), QMessageBox::NoIcon) << c.name << ": a picture of its own";
            EXPECT_FALSE(box->iconPixmap().isNull()) << c.name << ": the application's picture";
        }
        ASSERT_EQ(box->buttons().size(), 2) << c.name;
        for (QAbstractButton* b : box->buttons()) {
            EXPECT_TRUE(b->icon().isNull()) << c.name << ": " << b->text();
            EXPECT_TRUE(b->text() == FMKit::localized("确定") || b->text() == "取消") << c.name << ": " << b->text();
        }
        // Closing and spinning here lets the box finish while this case's window and clock are
        // still installed.
        box->close();
        KitFixture::spin();
    }
    QApplication::setStyle(QStyleFactory::create(previousName.isEmpty() ? QStringLiteral("Fusion") : previousName));
}

// Unlike the default alert, a new alert starts without titles. The null title is dropped and "OK"
// stays; with no titles at all, the box still gets one button, so it can be answered.
TEST(Alert, ButtonsThatAreNoTitlesAreIgnored) {
    KitFixture kit;
    auto alert = FMAlert::newAlert()->addButton(QString())->addButton("OK");
    EXPECT_EQ(alert->buttonTitles(), QStringList({"OK"}));
    QMessageBox* box = FMAlert::newAlert()->show();
    EXPECT_EQ(box->buttons().size(), 1) << "no titles: one default button";
    box->close();
    KitFixture::spin();
}

TEST(Alert, ServerAndPeerTextIsPlain) {
    KitFixture kit;
    // Markup with a link and an image: under QMessageBox's automatic format it could be shown as
    // rich text, so both the format and the unchanged string are checked.
    const QString hostile = "<a href='file:///etc/passwd'>update</a><img src=x>";
    QMessageBox* box = FMAlert::defaultAlert()->messageText(hostile)->informativeText(hostile)->show();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), hostile);
    // The informative text has a label of its own inside the box, with its own format, so it is
    // checked separately. Qt gives the label this object name.
    auto* info = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->textFormat(), Qt::PlainText);
    EXPECT_EQ(info->text(), hostile);
    // The first box is closed and the loop turned before the next alert, since the search under
    // the main window below could otherwise find the old box.
    box->close();
    KitFixture::spin();

    // What the core shows goes the same way.
    FMWidgetsUserInterface ui;
    ui.showAlert(hostile);
    KitFixture::spin();
    // showAlert hands back no box, so it is looked up among the main window's children, which also
    // proves where it was raised.
    QMessageBox* shown = kit.window->findChild<QMessageBox*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown->text(), hostile);
    shown->close();
    KitFixture::spin();
}

TEST(Alert, OutlivesTheWindowItWasRaisedOver) {
    // An alert raised while a window of ours is in front sits on it; the
    // window then closes itself (deleted, or only hidden for reuse): the
    // alert moves to the main window, still open, and still answers.
    for (const bool deletes : {true, false}) {
        SCOPED_TRACE(deletes ? "the window is deleted" : "the window is hidden");
        KitFixture kit;
        auto* front = new FMWindow;
        front->setAttribute(Qt::WA_DeleteOnClose, deletes);
        // Becomes null if closing deletes the window. After closeWindow only this pointer may be
        // asked, because the raw one may dangle.
        QPointer<FMWindow> alive(front);
        front->resize(300, 200);
        front->showWindow();
        QApplication::setActiveWindow(front);
        KitFixture::spin();
        // A precondition for the rest: the alert picks its parent from the window in front, so
        // without activation the move would not be tested.
        ASSERT_EQ(QApplication::activeWindow(), front);
        qint64 got = -1;
        // Held weakly as well, so an alert deleted along with its parent shows up as null below
        // instead of as a dangling pointer.
        QPointer<QMessageBox> box =
            FMAlert::defaultAlert()->informativeText("saved")->completionHandler([&](qint64 code) { got = code; });
        ASSERT_TRUE(box);
        EXPECT_EQ(box->parentWidget(), front) << "raised over the window in front";
        front->closeWindow();
        KitFixture::spin();
        EXPECT_EQ(!alive, deletes);
        ASSERT_TRUE(box) << "the alert went with its window";
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->parentWidget(), kit.window.get());
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        // A mouse click sent as events, rather than click(), shows that the moved box still takes
        // input.
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        KitFixture::spin();
        EXPECT_EQ(got, FMAlert::kFirstButton);
        // In the hidden case the window still exists and is freed here; in the deleted case the
        // pointer is null and delete does nothing.
        delete alive.data();
    }
}
