// The user card on the signed-in account's composition: kinds decide rows
// and buttons, every showing asks "user/get", the remark is committed once
// and shown as saved only when the server accepted it, and the buttons.
#include "CardsFixture.h"
#include "support/ChatOpeningLog.h"
#include "support/InterfaceLanguage.h"
#include "support/WholeText.h"

#include "api/FMFriendTagManager.h"
#include "foundation/FMNotification.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMSQL.h"
#include "storage/JXMessageObject.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/settings/FMUserQRCodeWindow.h"
#include "support/StoredMessage.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace cardstest;
using namespace FMUserCardRules;

namespace {

// Fixture for the user card. Each test begins with a fresh panel, usually filled through
// showAndWait; captions and shownButtons then turn what is visible into lists that can be compared
// in one line.
class UserCard : public CardsTest {
protected:
    std::unique_ptr<FMUserInfoPanel> panel;
    void SetUp() override {
        // The base comes first because the panel is built on the session that it sets up.
        CardsTest::SetUp();
        panel = std::make_unique<FMUserInfoPanel>(session.get());
        panel->setUp();
    }
    void TearDown() override {
        // The panel holds a plain pointer to the session, so it has to go before the base takes
        // the session down.
        panel.reset();
        CardsTest::TearDown();
    }
    // Waits for the reply of the showing just made: the card is filled once
    // from a stored record, then (always) from the server's.
    void showAndWait(const std::function<void()>& show) {
        // The request is counted from before the showing. The wait below asks for exactly one
        // more, so a card that asked twice would be noticed.
        const int before = count("user/get");
        QSignalSpy filled(panel->model(), &FMUserCardModel::changed);
        show();
        // Signals sent during show() are already counted here, so one more has to be the reply.
        // With a stored record that is 1 + 1 = 2, without one 0 + 1 = 1.
        const int expected = filled.count() + 1; // the reply comes later
        ASSERT_TRUE(waitUntil([&] { return count("user/get") == before + 1; }));
        // The result is not checked: if no further signal comes within 3 s the helper goes on, and
        // the caller's own checks decide.
        waitUntil([&] { return filled.count() >= expected; }, 3000);
        settle();
    }
    // Returns the unused rows too, as empty strings, so a caption left over from the user shown
    // before would be seen.
    QStringList captions() const {
        QStringList out;
        for (auto* l : panel->mainView()->tipsLabels) out << l->text();
        return out;
    }
    // Visibility is asked relative to the panel, so this also works while the panel itself has not
    // been shown.
    QList<int> shownButtons() const {
        QList<int> out;
        for (auto* b : panel->mainView()->buttons)
            if (b->isVisibleTo(panel.get())) out << int(b->customTag);
        return out;
    }
};

} // namespace

// One panel goes through all the kinds in turn, so each case also proves that the rows and buttons
// of the one before are cleared.
TEST_F(UserCard, KindsDecideRowsAndButtonsAndEveryShowingAsksTheServer) {
    const QString remark = remarkCaption(), area = L("地 区");
    // Bob in a group: the member record brings the group nickname.
    auto member = std::make_shared<FMUserModel>();
    member->userId = bob->userId;
    member->nickInGroup = "Bobby";
    // Stored locally for Bob alone. Carol gets no member record in the same room, which is why her
    // case there has no group nickname row.
    FMSQL::sharedInstance()->insertGroupMemberList({member}, "room-1");

    struct Case {
        QString id;
        QString roomId;
        Kind kind;
        QStringList captions;
        QList<int> buttons;
    };
    // The same person gives different kinds depending on the room passed: Bob is Friend or
    // FriendInGroup, Carol Stranger or MemberInGroup. Ann stays Myself even with a room, so that
    // test has to come before the group ones. The remark row appears for friends only, and the
    // other rows move up where it is missing.
    const Case cases[] = {
        {bob->userId, "", Friend, {remark, area, "", "", ""}, {Chat, ShareCard, QRCode}},
        {carol->userId, "", Stranger, {area, "", "", "", ""}, {AddFriend, ShareCard, QRCode}},
        {ann->userId, "room-1", Myself, {area, "", "", "", ""}, {ShareCard, QRCode}},
        {"10000", "", SystemAccount, {area, "", "", "", ""}, {ShareCard}},
        {bob->userId, "room-1", FriendInGroup, {remark, L("群昵称"), area, "", ""}, {Chat, ShareCard, QRCode}},
        {carol->userId, "room-1", MemberInGroup, {area, "", "", "", ""}, {AddFriend, ShareCard, QRCode}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " in '" + c.roomId.toStdString() + "'");
        showAndWait([&] { panel->setUserId(c.id, c.roomId); });
        EXPECT_EQ(panel->model()->kind(), c.kind);
        EXPECT_EQ(captions(), c.captions);
        EXPECT_EQ(shownButtons(), c.buttons);
        // The first field can be edited exactly when its caption is the remark; for the other
        // kinds it shows the area and is read-only.
        EXPECT_EQ(panel->mainView()->firstLabel->isReadOnly(), c.captions.first() != remark);
    }
    // The same user again is asked about again.
    showAndWait([&] { panel->setUser(*stored(bob->userId)); });
    EXPECT_TRUE(panel->mainView()->userIdLabel->text().startsWith(L("奎布号：")))
        << panel->mainView()->userIdLabel->text().toStdString();
    // The remark has a field of its own, so the nickname stays visible beside it.
    EXPECT_EQ(panel->mainView()->nickLabel->text(), bob->nickname) << "the nickname, never the remark";
}

