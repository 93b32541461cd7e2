// The picker windows and overlays, group creation, the chat settings
// events that pick friends, the user card's shared card and the friend
// tags screens, as the launch installs them, against the test servers.

#include "PickersFixture.h"

#include "support/InterfaceLanguage.h"
#include "support/WholeText.h"

#include "foundation/FMCountText.h"
#include "foundation/FMWiring.h"
#include "http/FMHTTPTransport.h"
#include "im/Message.pb.h"
#include "media/RecordingDesktop.h"
#include "storage/JXUserObject.h"
#include "ui/chat/FMChatWindowActions.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/kit/FMNavigationController.h"

#include "presentation/FMChatSettingReactor.h"
#include "presentation/FMUserCard.h"
#include "storage/JXMessageObject.h"
#include "ui/cards/FMFriendTagViews.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/FMWindow.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "support/ShownWindows.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>

using namespace pickerstest;

namespace {

using quibtest::shownWindow;

// The chat settings' picker laid over the main window, when one is shown.
FMMultipleSelectFriendViewController* shownOverlayPicker() {
    // The picker is an object under the main window and not a window itself, so every top-level
    // widget is searched. isPresented() passes over pickers that were closed but still exist.
    for (QWidget* w : QApplication::topLevelWidgets())
        for (auto* c : w->findChildren<FMMultipleSelectFriendViewController*>())
            if (c->isPresented()) return c;
    return nullptr;
}

// Sends a real mouse click to the middle of a row. visualRect() is in the viewport's coordinates,
// so the click goes to the viewport. Nothing is scrolled here: the row must exist and be in view.
void clickListRow(FMListView* list, int row) {
    QCoreApplication::processEvents(); // laid out first
    const QRect r = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QCoreApplication::processEvents();
}

// The settings events are told apart by eventType, so a cell with nothing else set is enough to
// start one.
FMChatSettingCellModel cellOf(int eventType) {
    FMChatSettingCellModel cell;
    cell.eventType = eventType;
    return cell;
}

// Counts the locally stored messages of one conversation that have the given type; the server is
// not asked.
int countOfType(const QString& conversation, int type) {
    int n = 0;
    for (const auto& m : JXMessageObject().fetchAllMessageListWithUser(conversation))
        if (m->type.toInt() == type) ++n;
    return n;
}

} // namespace

TEST_F(PickersTest, TheLaunchInstallsThePickerAndItsWindowDeliversIds) {
    ASSERT_TRUE(FMFriendPicking::installed());
    const QString ann = addFriend("Ann"), ben = addFriend("Ben");
    fetchFriends();
    FMFriendPickRequest request;
    // Ann is required, so the window opens with a count of 1 and one click on Ben makes it 2.
    request.requiredIds = {ann};
    QStringList delivered;
    int calls = 0;
    FMFriendPicking::pick(host.get(), session, request, [&](const QStringList& ids) {
        delivered = ids;
        ++calls;
    });
    auto* window = shownWindow<FMMultipleSelectFriendWindow>();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(600, 600));
    FMListView* list = window->mainView()->listTableView;
    ASSERT_EQ(list->model()->rowCount(), 3) << "two friends and the fixture's Bob";
    EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(), 50);
    EXPECT_EQ(window->mainView()->selectedTipsLabel->text(), FMCountText::localized("已选择%zd个联系人", 1));
    shoot(window, "picker-multiple");
    // The row is found by id in the model just before the click, so the test does not depend on
    // the order in which friends are listed.
    clickListRow(list, rowIds(*window->pick()->listModel()).indexOf(ben));
    EXPECT_EQ(window->mainView()->selectedTipsLabel->text(), FMCountText::localized("已选择%zd个联系人", 2));
    // The window may be deleted when it closes. The guarded pointer turns null in that case, so
    // the check below accepts a window that is either gone or hidden.
    QPointer<FMMultipleSelectFriendWindow> first(window);
    window->mainView()->confirmButton->click();
    QCoreApplication::processEvents();
    // One confirmation must call back exactly once, and the cancelled pick further down must leave
    // this number where it is.
    EXPECT_EQ(calls, 1);
    QStringList sorted = delivered, want{ann, ben};
    sorted.sort();
    want.sort();
    EXPECT_EQ(sorted, want);
    EXPECT_TRUE(!first || !first->isVisible());

    // Cancel: no result.
    FMFriendPicking::pick(host.get(), session, request, [&](const QStringList&) { ++calls; });
    window = shownWindow<FMMultipleSelectFriendWindow>();
    ASSERT_NE(window, nullptr);
    window->mainView()->cancelButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

// The counter reads as its language has it: one contact, two contacts.
TEST_F(PickersTest, TheCounterCountsInTheInterfaceLanguage) {
    const QString ann = addFriend("Ann"), ben = addFriend("Ben");
    fetchFriends();
    const struct { const char* language; const char* none; const char* one; const char* two; } cases[] = {
        {"en", "0 contacts selected", "1 contact selected", "2 contacts selected"},
        {"zh", "已选择0个联系人", "已选择1个联系人", "已选择2个联系人"},
    };
    for (const auto& c : cases) {
        // The language is set before the window is made, so the window builds its texts in it. The
        // object lives for one turn of the loop.
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        FMFriendPickRequest request;
        FMFriendPicking::pick(host.get(), session, request, [](const QStringList&) {});
        auto* window = shownWindow<FMMultipleSelectFriendWindow>();
        ASSERT_NE(window, nullptr) << c.language;
        FMListView* list = window->mainView()->listTableView;
        QLabel* counter = window->mainView()->selectedTipsLabel;
        // Nobody is required here, so the count runs 0, 1, 2 and passes through the singular,
        // which English words differently and Chinese does not.
        EXPECT_EQ(counter->text(), QString::fromUtf8(c.none)) << c.language;
        clickListRow(list, rowIds(*window->pick()->listModel()).indexOf(ann));
        EXPECT_EQ(counter->text(), QString::fromUtf8(c.one)) << c.language;
        clickListRow(list, rowIds(*window->pick()->listModel()).indexOf(ben));
        EXPECT_EQ(counter->text(), QString::fromUtf8(c.two)) << c.language;
        EXPECT_EQ(quibtest::labelCut(counter), QString()) << c.language;
        // Each turn closes its window, otherwise shownWindow() in the next turn could find this
        // one, with its texts in the other language.
        window->mainView()->cancelButton->click();
        QCoreApplication::processEvents();
    }
}

