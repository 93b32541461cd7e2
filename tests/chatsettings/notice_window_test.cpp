// The group notice window keeps the focus to its own alerts: an empty
// notice is refused with an alert on the window, which stays open.
#include "ChatSettingsFixture.h"

#include "ui/cards/FMGroupNoticeListWindow.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMNoDataView.h"

#include <QDir>
#include <QScreen>
#include <QPlainTextEdit>

using namespace chatsettingstest;

namespace {

class NoticeWindow : public ChatSettingsTest {};

QMessageBox* shownAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
    return nullptr;
}

// The window with its alert as the screen shows them (the window alone
// where the screen cannot be read).
void saveShot(QWidget* window, QWidget* alert, const QString& name) {
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window) return;
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    QPixmap shot;
    if (QScreen* screen = window->screen()) {
        const QRect area = window->frameGeometry().united(alert ? alert->frameGeometry() : QRect());
        shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    }
    if (shot.isNull()) shot = window->grab();
    shot.save(QDir(dir).filePath(name + ".png"));
}

} // namespace

TEST_F(NoticeWindow, AnEmptyNoticeIsRefusedByAnAlertOnTheWindowWhichStaysOpen) {
    const auto group = groupRow(1);
    // Made and shown as the group's chat opens it.
    auto* window = new FMGroupNoticeListWindow(session);
    window->setGroup(*group);
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; }));
    ASSERT_TRUE(waitUntil([&] { return window->sendButton()->isVisible(); }, 10000)) << "the owner may publish";

    // A click on its empty list leaves it open.
    ASSERT_FALSE(window->isEdit());
    QWidget* empty = window->findChild<FMNoDataView*>();
    ASSERT_TRUE(empty && empty->isVisible());
    QTest::mouseClick(empty, Qt::LeftButton, {}, empty->rect().center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());

    QTest::mouseClick(window->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(window->isEdit());
    EXPECT_EQ(window->inputField()->placeholderText(), L("请输入公告内容")) << "the blank editor says what it is for";
    EXPECT_FALSE(window->inputField()->placeholderText().isEmpty());
    QTest::mouseClick(window->sendButton(), Qt::LeftButton); // nothing typed
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = shownAlert()) != nullptr; }));
    EXPECT_EQ(alert->text(), L("公告内容不能为空！"));
    EXPECT_EQ(alert->parentWidget(), window) << "the alert sits on the notice window";
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible()) << "the window stays while its alert asks";
    EXPECT_TRUE(window->isEdit());
    saveShot(window, alert, "notice-window-alert");
    EXPECT_EQ(requestCount("room/update"), 0);

    // Answered: the window is still there to write the notice.
    alert->buttons().first()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    window->inputField()->setFocus();
    QTest::keyClicks(window->inputField(), "Meeting at ten");
    QTest::mouseClick(window->sendButton(), Qt::LeftButton);
    EXPECT_TRUE(waitForRequest("room/update"));
    EXPECT_EQ(api.requestsFor("room/update").first().param("notice"), "Meeting at ten");
    window->closeWindow();
    delete window;
}

// A request's error alert raised while a secondary window is in front is
// about that window too: it sits on it, and the window stays.
TEST_F(NoticeWindow, ARequestsErrorAlertSitsOnTheWindowInFront) {
    const auto group = groupRow(1);
    auto* window = new FMGroupNoticeListWindow(session);
    window->setGroup(*group);
    window->showWindow();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; }));
    ASSERT_TRUE(waitUntil([&] { return window->sendButton()->isVisible(); }, 10000));
    api.queueReply("room/update", CannedReply::error(1040101, "Not now"));
    QTest::mouseClick(window->sendButton(), Qt::LeftButton);
    window->inputField()->setFocus();
    QTest::keyClicks(window->inputField(), "Meeting at ten");
    QTest::mouseClick(window->sendButton(), Qt::LeftButton);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = shownAlert()) != nullptr; }, 10000));
    EXPECT_EQ(alert->text(), "Not now");
    EXPECT_EQ(alert->parentWidget(), window);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    alert->buttons().first()->click();
    QCoreApplication::processEvents();
    window->closeWindow();
    delete window;
}