TEST_F(UserCard, TagsRowListsTagsHoldingTheWholeId) {
    FMFriendTagModel close, other;
    close.groupId = "t1";
    close.groupName = "Close";
    close.userIdList = bob->userId;
    other.groupId = "t2";
    other.groupName = "Other";
    // With Bob's id as 123 this list would be "1123,77". A plain text search would find 123 inside
    // 1123, while comparing whole entries between the commas does not.
    other.userIdList = "1" + bob->userId + ",77"; // a longer id that contains Bob's
    // The card fetches the tag list once per run, and a list reply replaces
    // the stored tags: let that (empty) fetch end before storing these.
    bool listed = false;
    // Subscribed before the fetch is started, so that its end cannot go unheard.
    const FMSubscription heard =
        FMNotification::sharedInstance()->friendTagListChangeNotify().subscribe([&](const QVariant&) { listed = true; });
    session->friendTags()->getFriendTagListOnlyOnceInLauchAPP();
    ASSERT_TRUE(waitUntil([&] { return listed; }));
    // Stored after the fetch has ended; earlier, the empty reply would have wiped both tags and
    // the row would be missing.
    FMSQL::sharedInstance()->addTag(close);
    FMSQL::sharedInstance()->addTag(other);
    showAndWait([&] { panel->setUserId(bob->userId); });
    // Row 0 is the remark and the tags come next. Without tags there is no such row, and the area
    // takes its place.
    EXPECT_EQ(captions().at(1), L("标 签"));
    EXPECT_EQ(panel->mainView()->valueLabels[1]->text(), "Close");
}

// Follows the remark through three outcomes on one panel: accepted, emptied and refused.
// commitRemark returns true when it sends something, and savedRemark changes on the server's word
// alone.
TEST_F(UserCard, RemarkIsSentOnceAndShownAsSavedOnlyWhenAccepted) {
    showAndWait([&] { panel->setUserId(bob->userId); });
    FMTextField* field = panel->mainView()->firstLabel;
    ASSERT_FALSE(field->isReadOnly());
    EXPECT_EQ(field->placeholderText(), L("点击设置备注"));

    // Unchanged: nothing is sent.
    EXPECT_FALSE(panel->model()->commitRemark(field->text()));

    // Return, then the card losing the focus, then a refill: one request.
    panel->show();
    field->setFocus();
    QTest::keyClicks(field, "Bobby");
    QTest::keyClick(field, Qt::Key_Return);
    // A second commit of the same text while the first is on its way, standing for the focus loss
    // that follows Return. The count of one below shows that it sent nothing.
    panel->model()->commitRemark("Bobby");
    EXPECT_TRUE(panel->model()->isSavingRemark());
    EXPECT_EQ(panel->model()->savedRemark(), "") << "not saved before the server says so";
    ASSERT_TRUE(waitUntil([&] { return !panel->model()->isSavingRemark(); }));
    EXPECT_EQ(count("friends/remark"), 1);
    EXPECT_EQ(server.lastRequest("friends/remark")->param("remarkName"), "Bobby");
    // The remark is checked in three places: the model, the server's relation and the local store.
    // The last one gets a wait of its own.
    EXPECT_EQ(panel->model()->savedRemark(), "Bobby");
    EXPECT_EQ(friends->relation(ann->userId, bob->userId)->remarkName, "Bobby");
    ASSERT_TRUE(waitUntil([&] { return stored(bob->userId)->remarkName == "Bobby"; }));

    // Emptied: sent as the empty text.
    field->setStringValue("");
    // Empty is a real change here, since "Bobby" is saved, so it is sent. The same call with an
    // empty saved remark returns false, as at the start.
    EXPECT_TRUE(panel->model()->commitRemark(""));
    ASSERT_TRUE(waitUntil([&] { return !panel->model()->isSavingRemark(); }));
    EXPECT_EQ(server.lastRequest("friends/remark")->param("remarkName"), "");
    EXPECT_EQ(panel->model()->savedRemark(), "");

    // Refused: the field goes back to the saved remark.
    server.queueReply("friends/remark", CannedReply::error(1040103, "参数错误"));
    // Puts the refused text in the field first, so that its disappearance can be seen below.
    field->setStringValue("Nope");
    EXPECT_TRUE(panel->model()->commitRemark("Nope"));
    ASSERT_TRUE(waitUntil([&] { return !panel->model()->isSavingRemark(); }));
    EXPECT_EQ(panel->model()->savedRemark(), "");
    // The saved remark was emptied in the step before, so going back to it means an empty field.
    EXPECT_EQ(field->text(), "");
}

