// A friend who deleted the signed-in person: the service ends the friendship
// on both sides and the friend's client sends 505. What Ann has open of Bob
// then shows him as he now is to her: the card offers to add him, the
// friend page goes with his contact row, find-friends offers "Add" under his
// own name, and a save from the editor still open says why it did not go.
#include "ContactsFlowFixture.h"

#include "presentation/FMUserSearch.h"
#include "support/InterfaceLanguage.h"
#include "ui/contacts/FMContactsRowKinds.h"

#include <QMessageBox>

using namespace contactsflow;
using namespace FMUserCardRules;

namespace {

QString L(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

// The shown alerts' texts.
QStringList alertTexts() {
    QStringList out;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out << box->text();
    return out;
}

class FriendLeft : public ContactsFlow {
protected:
    void SetUp() override {
        ContactsFlow::SetUp();
        friends->setRelation(me, bob, 2).remarkName = "Bobby";
    }

    // Bob deletes Ann on his side: the service ends the friendship, his
    // client tells hers.
    void bobDeletesAnn() {
        friends->endFriendship(bob, me);
        postToMe(bob, "Bob", 505, "left-505", QString());
    }

    static QList<int> shownButtons(FMUserInfoPanel* card) {
        QList<int> out;
        for (FMButton* b : card->mainView()->buttons)
            if (b->isVisibleTo(card)) out << int(b->customTag);
        return out;
    }
};

} // namespace

// The card open over the chat turns into a stranger's: no remark, "add
// friend" instead of "send message"; the chat goes with his row; find-friends
// lists Bob under his own name with "Add", and its click asks him again.
TEST_F(FriendLeft, TheCardAndFindFriendsOfferToAddHimAgain) {
    JXChatViewController* chat = bobsChatWithHisMessage("left-1");
    ASSERT_TRUE(chat);
    FMUserInfoPanel* card = clickBobsAvatar(chat, "left-1");
    chat = nullptr; // it may go with his row
    ASSERT_TRUE(card);
    ASSERT_TRUE(waitUntil([&] { return card->mainView()->firstLabel->text() == "Bobby"; }, 10000));
    ASSERT_EQ(shownButtons(card), (QList<int>{Chat, ShareCard, QRCode})) << "a friend's card to begin with";

    bobDeletesAnn();
    EXPECT_TRUE(waitUntil([&] { return shownButtons(card) == QList<int>{AddFriend, ShareCard, QRCode}; }, 10000))
        << "the open card offers to add him";
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->mainView()->tipsLabels[0]->text(), L("地 区")) << "no remark row";
    EXPECT_NE(card->mainView()->firstLabel->text(), "Bobby");
    EXPECT_TRUE(card->mainView()->firstLabel->isReadOnly());
    EXPECT_TRUE(waitUntil([&] {
        auto* shown = detailRoot<JXChatViewController>();
        return !shown || (shown->emptyView() && shown->emptyView()->isVisible());
    })) << "the chat with him is gone with his row: nothing is sent to him from it";

    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !card->isVisible(); }));
    FMSearchUserViewController* search = openFindFriends();
    ASSERT_TRUE(search);
    FMUserSearchReactor* found = search->reactor();
    ASSERT_TRUE(waitUntil([&] { return !found->isSearching() && found->rowOfKey(bob) >= 0; }, 10000));
    const FMUserSearchRowValue row = found->valueAt(found->rowOfKey(bob));
    EXPECT_EQ(row.action, FMUserSearchRowValue::Action::Add);
    EXPECT_EQ(row.name, "Bob") << "his own name: the remark went with the friendship";

    // "Add" asks him again.
    FMListView* list = search->listView();
    const QModelIndex index = list->model()->index(found->rowOfKey(bob), 0);
    list->scrollTo(index);
    QCoreApplication::processEvents();
    const qsizetype asked = api.requestsFor("friends/attention/add").size();
    click(list->viewport(), FMContactsRowKinds::searchButtonRect(list->visualRect(index)).center());
    ASSERT_TRUE(waitUntil([&] { return api.requestsFor("friends/attention/add").size() == asked + 1; }, 10000));
    EXPECT_EQ(api.lastRequest("friends/attention/add")->param("toUserId"), bob);
}

// Ann is typing Bob's remark in the editor when he deletes her: his page
// goes with his contact row, the editor stays with what she typed, and
// confirming it tells her why the service did not take it.
TEST_F(FriendLeft, TheEditorStillOpenSaysWhyItsSaveDidNotGo) {
    quibtest::InterfaceLanguage english{QStringLiteral("en")};
    FMFriendInfoViewController* page = openFriendPage();
    ASSERT_TRUE(page);
    FMFriendInfoEditWindow* editor = openEditor(page);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(idle());
    FMTextField* remark = editor->mainView()->remarkField;
    click(remark);
    QTest::keyClick(remark, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(remark, "Robert");

    bobDeletesAnn();
    EXPECT_TRUE(waitUntil([&] { return detailRoot<FMFriendInfoViewController>() == nullptr; }, 10000))
        << "his page went with his contact row";
    ASSERT_TRUE(editor->isVisible()) << "the editor stays with what was typed";

    click(editor->mainView()->confirmButton);
    EXPECT_TRUE(waitUntil([&] { return alertTexts().contains("This person is not your friend"); }, 10000))
        << "shown: " << alertTexts().join(" | ").toStdString();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(remark->text(), "Robert");
    EXPECT_EQ(friends->relation(me, bob), nullptr) << "nothing made him a friend again";
    EXPECT_FALSE(FDBModel::FDB_read<FMUserModel>(bob)) << "nor here";
}