// The window is built straight from options, without FMFriendPicking, and its candidates are users
// made in memory. Stored friends must not appear: the list has to equal the supplied ids exactly.
TEST_F(PickersTest, TheWindowFormTakesSuppliedCandidatesInGroupNamesAndDefaults) {
    auto member = [](const QString& id, const QString& nick, const QString& inGroup) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = id;
        u->setUserNickname(nick);
        u->remarkName = inGroup;
        return u;
    };
    const auto m1 = member("900001", "Zoe", "");
    const auto m2 = member("900002", "Yan", "");
    FMMultipleFriendPick::Options o;
    o.candidates = QList<std::shared_ptr<FMUserModel>>{m1, m2};
    o.defaults = {"900002"};
    o.inGroup = true;
    auto* window = FMWindow::make<FMMultipleSelectFriendWindow>(o);
    QList<std::shared_ptr<FMUserModel>> got;
    // This form hands over users and not ids, and it does so while the window is still visible.
    // The overlay used by the chat settings works the other way round and closes first.
    window->didSelectFriendAction = [&](const QList<std::shared_ptr<FMUserModel>>& chosen) {
        got = chosen;
        EXPECT_TRUE(window->isVisible()) << "the block runs before the window closes";
    };
    window->showWindow();
    EXPECT_EQ(rowIds(*window->pick()->listModel()), (QStringList{"900001", "900002"})) << "the opener's order";
    // With inGroup set the row takes its name from showNickNameInGroup(), so the test compares it
    // with that method and not with a fixed text.
    EXPECT_EQ(window->pick()->listModel()->valueAt(0).name, m1->showNickNameInGroup());
    EXPECT_TRUE(window->pick()->isChosen("900002"));
    // A default id is unchosen by one click; an edit of the search keeps the choice.
    clickListRow(window->mainView()->listTableView, 1);
    EXPECT_FALSE(window->pick()->isChosen("900002"));
    // Row 0 is Zoe. She is chosen here so that the search for "Y", which only Yan matches, hides
    // the one chosen user.
    clickListRow(window->mainView()->listTableView, 0);
    QTest::keyClicks(window->mainView()->searchField, "Y");
    EXPECT_EQ(rowIds(*window->pick()->listModel()), QStringList{"900002"});
    EXPECT_TRUE(window->pick()->isChosen("900001"));
    // Confirming while the search is active must return the hidden Zoe and not the listed Yan, who
    // was unchosen above.
    window->confirmButtonAction();
    EXPECT_EQ(idsOf(got), QStringList{"900001"});
}

// The same controller is presented twice: first to be closed by a press outside the panel, then to
// refuse an empty choice and deliver a real one.
TEST_F(PickersTest, SingleOverlayConfirmsOneFriendAndTheDimmedAreaCloses) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    FMSelectFriendViewController picker(host.get());
    int calls = 0;
    QString chosen;
    picker.didSelectFriendEvent = [&](const std::shared_ptr<FMUserModel>& u) {
        ++calls;
        chosen = u->userId;
    };
    picker.present();
    QCoreApplication::processEvents();
    ASSERT_TRUE(picker.isPresented());
    EXPECT_EQ(picker.mainView()->size(), QSize(350, 400));
    EXPECT_EQ(picker.overlay()->geometry(), host->rect());
    // A press on the panel's margin keeps it; one on the dimmed area closes it.
    const QRect panel = picker.mainView()->geometry();
    // Both presses go to the overlay widget; only their position differs. Five pixels inside the
    // panel's corner counts as the panel, while the overlay's own corner counts as outside.
    QTest::mouseClick(picker.overlay(), Qt::LeftButton, {}, panel.topLeft() + QPoint(5, 5));
    EXPECT_TRUE(picker.isPresented());
    QTest::mouseClick(picker.overlay(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(picker.isPresented());
    // Closing by a press outside is a cancel, so the event must not have fired.
    EXPECT_EQ(calls, 0);

    picker.present();
    QCoreApplication::processEvents();
    picker.shareButtonEvent(); // nothing chosen: stays
    EXPECT_TRUE(picker.isPresented());
    // The fixture's Bob is listed too, so Ann's row is looked up. The check for a missing id
    // matters because indexOf() would then give -1, which is no row to click.
    const int annRow = idsOf(picker.pick()->rows()).indexOf(ann);
    ASSERT_GE(annRow, 0);
    clickListRow(picker.mainView()->tableView, annRow);
    shoot(host.get(), "picker-single");
    picker.shareButtonEvent();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, ann);
    EXPECT_FALSE(picker.isPresented());
}