// The remark field's hint shows whole, its bottom too, in either language.
TEST_F(UserCard, TheRemarkHintShowsWholeInEitherLanguage) {
    for (const char* code : {"en", "zh"}) {
        SCOPED_TRACE(code);
        // Made anew for each round, so every language applies to its own round and ends with it.
        quibtest::InterfaceLanguage language(QString::fromLatin1(code));
        // The panel is built again under the new language, because captions and hints are set
        // while it is being built.
        panel = std::make_unique<FMUserInfoPanel>(session.get());
        panel->setUp();
        showAndWait([&] { panel->setUserId(bob->userId); });
        panel->show();
        QCoreApplication::processEvents();
        FMTextField* field = panel->mainView()->firstLabel;
        ASSERT_TRUE(field->isVisible());
        EXPECT_EQ(field->placeholderText(), L("点击设置备注"));
        // Returns a description of what is cut, or nothing if the hint fits, so a failure prints
        // the reason.
        EXPECT_EQ(quibtest::hintCut(field).toStdString(), "");
        shoot(panel.get(), QStringLiteral("user-card-remark-hint-%1").arg(code));
        panel->hide();
    }
}

TEST_F(UserCard, AddFriendSourceDependsOnTheOpener) {
    friends->setFriendsVerify(carol->userId, true);
    // The same button is pressed in both rounds; only the flag given when the card was opened
    // differs. It reaches the server as "2" when set and "3" when not.
    for (const bool fromCard : {true, false}) {
        showAndWait([&] { panel->setUserId(carol->userId, QString(), fromCard); });
        // Counted anew in each round, so the second wait cannot be satisfied by the first round's
        // request.
        const int before = count("friends/attention/add");
        panel->btnClickAction(AddFriend);
        ASSERT_TRUE(waitUntil([&] { return count("friends/attention/add") == before + 1; }));
        EXPECT_EQ(server.lastRequest("friends/attention/add")->param("fromAddType"), fromCard ? "2" : "3");
        settle();
    }
}

TEST_F(UserCard, ChatPostsTheOpenRequestAndCloses) {
    showAndWait([&] { panel->setUserId(bob->userId); });
    panel->showCard();
    settle();
    // Created after the card is shown and before the button, so it records this request and no
    // other.
    ChatOpeningLog asked;
    panel->btnClickAction(Chat);
    // Turns the record into "yes" or the list of ids that were opened, so a failure says which
    // chats were asked for. Two requests for Bob would fail as well.
    const QString opened = asked.opened == QStringList{bob->userId} ? "yes" : asked.opened.join(',');
    EXPECT_EQ(opened, "yes");
    settle();
    EXPECT_FALSE(panel->isVisible());
}

// The card closes when it loses the focus, and its own preview takes the focus. The test checks
// that the card survives this and closes normally once the preview is gone.
TEST_F(UserCard, EscapeClosesAndTheAvatarPreviewKeepsTheCardOnlyWhileOpen) {
    // Bob has a picture: the avatar opens it larger.
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    picture.save(&out, "PNG");
    const QString address = ProfilePhotoView::getUserHeadImgUrlStringWithUserID(bob->userId, false);
    // The next step cuts the server's base address off the front to get the file's path, which
    // works only if the address really starts with it.
    ASSERT_TRUE(address.startsWith(server.fileUrl(QString())));
    server.setFile(address.mid(server.fileUrl(QString()).size()), png, "image/png");
    showAndWait([&] { panel->setUserId(bob->userId); });
    panel->showCard();
    settle();
    ASSERT_TRUE(panel->isVisible());
    // The picture is fetched after the card is shown, and without it there would be nothing to
    // enlarge.
    ASSERT_TRUE(waitUntil([&] { return panel->mainView()->headImgView->hasPicture(); }, 10000));
    panel->mainView()->headImgView->didClickAction(bob->userId);
    settle();
    EXPECT_TRUE(panel->isPreviewOpen());
    // The preview closing gives the card back its closing on blur.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != panel.get() && w->isVisible() && w->inherits("FMImagePreview")) w->close();
    settle();
    EXPECT_FALSE(panel->isPreviewOpen());
    QTest::keyClick(panel.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->isVisible());
}

// Checks the two halves separately: that the button brings up the picker, and that the model sends
// the card to a given friend.
TEST_F(UserCard, SharedCardIsAContactCardToTheChosenFriend) {
    showAndWait([&] { panel->setUserId(carol->userId); });
    panel->showCard();
    settle();
    // The application's pickers over a main window.
    QWidget mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    // The main window and the pickers are set for the whole application and not for this test
    // alone, so they have to be taken back at the end.
    FMKit::setMainWindow(&mainWindow);
    FMFriendPickers::install();
    struct Restore {
        // Runs even when a fatal check leaves the test early. mainWindow is declared before this
        // object and so destroyed after it, which means it still exists while the pickers are
        // removed.
        ~Restore() {
            FMFriendPickers::uninstall();
            FMKit::setMainWindow(nullptr);
        }
    } restore;
    panel->btnClickAction(ShareCard);
    settle();
    EXPECT_FALSE(panel->isVisible()) << "the card closes for the friend picker";
    auto* picker = mainWindow.findChild<FMSelectFriendViewController*>();
    ASSERT_TRUE(picker && picker->isPresented()) << "one friend is picked over the main window";
    // No friend is picked in the dialog. It is put away, and the choice is handed to the model
    // directly below.
    picker->dismissVC();

    const auto msg = panel->model()->shareCardTo(bob->userId);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->typeValue(), 8);
    EXPECT_EQ(msg->toUserId(), bob->userId);
    // The card carries Carol in two parts: her nickname as the text to show and her id in
    // objectId, by which the receiver's side can find her.
    EXPECT_EQ(msg->content, carol->nickname);
    EXPECT_EQ(msg->objectId, carol->userId);
    // Looked up in the store by chat and message id, so this does not rely on the object that was
    // returned.
    const auto kept = quibtest::storedMessage(bob->userId, msg->messageId);
    ASSERT_TRUE(kept) << "stored in the chat with Bob";
    EXPECT_EQ(kept->objectId, carol->userId);
    ASSERT_TRUE(waitUntil([&] { return im.offlineQueued(bob->userId) >= 1; }, 10000)) << "sent to Bob";
}

TEST_F(UserCard, QRCodeButtonOpensTheShownUsersCode) {
    showAndWait([&] { panel->setUserId(bob->userId); });
    panel->showCard();
    settle();
    panel->btnClickAction(QRCode);
    settle();
    EXPECT_FALSE(panel->isVisible()) << "the card closes for the code window";
    FMUserQRCodeWindow* shown = nullptr;
    // The card has no accessor for the window it opened, so the window is found by its type among
    // the visible top-level ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* q = qobject_cast<FMUserQRCodeWindow*>(w); q && q->isVisible()) shown = q;
    ASSERT_TRUE(shown);
    // The code must belong to the user on the card, not to the signed-in account.
    EXPECT_EQ(shown->user().userId, bob->userId);
    EXPECT_EQ(shown->qrCodeType(), quint64(FMUserQRCodeWindow::UserCode));
    EXPECT_TRUE(shown->qrCodeURL().contains("?action=user&chatId=")) << shown->qrCodeURL().toStdString();
    // A top-level window outlives the card, so it is closed here before later tests look for
    // visible windows.
    shown->close();
}

TEST_F(UserCard, AnotherWindowTakingTheFocusCommitsTheRemarkOnceAndClosesTheCard) {
    showAndWait([&] { panel->setUserId(bob->userId); });
    panel->showCard();
    // A window that was never active cannot lose the focus, so the test first makes sure of that.
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }, 5000));
    panel->mainView()->firstLabel->setFocus();
    // Set without pressing Return, so that the loss of focus is the only thing left to commit it.
    panel->mainView()->firstLabel->setStringValue("Bo");

    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    // Also tells Qt directly, because a window system may ignore or delay activateWindow.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 5000)) << "closed on blur";
    // The card closes without waiting for the answer; the model outlives the closing and finishes
    // the request.
    ASSERT_TRUE(waitUntil([&] { return !panel->model()->isSavingRemark(); }, 10000));
    EXPECT_EQ(count("friends/remark"), 1);
    EXPECT_EQ(panel->model()->savedRemark(), "Bo");

    // Shown again, it closes on blur again.
    panel->showCard();
    ASSERT_TRUE(waitUntil([&] { return panel->isActiveWindow(); }, 5000));
    // The second blur finds the remark unchanged, so the card closes without another request and
    // the count stays at one.
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 5000));
    EXPECT_EQ(count("friends/remark"), 1) << "nothing changed since";
}