TEST_F(PickersTest, SingleWindowFiltersTheSuppliedListAndConfirmsOneFriend) {
    auto user = [](const QString& id, const QString& nick, const QString& remark) {
        auto u = std::make_shared<FMUserModel>();
        u->userId = id;
        u->setUserNickname(nick);
        u->remarkName = remark;
        return u;
    };
    // These users are not stored friends, so a row for either can only come from the list handed
    // to the window.
    const auto zoe = user("900011", "Zoe", ""), yan = user("900012", "Yan", "Boss");
    QPointer<FMSelectFriendWindow> window = FMWindow::make<FMSelectFriendWindow>();
    int calls = 0;
    QString chosen;
    window->didSelectFriendEvent = [&](const std::shared_ptr<FMUserModel>& u) {
        ++calls;
        chosen = u->userId;
    };
    // The list is supplied before the window is shown, so the first rows seen are already the
    // caller's.
    window->setUsersDataSource({zoe, yan});
    window->showWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(idsOf(window->pick()->rows()), (QStringList{"900011", "900012"})) << "whole, in the caller's order";

    // Its rows, and the second row class drawn the same.
    const QModelIndex first = window->pick()->model()->index(0, 0);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, FMSelectFriendView::kHeight / 8);
    // Paints one row kind into a transparent image. Index and style option are the same for both
    // kinds, so a difference between the images can only come from the kind itself.
    auto drawn = [&](const FMRowKind& kind) {
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        kind.paint(&painter, option, first);
        return image;
    };
    EXPECT_EQ(drawn(FMSelectedFriendCell()), drawn(FMSelectFriendCell()));

    // Nothing chosen: the window stays and nothing is handed over.
    QTest::mouseClick(window->mainView()->shareButton, Qt::LeftButton);
    EXPECT_TRUE(window && window->isVisible());
    EXPECT_EQ(calls, 0);
    // The remark is searched in lower case.
    QTest::keyClicks(window->mainView()->searchField, "BO");
    // Yan is found by the remark "Boss", as the nickname has no "bo". A supplied list is searched
    // by remark; the pick over stored friends finds nobody for a remark.
    EXPECT_EQ(idsOf(window->pick()->rows()), QStringList{"900012"});
    clickListRow(window->mainView()->tableView, 0);
    QTest::mouseClick(window->mainView()->shareButton, Qt::LeftButton);
    // The earlier press with nobody chosen delivered nothing, so this is the first call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, "900012");
    EXPECT_TRUE(!window || !window->isVisible());

    // Cancelling hands nothing over.
    QPointer<FMSelectFriendWindow> second = FMWindow::make<FMSelectFriendWindow>();
    second->didSelectFriendEvent = [&](const std::shared_ptr<FMUserModel>&) { ++calls; };
    second->setUsersDataSource({zoe});
    second->showWindow();
    // A friend is chosen before cancelling, so the unchanged count shows that cancel drops a real
    // choice and not merely an empty one.
    clickListRow(second->mainView()->tableView, 0);
    QTest::mouseClick(second->mainView()->cancelButton, Qt::LeftButton);
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(calls, 1);
}

// Follows the whole path: the card's share action opens the single picker over the main window,
// confirming it sends a message, and that message is then read from the local store.
TEST_F(PickersTest, TheUserCardSharesItsUserThroughTheSinglePicker) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    auto bob = friendRow();
    FMUserInfoPanel card(session);
    card.setUser(*bob);
    card.btnClickAction(FMUserCardRules::ShareCard);
    QCoreApplication::processEvents();
    // The card does not hand out the picker it opens, so the test finds it by type among the main
    // window's children.
    auto* picker = host->findChild<FMSelectFriendViewController*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isPresented());
    const int row = idsOf(picker->pick()->rows()).indexOf(ann);
    ASSERT_GE(row, 0);
    picker->pick()->selectRow(row);
    picker->shareButtonEvent();
    // The conversation is the one with Ann, who receives the card, while objectId below must name
    // Bob, whom the card is about. Swapping the two would fail one of the checks.
    ASSERT_TRUE(waitUntil([&] { return countOfType(ann, 8) == 1; }, 10000));
    const auto sent = JXMessageObject().fetchAllMessageListWithUser(ann);
    // The flag keeps the loop from passing without having compared any message.
    bool found = false;
    for (const auto& m : sent)
        if (m->type.toInt() == 8) {
            found = true;
            EXPECT_EQ(m->objectId, peer);
        }
    EXPECT_TRUE(found);
}

// Goes from the form through the picker to the server: the name is checked and cut first, the
// texts are then taken over by the picker's step, and two requests create the room and invite the
// friends.
TEST_F(PickersTest, GroupCreationRefusesAnEmptyNameCutsItAndCreatesWithTheCapturedTexts) {
    const QString ann = addFriend("Ann"), ben = addFriend("Ben");
    fetchFriends();
    auto* form = FMWindow::make<FMCreatGroupWindow>();
    std::shared_ptr<FMUserModel> created;
    form->didSuccessCreatAction = [&](const std::shared_ptr<FMUserModel>& g) { created = g; };
    form->showWindow();
    form->confirm();
    EXPECT_EQ(shownWindow<FMMultipleSelectFriendWindow>(), nullptr) << "no picker without a name";

    // Typing or pasting cuts at 16 UTF-16 units, never inside a character.
    auto paste = [&](const QString& text) {
        // The text goes through the clipboard and a key press, so the field handles it as the
        // user's own paste and not as a setText() call.
        QApplication::clipboard()->setText(text);
        form->nameField->setFocus();
        QTest::keyClick(form->nameField, Qt::Key_V, Qt::ControlModifier);
    };
    // Eighteen letters are typed and A to P, the first sixteen, remain.
    QTest::keyClicks(form->nameField, "ABCDEFGHIJKLMNOPQR");
    EXPECT_EQ(form->nameField->text(), QString("ABCDEFGHIJKLMNOP"));
    form->nameField->clear();
    // Each of the ten Chinese characters is one UTF-16 unit, so with seven letters the text has 17
    // units and only the G is dropped.
    paste(QString("甲乙丙丁戊己庚辛壬癸") + QString("ABCDEFG"));
    EXPECT_EQ(form->nameField->text(), QString("甲乙丙丁戊己庚辛壬癸ABCDEF"));
    // A pasted name whose 16th unit starts a surrogate pair loses the pair.
    form->nameField->clear();
    // Fifteen letters put the emoji on units 16 and 17. A plain cut at 16 would leave half of the
    // pair, so the name ends at 15 and "tail", which comes later, goes as well.
    paste(QString("ABCDEFGHIJKLMNO") + QString::fromUcs4(U"😀") + "tail");
    EXPECT_EQ(form->nameField->text(), QString("ABCDEFGHIJKLMNO"));
    form->nameField->setText("Weekend");
    QTest::keyClicks(form->desField, "hikes");
    form->confirm();
    auto* picker = form->picker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    shoot(form, "group-create");
    // The user closes the form meanwhile: the request still has its texts.
    form->closeWindow();
    // The form is not touched again after closeWindow(). The picker and the success callback have
    // to work without it, and the name and description must have been captured by now.
    picker->pick()->clickUser(ann);
    picker->pick()->clickUser(ben);
    picker->confirmButtonAction();
    ASSERT_TRUE(waitForRequest("room/add"));
    const auto add = api.lastRequest("room/add");
    EXPECT_EQ(add->param("name"), "Weekend");
    EXPECT_EQ(add->param("desc"), "hikes");
    const QString jid = add->param("jid");
    // The id is made on this side and sent with the request: 32 lower-case hexadecimal digits. The
    // same value later identifies the created group, its stored row and the room on the server.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(jid).hasMatch()) << jid.toStdString();
    // The callback set on the form still fires although the form was closed before the request
    // went out.
    ASSERT_TRUE(waitUntil([&] { return created != nullptr; }, 10000));
    EXPECT_EQ(created->userId, jid);
    EXPECT_GT(created->timeSend(), 0);
    EXPECT_FALSE(created->content.isEmpty());
    // Creating the room and adding the friends are separate requests; room/add alone would leave
    // the two friends out.
    ASSERT_TRUE(waitForRequest("room/member/update"));
    // The conversation row with its welcome line.
    const auto row = FDBModel::FDB_read<FMUserModel>(jid);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->content, L("JX_WelcomeGroupChat"));
    // Three members on the server: me and the two invited friends.
    auto* room = rooms->roomByJid(jid);
    ASSERT_NE(room, nullptr);
    // Joined and invited users are added up, since the friends may stand in either list. The wait
    // is needed because seeing a request does not mean its effect is already there.
    ASSERT_TRUE(waitUntil([&] { return room->members.size() + room->invited.size() >= 3; }, 10000));
}

TEST_F(PickersTest, ConfirmingThePickerWithNobodyClosesTheFormAndCreatesNothing) {
    addFriend("Ann");
    fetchFriends();
    auto* form = FMWindow::make<FMCreatGroupWindow>();
    QPointer<FMCreatGroupWindow> alive(form);
    form->showWindow();
    // Only an empty name is refused, so three spaces get as far as the picker. That lets the test
    // reach an empty choice.
    form->nameField->setText("   ");
    form->confirm(); // spaces pass
    ASSERT_NE(form->picker(), nullptr);
    // Nobody is chosen, yet this confirm still closes the form; no room is requested.
    form->picker()->confirmButtonAction();
    QCoreApplication::processEvents();
    EXPECT_TRUE(!alive || !alive->isVisible());
    EXPECT_EQ(requestCount("room/add"), 0);
}

TEST_F(PickersTest, FriendSettingsCreateAGroupWithTheRequiredFriend) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    friendRow();
    // 1: a group with the friend of a one-to-one chat, who is required.
    FMChatSettingViewController* panel = open(FMUserModel::FDB_read<FMUserModel>(peer));
    ASSERT_NE(panel, nullptr);
    // The event is sent to the panel directly, as a click on its cell would do, so the test needs
    // no row position.
    panel->cellClickEvent(cellOf(EventCreateGroup), {});
    EXPECT_EQ(shownWindow<FMMultipleSelectFriendWindow>(), nullptr) << "no window of its own";
    auto* picker = shownOverlayPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->mainView()->size(), QSize(600, 600));
    EXPECT_EQ(picker->overlay()->geometry(), picker->overlay()->parentWidget()->rect()) << "over the whole window";
    EXPECT_TRUE(picker->pick()->isChosen(peer));
    // The friend whose chat this is cannot be taken out of the new group, so the click reports
    // Fixed and he stays chosen.
    EXPECT_EQ(picker->pick()->clickUser(peer), FMMultipleFriendPick::Fixed);
    picker->pick()->clickUser(ann);
    QPointer<FMPickerOverlay> overlay(picker->overlay());
    bool closedFirst = false;
    // The handler already installed is kept and called from the wrapper. Replacing it without that
    // call would stop the group from being created, and the waits below would fail.
    const auto handOver = picker->didSelectFriendAction;
    picker->didSelectFriendAction = [&](const QList<std::shared_ptr<FMUserModel>>& chosen) {
        // The overlay may be deleted on closing, so a null pointer counts as closed just as a
        // hidden overlay does.
        closedFirst = !overlay || !overlay->isVisible();
        handOver(chosen);
    };
    QTest::mouseClick(picker->mainView()->confirmButton, Qt::LeftButton);
    EXPECT_TRUE(closedFirst) << "the overlay closes before the choice is handed over";
    ASSERT_TRUE(waitForRequest("room/add"));
    ASSERT_TRUE(waitForRequest("room/member/update"));
    // The invitation has to name both the friend clicked and the required one, who was never
    // clicked successfully.
    const QString text = api.lastRequest("room/member/update")->param("text");
    EXPECT_TRUE(text.contains(ann) && text.contains(peer)) << text.toStdString();
}

TEST_F(PickersTest, GroupSettingsEventsPickThroughTheInstalledPicker) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    // 2: inviting into a group leaves its members out.
    auto group = groupRow(1);
    FMChatSettingViewController* panel = nullptr;
    FMMultipleSelectFriendWindow* window = nullptr;
    panel = open(group);
    ASSERT_NE(panel, nullptr);
    panel->cellClickEvent(cellOf(EventInvite), {});
    auto* invite = shownOverlayPicker();
    // Inviting uses the overlay over the main window, whereas removing and following below open
    // the picker as a window, hence the two ways of finding it.
    ASSERT_NE(invite, nullptr);
    EXPECT_FALSE(rowIds(*invite->pick()->listModel()).contains(me));
    ASSERT_TRUE(rowIds(*invite->pick()->listModel()).contains(ann));
    invite->pick()->clickUser(ann);
    // The count is read before confirming, so the wait asks for a new request and is not satisfied
    // by one sent earlier.
    const int invites = requestCount("room/member/update");
    QTest::mouseClick(invite->mainView()->confirmButton, Qt::LeftButton);
    ASSERT_TRUE(waitForRequest("room/member/update", invites + 1));
    EXPECT_TRUE(api.lastRequest("room/member/update")->param("text").contains(ann));

    // 3: removing offers the lower ranks with their in-group names.
    panel->cellClickEvent(cellOf(EventRemoveMembers), {});
    window = shownWindow<FMMultipleSelectFriendWindow>();
    ASSERT_NE(window, nullptr);
    // The list must have rows before the next check means anything: an empty list would not
    // contain me either.
    EXPECT_FALSE(rowIds(*window->pick()->listModel()).isEmpty());
    EXPECT_FALSE(rowIds(*window->pick()->listModel()).contains(me));
    window->mainView()->cancelButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(requestCount("room/member/delete"), 0);

    // 19: followed members start chosen.
    rooms->room(roomId)->follows << QJsonObject{{"id", "f1"}, {"userId", me}, {"toUserId", "500001"}};
    // The followed member was put on the server just before this. The event has to fetch that list
    // before it can show the picker, so the window is waited for and not expected at once.
    panel->cellClickEvent(cellOf(EventFollowMembers), {});
    ASSERT_TRUE(waitUntil([&] { return shownWindow<FMMultipleSelectFriendWindow>() != nullptr; }, 10000));
    window = shownWindow<FMMultipleSelectFriendWindow>();
    EXPECT_TRUE(window->pick()->isChosen("500001"));
    window->mainView()->cancelButton->click();
    QCoreApplication::processEvents();
    // Cancelling must send nothing, although a followed member was already chosen when the window
    // opened.
    EXPECT_EQ(requestCount("room/member/follow"), 0);
}

// This picker keeps its own model and ticks, separate from the picks used by the other windows,
// and delivers the ticked users as a list.
TEST_F(PickersTest, OlderPickerKeepsTicksByIdAndConfirmsThem) {
    const QString ann = addFriend("Ann", "Remark"), ben = addFriend("Ben");
    fetchFriends();
    JXSelectUserViewController picker(host.get(), true);
    QList<std::shared_ptr<FMUserModel>> got;
    bool called = false;
    picker.didSelect = [&](const QList<std::shared_ptr<FMUserModel>>& users) {
        called = true;
        got = users;
    };
    picker.present();
    QCoreApplication::processEvents();
    ASSERT_GE(picker.model()->rowCount(), 3);
    EXPECT_EQ(picker.model()->valueAt(0).userId, me) << "the signed-in user heads the list";
    const int annRow = rowIds(*picker.model()).indexOf(ann);
    ASSERT_GE(annRow, 0);
    EXPECT_EQ(picker.model()->valueAt(annRow).name, "Ann") << "the nickname, never the remark";
    // Ticking, unticking and ticking again must leave one entry. Ticks that were merely appended
    // would deliver Ann twice.
    picker.selectUserCell(annRow, true);
    picker.selectUserCell(annRow, false);
    picker.selectUserCell(annRow, true);
    // Scrolling away and back lays the rows out afresh; the tick has to come from the model and
    // not from a row's widget.
    picker.tableView()->scrollToBottom();
    picker.tableView()->scrollToTop();
    EXPECT_TRUE(picker.model()->valueAt(annRow).ticked);
    picker.okBtnAction();
    EXPECT_TRUE(called);
    EXPECT_EQ(idsOf(got), QStringList{ann}) << "once";
    // True stands for an audio meeting and false for a video one: the chat test below expects the
    // same two numbers for its audio and video invitations.
    EXPECT_EQ(FMSelectUserTicks::meetingMessageType(true), 120);
    EXPECT_EQ(FMSelectUserTicks::meetingMessageType(false), 115);
}

TEST_F(PickersTest, AChatMeetingPicksThroughTheOlderPickerOverTheMainWindow) {
    const QString ann = addFriend("Ann"), ben = addFriend("Ben");
    fetchFriends();
    // The recording desktop stands in for the real one, so opening a meeting is noted in a list.
    // It is declared before its wiring and therefore outlives it.
    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> desktopWired(&desktop);
    versionManage::sharedInstance()->setJitsiServer("https://meet.test/");
    versionManage::sharedInstance()->setIsOpenCluster(QVariant());
    auto* chat = new JXChatViewController(JXUserObject::sharedInstance()->getUserById(ann));
    auto* nav = new FMNavigationController;
    nav->setSession(session);
    nav->pushRootViewController(chat);
    nav->view()->setParent(host.get());
    nav->view()->setGeometry(QRect(0, 0, 700, 600));
    nav->view()->show();
    QCoreApplication::processEvents();

    // Looks only at the main window's direct children. Children are kept in the order they were
    // added, so the last one is taken as the newest picker.
    auto pickers = [&] { return host->findChildren<JXSelectUserViewController*>(QString(), Qt::FindDirectChildrenOnly); };
    // Reads the messages the server took from me and returns the receivers of those with the given
    // type, in the order they were taken.
    auto invitations = [&](int type) {
        QStringList to;
        for (const QByteArray& body : im.chatsTaken(me)) {
            Message::ChatMessage m;
            if (m.ParseFromArray(body.constData(), int(body.size())) && m.type() == type)
                to << QString::fromStdString(m.touserid());
        }
        return to;
    };
    struct Case {
        const char* name;
        bool audio;
        QStringList tick; // in this order
        bool confirm;
        int type;
    };
    // The middle row shows that a meeting needs no invited friend: the room opens and nobody is
    // written to. The last row ticks somebody first, so cancelling has a choice to drop.
    const QList<Case> cases{
        {"audio, two ticked", true, {ben, ann}, true, 120},
        {"video, none ticked still opens the room", false, {}, true, 115},
        {"cancelled", true, {ann}, false, 120},
    };
    // Neither the desktop's list nor the server's messages are cleared between cases, so these are
    // running totals. After the first case they are 1 room and 2 audio invitations, after the
    // second 2 and 2, and the cancelled case must leave them there.
    int rooms = 0, sentAudio = 0;
    for (const Case& c : cases) {
        if (c.audio) chat->windowActions()->onChatAudio();
        else chat->windowActions()->onChatVideo();
        QCoreApplication::processEvents();
        const auto open = pickers();
        ASSERT_FALSE(open.isEmpty()) << c.name;
        JXSelectUserViewController* picker = open.last();
        ASSERT_TRUE(picker->overlay() && picker->overlay()->isVisible()) << c.name;
        const QStringList listed = rowIds(*picker->model());
        EXPECT_FALSE(listed.contains(me)) << c.name << ": the user is not offered";
        EXPECT_TRUE(listed.contains(ann) && listed.contains(ben)) << c.name;
        if (QString(c.name).startsWith("audio")) shoot(host.get(), "picker-older-meeting");
        // Rows are clicked in the order given by the case, which the invitations must follow
        // later.
        for (const QString& id : c.tick) clickListRow(picker->tableView(), listed.indexOf(id));
        if (c.confirm) picker->okBtnAction();
        else picker->cancelBtnAction();
        QCoreApplication::processEvents();
        EXPECT_FALSE(picker->overlay() && picker->overlay()->isVisible()) << c.name;
        if (!c.confirm) {
            // Checking that nothing was sent only means something once pending work is done; a
            // late message would otherwise slip past.
            ASSERT_TRUE(quibtest::waitSettled());
            EXPECT_EQ(invitations(120).size(), sentAudio) << c.name << ": nothing sent";
            EXPECT_EQ(desktop.opened.size(), rooms) << c.name << ": no room opened";
            continue;
        }
        ++rooms;
        ASSERT_TRUE(waitUntil([&] { return desktop.opened.size() == rooms; }, 10000)) << c.name;
        if (c.audio) sentAudio += int(c.tick.size());
        // Video expects 0 because its only case ticks nobody. A video case with ticks would need a
        // running total of its own.
        ASSERT_TRUE(waitUntil([&] { return invitations(c.type).size() == (c.audio ? sentAudio : 0); }, 10000))
            << c.name;
        if (!c.tick.isEmpty()) {
            // This compares all invitations of the type with one case's ticks, which works because
            // only one confirmed case has any. A second such case would have to leave out the
            // earlier ones.
            EXPECT_EQ(invitations(c.type), c.tick) << c.name << ": in the order ticked";
        }
    }
    // Each opening made a new picker; the earlier ones went.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Objects released by deleteLater() go only when their delete events are delivered, which
    // processEvents() does not promise here; that is why the events are sent explicitly first.
    EXPECT_LE(pickers().size(), 1);
    // The version settings are a shared instance, so the meeting server is cleared for the tests
    // that run after this one.
    versionManage::sharedInstance()->setJitsiServer(QString());
    delete nav;
}

TEST_F(PickersTest, TagDialogWaitsForTheServerAndThePageFollowsTheList) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    auto* page = new FMFriendTagViewController;
    page->setSession(session);
    page->view();
    // One dialog serves both purposes: presented with null it creates a tag, presented with a tag
    // it renames that one. The test switches between them to see that nothing is left over.
    FMAddFriendTagViewController dialog(host.get(), tags());

    // Empty: refused, nothing sent.
    dialog.present(nullptr);
    dialog.confirm();
    EXPECT_EQ(requestCount("friendGroup/add"), 0);
    // Twice before the reply: one request, the button waits.
    dialog.tagTextField->setText("Family");
    dialog.confirm();
    EXPECT_FALSE(dialog.confirmButton->isEnabled());
    // The second confirm comes while the first request is still open and must be dropped, which
    // the count of 1 proves once the dialog has closed.
    dialog.confirm();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isPresented(); }, 10000));
    EXPECT_EQ(requestCount("friendGroup/add"), 1);
    // The dialog and the page do not know each other. The page gets its row from the tag list that
    // follows the successful request, so it may come later than the dialog's closing.
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 1; }, 10000));
    EXPECT_EQ(page->model()->valueAt(0).title, "Family(0)");

    // A refused name keeps the dialog open with its text.
    dialog.present(nullptr);
    dialog.tagTextField->setText("Family");
    dialog.confirm();
    // The button is disabled while a request is open, so its coming back marks the arrival of the
    // refusal. A successful reply would have closed the dialog instead.
    ASSERT_TRUE(waitUntil([&] { return dialog.confirmButton->isEnabled(); }, 10000));
    EXPECT_TRUE(dialog.isPresented());
    EXPECT_EQ(dialog.tagTextField->text(), "Family");
    dialog.dismissVC();

    // Rename shows the current name under its own title.
    const auto family = page->model()->tagOf(page->model()->valueAt(0).groupId);
    ASSERT_TRUE(family);
    dialog.present(family);
    EXPECT_EQ(dialog.tagTextField->text(), "Family");
    EXPECT_EQ(dialog.titleLabel->text(), L("重命名标签"));
    EXPECT_NE(dialog.titleLabel->text(), L("创建标签"));
    // The dialog goes from renaming to creating without being dismissed, so present() itself must
    // clear the old name and change the title.
    dialog.present(nullptr);
    EXPECT_TRUE(dialog.tagTextField->text().isEmpty());
    EXPECT_EQ(dialog.titleLabel->text(), L("创建标签"));
    dialog.dismissVC();

    // Members: put Ann in, then remove her (the rest joined, "" when empty).
    tags()->friendTagUpdateTagUserList(family->groupId, ann);
    ASSERT_TRUE(waitUntil([&] { return page->model()->valueAt(0).title == "Family(1)"; }, 10000));
    page->clickRow(0);
    // Clicking the tag's row opens it: one row for the tag and one for Ann.
    ASSERT_EQ(page->model()->rowCount(), 2);
    page->view()->resize(500, 300);
    shoot(page->view(), "tags-page");
    // Only a tag's own row offers the delete entry; row 1 is a member and has no menu.
    EXPECT_TRUE(page->menuTitles(1).isEmpty());
    EXPECT_EQ(page->menuTitles(0), QStringList{L("删除")});
    // Adding Ann already sent one such request, so the removal is recognised by the count going up
    // by one.
    const int memberChanges = requestCount("friendGroup/updateGroupUserList");
    page->removeMemberAtRow(1);
    EXPECT_EQ(page->model()->rowCount(), 2) << "nothing changes before the list arrives";
    ASSERT_TRUE(waitForRequest("friendGroup/updateGroupUserList", memberChanges + 1));
    // The request carries the members that remain and not the one removed. Ann was the only one,
    // so the list is empty.
    EXPECT_EQ(api.lastRequest("friendGroup/updateGroupUserList")->param("userIdListStr"), "");
    // The tag is still open but has no members left, so only its own row remains.
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 1; }, 10000));

    // Deleting the last tag empties the store and the page.
    page->deleteTagAtRow(0);
    ASSERT_TRUE(waitUntil([&] { return page->model()->rowCount() == 0; }, 10000));
    // The page may be empty while records remain, so the store is checked as well.
    EXPECT_TRUE(FMSQL::sharedInstance()->fetchTagList().isEmpty());
    delete page;
}

TEST_F(PickersTest, TagsOfOneFriendSendTheirIdsAndReturnCreatesATag) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    tags()->friendTagAdd("Gym");
    tags()->friendTagAdd("Work");
    // Both tags must be stored before the window is made, so that it starts with the two of them.
    ASSERT_TRUE(waitUntil([&] { return FMSQL::sharedInstance()->fetchTagList().size() == 2; }, 10000));
    auto* window = FMWindow::make<FMEditTagWindow>(ann, tags());
    QPointer<FMEditTagWindow> first(window); // the window goes once it closes
    window->showWindow();
    EXPECT_TRUE(window->working().selected().isEmpty());
    EXPECT_EQ(window->working().others().size(), 2);
    shoot(window, "tags-of-friend");
    window->confirm();
    ASSERT_TRUE(waitForRequest("friendGroup/updateFriend"));
    // Confirming with no tag selected is still sent, with an empty list; that is how a friend
    // would be taken out of every tag.
    EXPECT_EQ(api.lastRequest("friendGroup/updateFriend")->param("groupIdStr"), "");
    ASSERT_TRUE(waitUntil([&] { return !first || !first->isVisible(); }, 10000));

    window = FMWindow::make<FMEditTagWindow>(ann, tags());
    window->showWindow();
    // Return on an empty field sends nothing; with a name it creates the tag.
    window->addTagFromField();
    // The two requests are those that made Gym and Work at the start, so Return on the empty field
    // added none.
    EXPECT_EQ(requestCount("friendGroup/add"), 2);
    window->addTagField->setText("Club");
    window->addTagFromField();
    // The new tag reaches the open window through the refetched list and appears among the
    // unselected ones, not already chosen for Ann.
    ASSERT_TRUE(waitUntil([&] { return window->working().others().size() == 3; }, 10000));
    EXPECT_TRUE(window->addTagField->text().isEmpty());
    window->clickOther(0);
    // The first click moves a tag out of this list, so index 0 is now a different tag. Two tags
    // end up selected, and their ids are joined by a single comma.
    window->clickOther(0);
    const QString sent = window->working().confirmText();
    EXPECT_EQ(sent.count(','), 1);
    window->confirm();
    ASSERT_TRUE(waitForRequest("friendGroup/updateFriend", 2));
    EXPECT_EQ(api.lastRequest("friendGroup/updateFriend")->param("groupIdStr"), sent);
    // The stored tags change only after the server has answered and the list has been fetched
    // again. Exactly the two chosen tags must then hold Ann.
    ASSERT_TRUE(waitUntil([&] {
        int holding = 0;
        for (const auto& t : FMSQL::sharedInstance()->fetchTagList())
            if (FMFriendTagRules::hasMember(t->userIdList, ann)) ++holding;
        return holding == 2;
    }, 10000));
}

TEST_F(PickersTest, TagChipsStandSideBySideAndTheLineScrollsWithTheWheel) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    // The names run from short ones, which get the minimum width, to one that needs more; together
    // they are too wide for the window.
    const QStringList names{"Gym", "Work", "Family", "Book club", "A rather long tag name"};
    for (const QString& n : names) tags()->friendTagAdd(n);
    ASSERT_TRUE(waitUntil([&] { return FMSQL::sharedInstance()->fetchTagList().size() == names.size(); }, 10000));
    // Every add refetches the list, and a list arriving reloads the window
    // (keeping the moves clicked there): the last of them first.
    ASSERT_TRUE(waitUntil([&] { return FMHTTPTransport::requestsInFlight() == 0; }, 10000));
    auto* window = FMWindow::make<FMEditTagWindow>(ann, tags());
    window->showWindow();
    QCoreApplication::processEvents();
    FMListView* list = window->otherList;
    ASSERT_EQ(list->model()->rowCount(), names.size());
    // Capsules 30 high and 15 apart along one line, 80 wide or as wide as
    // their names (a 95 cell at least): no name is cut.
    const QFontMetrics chipText(FMTheme::fontOfSize(14));
    for (int i = 0; i < names.size(); ++i) {
        const QRect r = list->visualRect(list->model()->index(i, 0));
        EXPECT_GE(r.width(), 95) << i;
        // A cell is the gap of 15, a padding of 10 on each side and the text. A text 100 wide
        // needs 135, and the next check allows at most 139. Up to 60 the minimum of 95 applies.
        EXPECT_GE(r.width() - 15 - 2 * 10, chipText.horizontalAdvance(names[i])) << names[i].toStdString();
        EXPECT_LE(r.width(), std::max(95, chipText.horizontalAdvance(names[i]) + 15 + 2 * 10 + 4)) << names[i].toStdString();
        EXPECT_GE(r.height(), 40) << i;
        EXPECT_EQ(r.top(), list->visualRect(list->model()->index(0, 0)).top()) << i;
        if (i > 0) {
            // QRect::right() is the last pixel inside the rectangle, so the neighbouring cell
            // starts one further on; the cells touch, and the gap lies inside them.
            EXPECT_EQ(r.left(), list->visualRect(list->model()->index(i - 1, 0)).right() + 1) << i;
        }
    }
    shoot(window, "tags-of-friend-chips");
    // The line is wider than the window: a plain wheel turn moves it sideways.
    ASSERT_GT(list->horizontalScrollBar()->maximum(), 0);
    const QPoint at = list->viewport()->rect().center();
    // The event carries one ordinary wheel step of -120, vertical only and without a pixel
    // distance, so any sideways movement has to come from the list turning it round.
    QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_GT(list->horizontalScrollBar()->value(), 0);
    // A click on a moved chip still takes the one under the pointer.
    const int last = names.size() - 1;
    list->scrollTo(list->model()->index(last, 0));
    // The id is read before the click, because clicking takes the chip out of this list and the
    // index would no longer lead to it. Scrolling comes first so that the chip can be hit.
    const QString lastId = list->model()->index(last, 0).data(FMRowModel::RowKeyRole).toString();
    clickListRow(list, last);
    ASSERT_EQ(window->working().selected().size(), 1);
    EXPECT_EQ(window->working().selected().first()->groupId, lastId);
    window->closeWindow();
}

// The picker's title, the group form's labels and hints and the tag field's
// hint, in both interface languages, at the windows' own sizes: each says
// what it is for and shows whole.
TEST_F(PickersTest, TitlesAndHintsShowWholeAndSayWhatTheyAreFor) {
    const QString ann = addFriend("Ann");
    fetchFriends();
    struct Case {
        const char* language;
        QString pickerTitle;
        QString tagHint;
    };
    const Case cases[] = {
        {"en", "Choose friends", "Enter a new tag, press Return to add it"},
        {"zh", QStringLiteral("选择好友"), QStringLiteral("请输入备注，回车确认")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));

        FMSelectFriendViewController picker(host.get());
        picker.present();
        QCoreApplication::processEvents();
        ASSERT_TRUE(picker.isPresented());
        EXPECT_EQ(picker.mainView()->titleLabel->text(), c.pickerTitle);
        EXPECT_EQ(quibtest::labelCut(picker.mainView()->titleLabel).toStdString(), "");
        // The panel has a fixed size, so a longer title must not be paid for with the width of the
        // search box.
        EXPECT_GE(picker.mainView()->searchField->parentWidget()->width(), 120) << "the search box keeps its use";
        shoot(host.get(), QStringLiteral("picker-single-%1").arg(c.language));
        picker.dismissVC();

        QPointer<FMCreatGroupWindow> form = FMWindow::make<FMCreatGroupWindow>();
        form->showWindow();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->nameField->isVisible());
        // The casts give both fields one pointer type, which the braced list needs for its element
        // type to be deduced.
        for (QLineEdit* field : {static_cast<QLineEdit*>(form->nameField), static_cast<QLineEdit*>(form->desField)})
            EXPECT_EQ(quibtest::hintCut(field).toStdString(), "");
        EXPECT_EQ(form->nameField->placeholderText(), L("请输入群组名称"));
        for (QLabel* label : form->findChildren<QLabel*>()) {
            // Hidden and empty labels show no text, so there is nothing to be cut and they are
            // passed over.
            if (label->isVisible() && !label->text().isEmpty()) {
                EXPECT_EQ(quibtest::labelCut(label).toStdString(), "");
            }
        }
        EXPECT_LE(form->width(), 600) << "wider only by what the texts need";
        shoot(form, QStringLiteral("group-create-%1").arg(c.language));
        form->closeWindow();

        QPointer<FMEditTagWindow> tagWindow = FMWindow::make<FMEditTagWindow>(ann, tags());
        tagWindow->showWindow();
        QCoreApplication::processEvents();
        EXPECT_EQ(tagWindow->addTagField->placeholderText(), c.tagHint);
        EXPECT_EQ(quibtest::hintCut(tagWindow->addTagField).toStdString(), "");
        shoot(tagWindow, QStringLiteral("tags-of-friend-%1").arg(c.language));
        tagWindow->closeWindow();
        // Events are handled before the turn ends, while this turn's language is still set, so
        // that closing is done before the next windows open.
        QCoreApplication::processEvents();
    }
}

// The service refuses a new tag with a text of its own: the overlay shows it
// as alerts show a server's text, plainly, its control and direction
// characters made inert, and cut to fit the window the user has.
TEST_F(PickersTest, AServersRefusalOfATagShowsBoundedAndInertInTheOverlay) {
    FMAddFriendTagViewController dialog(host.get(), tags());
    dialog.present(nullptr);
    // The text starts with a right-to-left override, which would make the name after it read
    // backwards, and also carries a bell, an escape sequence and a line break.
    QString hostile = QString::fromUtf8("\u202Egpj.exe\u202C refused\x07\x1b[31m\r\n");
    // Forty more lines are far beyond what a window 240 high can show, so the text has to be
    // shortened.
    for (int i = 0; i < 40; ++i) hostile += QStringLiteral("line %1 of a very long refusal\n").arg(i);
    api.queueReply("friendGroup/add", quibtest::CannedReply::error(1040399, hostile));
    QTest::keyClicks(dialog.tagTextField, "Family");
    QTest::mouseClick(dialog.confirmButton, Qt::LeftButton);
    // The button is also enabled when no request is open, so the count is checked too: together
    // they say that the request went out and its reply was handled.
    ASSERT_TRUE(waitUntil([&] { return requestCount("friendGroup/add") == 1 && dialog.confirmButton->isEnabled(); },
                          10000));
    ASSERT_TRUE(quibtest::waitSettled());
    // A small window: the overlay fits inside it.
    host->resize(420, 240);
    QCoreApplication::processEvents();
    clock->advance(0);
    QList<FMHUD*> shown;
    // The list is assigned inside the condition, so the overlays that ended the wait are the ones
    // examined below.
    ASSERT_TRUE(waitUntil([&] { return !(shown = FMHUD::shownIn(host.get())).isEmpty(); }, 5000));
    FMHUD* hud = shown.last();
    const QString text = hud->text();
    // The direction character is replaced by one visible character and not dropped, and the words
    // after it stay as they were sent.
    EXPECT_TRUE(text.startsWith(QString(QChar::ReplacementCharacter) + "gpj.exe")) << text.toStdString();
    for (const QChar c : text) {
        // Line breaks are the one control character allowed through, as the text keeps its lines.
        // The second range covers the five characters from U+202A to U+202E that embed or override
        // direction.
        EXPECT_FALSE(c.unicode() < 0x20 && c != '\n') << "a control character acts: " << int(c.unicode());
        EXPECT_FALSE(c.unicode() >= 0x202A && c.unicode() <= 0x202E) << "a direction character acts";
    }
    // Unicode has a visible picture for each control character at U+2400 plus its code, so the
    // bell, 7, becomes U+2407.
    EXPECT_TRUE(text.contains(QChar(0x2407))) << "the bell shows as its picture";
    EXPECT_TRUE(text.endsWith(QChar(0x2026))) << "cut: " << text.toStdString();
    FMHUDView* box = hud->hudView();
    // The box's position is translated into the main window's coordinates, as its own geometry is
    // relative to its parent and could not be compared with the window's size.
    const QRect inWindow(box->mapTo(host.get(), QPoint(0, 0)), box->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), host->size()).contains(inWindow)) << "within the window";
    // The margin is kept above and below, hence twice.
    EXPECT_LE(inWindow.height(), host->height() - 2 * FMHUDView::kWindowMargin);
    const QRect label = box->textLabel()->geometry();
    // The label must be as tall as its text needs at this width. This shows that the text itself
    // was shortened and that the label does not simply hide the lower lines.
    EXPECT_GE(label.height(), box->textLabel()->heightForWidth(label.width())) << "every line it keeps shows";
    hud->hideHUD();
    dialog.dismissVC();
}
