// The chat toolbar, the settings button, the rows' context-menu actions with
// the quote and multi-select bars, delete and withdraw against the server's
// rights, and contact cards.
#include "ActionsFixture.h"

#include "contacts/JXFriendObject.h"
#include "foundation/FMFileManager.h"
#include "presentation/FMChatRows.h"
#include "storage/JXMessageType.h"
#include "support/CountedReports.h"
#include "support/InterfaceLanguage.h"
#include "support/TestAccount.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationBar.h"
#include "presentation/FMUserCard.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/media/JJIKImageQLWC.h"
#include "presentation/FMEmojiManager.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMRichText.h"
#include "presentation/FMForwarding.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QTest>

using namespace actionstest;

namespace {

// Records what a model announces to its views. The removes field counts signals, not rows: one
// signal that takes out three rows adds 1. The handlers hold this object's address and stay
// connected for as long as the model lives, so an instance must not be copied or moved.
struct RowEvents {
    int removes = 0;
    QList<int> changed;
    explicit RowEvents(QAbstractItemModel* m) {
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m, [this] { ++removes; });
        // A change signal may span several rows, but just the first row of the span is noted.
        QObject::connect(m, &QAbstractItemModel::dataChanged, m,
                         [this](const QModelIndex& a, const QModelIndex&) { changed << a.row(); });
    }
};

// Reads the ids through the model's public role, from the top row to the bottom, so a test sees
// what a view would be given.
QStringList rowIds(const FMChatHistoryModel* h) {
    QStringList out;
    for (int r = 0; r < h->rowCount(); ++r) out << h->data(h->index(r), FMChatHistoryModel::MessageIdRole).toString();
    return out;
}

} // namespace

class ChatActions : public ActionsFixture {};

// Checks which buttons a style value brings out, in which order and at which place. The expected
// lists are read from left to right: style 2 | 64 gives the face button and then the video button
// with no gap for the ones left out, and 128 gives an empty toolbar.
TEST(ChatButtonView, PlacesTheButtonsItsStyleAsksFor) {
    const struct {
        unsigned style;
        QStringList placed;
    } cases[] = {
        {FMChatButtonView::kChatStyle, {"face", "file", "voice", "card"}},
        {1, {"face", "file", "voice", "card", "audio", "video"}},
        {2 | 64, {"face", "video"}},
        {8, {"voice"}},
        {128, {}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<FMChatButtonView> view(FMChatButtonView::initWithStyle(c.style));
        view->resize(400, FMChatButtonView::kHeight);
        // The map is ordered by pointer and so says nothing about layout. The order under test
        // comes from placedButtons() below, and a button missing from the map would show up as an
        // empty name and fail the comparison.
        const QMap<FMButton*, QString> names{{view->faceButton(), "face"},   {view->fileButton(), "file"},
                                             {view->voiceButton(), "voice"}, {view->cardButton(), "card"},
                                             {view->audioButton(), "audio"}, {view->videoButton(), "video"}};
        QStringList placed;
        // Buttons are 30 pixels wide with a gap of 10, so the left edges run 15, 55, 95, 135
        // whatever buttons are placed.
        int left = 15;
        for (FMButton* b : view->placedButtons()) {
            placed << names.value(b);
            EXPECT_EQ(b->geometry(), QRect(left, (FMChatButtonView::kHeight - 30) / 2, 30, 30)) << names.value(b);
            left += 40;
        }
        EXPECT_EQ(placed, c.placed) << c.style;
        // Every button exists, placed or not, so its command can be bound.
        for (FMButton* b : names.keys()) EXPECT_EQ(b->isHidden(), !c.placed.contains(names.value(b)));
    }
}

// Covers the toolbar as the chat window sets it up, then sends through its file button. The upload
// itself is made by the input view, which is why the test listens there for the stored message.
TEST_F(ChatActions, TheChatShowsFourToolsAndTheFileToolKeepsThe200MiBLimit) {
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    ASSERT_TRUE(actions);
    FMChatButtonView* tools = actions->buttonView();
    ASSERT_EQ(tools->placedButtons().size(), 4);
    // The same spacing as in the style test: 15 plus 40 for each button to the left.
    EXPECT_EQ(tools->placedButtons()[0]->x(), 15);
    EXPECT_EQ(tools->placedButtons()[1]->x(), 55);
    EXPECT_EQ(tools->placedButtons()[2]->x(), 95);
    EXPECT_EQ(tools->placedButtons()[3]->x(), 135);
    EXPECT_TRUE(tools->isVisible());
    auto* input = chat->inputArea()->findChild<FMChatInputView*>();
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->emojiButton()->isHidden()) << "the toolbar carries the input's tools";
    EXPECT_TRUE(input->fileButton()->isHidden());

    // The file tool: exactly 200 MiB is sent, one byte more is refused.
    QTemporaryDir dir;
    // 200 MiB is 200 * 1024 * 1024 = 209715200 bytes. One file has exactly that size and the other
    // is one byte longer, so a limit written with the wrong comparison fails on one of the two.
    QFile big(dir.filePath("big.bin")), edge(dir.filePath("edge.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(209715201));
    ASSERT_TRUE(edge.open(QIODevice::WriteOnly) && edge.resize(209715200));
    big.close();
    edge.close();
    QList<std::shared_ptr<JXMessageObject>> stored;
    // The input is both sender and context object, so the connection ends with it. The list is
    // captured by reference and must stay in scope while messages can still be stored.
    QObject::connect(input, &FMChatInputView::messageStored, input, [&](const std::shared_ptr<JXMessageObject>& m) { stored << m; });
    // The path set here is what the file tool gets when it asks for a file, so no dialog has to be
    // answered.
    desktop.picked = big.fileName();
    tools->fileButton()->click();
    spin();
    EXPECT_TRUE(stored.isEmpty());
    desktop.picked = edge.fileName();
    tools->fileButton()->click();
    // The accepted file goes through the same button as the refused one. Its arrival shows that
    // the empty list above came from the size limit and not from a button that does nothing.
    ASSERT_TRUE(waitUntil([&] { return !stored.isEmpty(); }, 20000));
    EXPECT_EQ(stored.first()->typeValue(), 9);
}

// The same toolbar button leads to two different panels. An ordinary friend gets the settings
// panel, which a second press hides again; the two system ids get the user card and no settings
// panel at all.
TEST_F(ChatActions, SettingsButtonTogglesThePanelAndShowsTheCardForSystemConversations) {
    // Every user shown here is known to the server, so each panel's lookup
    // answers and no refusal can pop up after the test has looked for alerts.
    logins->setProfile(peer, QJsonObject{{"userId", peer}, {"nickname", "bob"}});
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    EXPECT_TRUE(chat->navigationItem()->hasRight());
    // The signal is emitted directly in place of a click, so the test depends on the handler and
    // not on where the button is drawn.
    Q_EMIT chat->navigationItem()->rightTriggered();
    spin();
    FMChatSettingViewController* panel = FMChatSettingViewController::panelOf(chat->baseView());
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isOpen());
    EXPECT_EQ(panel->user()->userId, peer);
    clock->advance(0.6);
    Q_EMIT chat->navigationItem()->rightTriggered();
    spin();
    EXPECT_FALSE(panel->isOpen()) << "the second press hides it";
    // A friend's conversation must not open the card as well, so the two panels stay exclusive.
    EXPECT_FALSE(actions->infoPanel());

    // Both forms of system id are tried, a plain number and one with the LOCAL_ prefix, since each
    // has to be recognised.
    for (const QString id : {"1400", "LOCAL_10004"}) {
        logins->setProfile(id, QJsonObject{{"userId", id}, {"nickname", "system"}});
        // The previous conversation's window is taken down before the next one opens, and the
        // pointer is cleared so that nothing reaches the deleted object through it. The chat and
        // actions variables above must not be used from here on.
        delete nav;
        nav = nullptr;
        JXChatViewController* system = openWithInput(storeFriend(id, "system"));
        Q_EMIT system->navigationItem()->rightTriggered();
        clock->advance(0.6);
        spin();
        ASSERT_TRUE(system->windowActions()->infoPanel()) << id;
        EXPECT_EQ(system->windowActions()->infoPanel()->model()->user().userId, id);
        EXPECT_FALSE(FMChatSettingViewController::panelOf(system->baseView())) << "no settings panel for " << id;
        system->windowActions()->infoPanel()->close();
    }
}

// Choosing two friends makes two card messages in the open conversation. The recipient is the open
// chat's peer, while the friend being introduced travels in objectid and the name in content.
TEST_F(ChatActions, ACardGoesToTheConversationPerChosenFriendInOrder) {
    storeFriend("30000001", "carol");
    storeFriend("30000002", "dave");
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    // The choice is the reverse of the order in which the friends were stored, so the result tells
    // the order of choosing apart from the order of the store.
    picked = {"30000002", "30000001"};
    chat->windowActions()->buttonView()->cardButton()->click();
    // No wait is needed: the click asks the picker before it returns.
    ASSERT_EQ(pickRequests.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return sentByMe(8).size() == 2; }, 10000));
    const auto cards = sentByMe(8);
    EXPECT_EQ(QString::fromStdString(cards[0].objectid()), "30000002");
    EXPECT_EQ(QString::fromStdString(cards[0].content()), "dave");
    EXPECT_EQ(QString::fromStdString(cards[1].objectid()), "30000001");
    EXPECT_EQ(QString::fromStdString(cards[1].touserid()), peer);
    FMChatHistoryModel* history = chat->viewModel()->history();
    ASSERT_GE(history->rowCount(), 2);
    // Counted from the end, because the check concerns the bottom of the history and not how many
    // rows stand above it.
    EXPECT_EQ(history->messageAt(history->rowCount() - 2)->typeValue(), 8);
    EXPECT_EQ(history->messageAt(history->rowCount() - 1)->objectId, "30000001") << "shown at the bottom, in order";

    // Cancelling the picker sends nothing.
    pickerCancels = true;
    chat->windowActions()->buttonView()->cardButton()->click();
    spin();
    EXPECT_EQ(sentByMe(8).size(), 2);
}

// Compares three answers for the same message: what a copy yields, which favourites type a collect
// uses, and what the row's menu offers. They have to agree, since an offered action that does
// nothing would be as wrong as a missing one. A favourite of -1 means the type cannot be
// collected.
TEST(ChatActionRules, CopyAndCollectFollowTheMessageType) {
    const struct {
        int type;
        QString content, fileName;
        FMChatActions::CopyPayload::Kind kind;
        QString text;
        int favourite;
    } cases[] = {
        {1, "hello", "", FMChatActions::CopyPayload::Text, "hello", 5},
        {94, "re", "", FMChatActions::CopyPayload::Text, "re", -1},
        {2, "http://h/a.jpg", "http://h/b.jpg", FMChatActions::CopyPayload::Image, "http://h/a.jpg", 1},
        {2, "/local/a.jpg", "https://h/b.jpg", FMChatActions::CopyPayload::Image, "https://h/b.jpg", 1},
        {2, "/local/a.jpg", "/local/b.jpg", FMChatActions::CopyPayload::Image, "/local/a.jpg", 1},
        {9, "", "f.pdf", FMChatActions::CopyPayload::File, "", 3}, // in the folder below
        {401, "", "f.pdf", FMChatActions::CopyPayload::None, "", 3}, // its file here too
        {3, "", "", FMChatActions::CopyPayload::None, "", 4},
        {6, "", "", FMChatActions::CopyPayload::None, "", 2},
        {82, "", "", FMChatActions::CopyPayload::None, "", 7},
        {8, "carol", "", FMChatActions::CopyPayload::None, "", -1},
    };
    // A file is copied as the user's own file: one this device sent.
    quibtest::SignedIn signedIn("10001");
    QTemporaryDir folder;
    QFile own(folder.filePath("f.pdf"));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();
    // Taken by value because the file name is completed with the temporary folder, which the
    // constant table cannot know.
    for (auto c : cases) {
        // Types 9 and 401 point at the same existing file. That 401 still copies nothing is
        // therefore decided by its type and not by a missing file.
        if (c.type == 9 || c.type == 401) c.fileName = folder.filePath(c.fileName);
        JXMessageObject m;
        m.type = qint64(c.type);
        m.content = c.content;
        m.setFileName(c.fileName);
        m.setFromUserId("10001");
        const auto payload = FMChatActions::copyPayload(m);
        EXPECT_EQ(payload.kind, c.kind) << c.type;
        EXPECT_EQ(payload.text, c.text) << c.type;
        // The path is compared for file payloads alone; the other kinds are judged by kind and
        // text.
        if (c.kind == FMChatActions::CopyPayload::File) EXPECT_EQ(payload.filePath, c.fileName);
        EXPECT_EQ(FMChatActions::collectType(c.type), c.favourite) << c.type;
        // The menu offers what acts: a copy with something to copy, a collect the favourites take.
        const QList<int> menu = FMChatRows::menuActions(m);
        // The menu is derived from the same message, so its copy entry must appear exactly when
        // the payload is not None, and its collect entry exactly when the type maps to a
        // favourite.
        EXPECT_EQ(menu.contains(FMChatRows::Copy), c.kind != FMChatActions::CopyPayload::None) << c.type;
        EXPECT_EQ(menu.contains(FMChatRows::Collect), c.favourite >= 0) << c.type;
    }

    // The quoted sender's name is looked up in a room only for room-long ids.
    const struct {
        QString to, object, room;
    } rooms[] = {{"abcdefghijklm", "", "abcdefghijklm"}, {"10001", "roomroomroom1", "roomroomroom1"},
                 {"10001", "short", ""}};
    // The recipient is tried first: a 13-letter id is taken as the room. With the short "10001"
    // the object id is tried next, and "roomroomroom1" is taken. When both are short the result is
    // empty and no room is searched.
    for (const auto& r : rooms) {
        JXMessageObject m;
        m.setToUserId(r.to);
        m.objectId = r.object;
        EXPECT_EQ(FMQuoteLookupRoom(m), r.room) << r.to;
    }
}

// The codes passed to menuAction across these tests are 0 copy, 1 forward, 3 collect, 4 reply, 5
// multi-select, 6 delete and 7 withdraw. Codes without an action, such as 2, 8, 9 and -1, must
// leave the clipboard untouched and send no request.
TEST_F(ChatActions, CopyPutsTheTypesPayloadOnThePasteboardAndOtherCodesDoNothing) {
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    auto text = storeText("c1", 1699999000, "copy me");
    QTemporaryDir dir;
    // The user's own file, sent from here (a received name is never read as a path).
    auto file = storeText("c2", 1699999001, "", true, 9);
    file->setFileName(dir.filePath("doc.pdf"));
    QFile doc(dir.filePath("doc.pdf"));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    auto card = storeText("c3", 1699999002, "carol", false, 8);

    // A known text is put on the clipboard first, so that an action which clears it is noticed as
    // well as one which overwrites it.
    QApplication::clipboard()->setText("sentinel");
    actions->menuAction(0, card);
    clock->advance(0.01);
    spin();
    EXPECT_EQ(QApplication::clipboard()->text(), "sentinel") << "a card copies nothing";
    EXPECT_TRUE(notices(chat->baseView()).isEmpty());
    for (int code : {2, 8, 9, -1}) actions->menuAction(code, text);
    EXPECT_EQ(QApplication::clipboard()->text(), "sentinel");
    EXPECT_TRUE(api.requestsFor("user/emoji/add").isEmpty());
    EXPECT_TRUE(api.requestsFor("tigase/deleteMsg").isEmpty());

    actions->menuAction(0, text);
    EXPECT_EQ(QApplication::clipboard()->text(), "copy me");
    // Plain text must be the sole format, so that pasting elsewhere brings no styled or internal
    // variant along.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"}) << "one string";
    EXPECT_TRUE(waitNotice(chat->baseView(), FMKit::localized("复制成功")));

    actions->menuAction(0, file);
    // A file goes onto the clipboard as a file URL and not as its path in text, which lets a file
    // manager paste the file itself.
    const QList<QUrl> urls = QApplication::clipboard()->mimeData()->urls();
    EXPECT_EQ(urls, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("doc.pdf"))});
}

// Follows one refused and one accepted collect through to the request the service receives. The
// refusal is made on this side: the notice appears and no request leaves.
TEST_F(ChatActions, CollectMapsTheTypeAndRefusesWhatCannotBeCollected) {
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    auto text = storeText("k1", 1699999000, "keep me");
    auto reply = storeText("k2", 1699999001, "{}", false, 94);

    actions->menuAction(3, reply);
    spin();
    EXPECT_TRUE(api.requestsFor("user/emoji/add").isEmpty()) << "a quoted reply is refused";
    EXPECT_TRUE(waitNotice(chat->baseView(), FMKit::localized("选中消息中，文字/图片/语音/视频/文件 消息才能被收藏")));

    actions->menuAction(3, text);
    ASSERT_TRUE(waitUntil([&] { return actionsServer->collects().size() == 1; }, 10000));
    const QJsonObject item = actionsServer->collects().at(0).toObject();
    // The favourites have type numbers of their own: a text message is type 1 in the chat and 5
    // here.
    EXPECT_EQ(item.value("type").toInt(), 5);
    EXPECT_EQ(item.value("msgId").toString(), "k1");
    EXPECT_EQ(item.value("msg").toString(), "keep me");
    EXPECT_EQ(item.value("toUserId").toString(), peer);
    EXPECT_EQ(item.value("targetType").toInt(), 4);
    // In a one-to-one chat the roomJid field carries the friend's id, the same value as toUserId.
    EXPECT_EQ(item.value("roomJid").toString(), peer);
    ASSERT_TRUE(waitNotice(chat->baseView(), FMKit::localized("收藏成功")));

    // In multi-select mode the menu's collect does nothing.
    chat->viewModel()->setIsEdit(true);
    actions->menuAction(3, text);
    spin();
    // The single request is the accepted text from above, so neither the quoted reply nor the
    // attempt in multi-select mode has added one.
    EXPECT_EQ(api.requestsFor("user/emoji/add").size(), 1);
}

// A file is saved to the favourites by its name and its address: the path
// this desktop keeps it under (the file the user sent from here, the copy a
// received one was downloaded to) is never sent to the service.
TEST_F(ChatActions, CollectingAFileSendsItsNameAndAddressButNoPathOfThisDesktop) {
    // The two cases differ in where the path comes from: one lies in the folder the user picked
    // from, the other in the application's own cache. This test writes neither file, since the
    // saved item is built from the message's name and address.
    QTemporaryDir dir;
    const QString ownPath = dir.filePath("holiday plan.pdf");
    const QString cachedPath = QDir(FMFileManager::sharedManager()->fileCachePath()).filePath("msg_f2_report.pdf");
    struct Case {
        const char* what;
        QString id;
        bool mine;
        QString path;
        QString name;
    };
    const QList<Case> cases = {
        {"a file sent from here", "f1", true, ownPath, "holiday plan.pdf"},
        {"a received file downloaded here", "f2", false, cachedPath, "msg_f2_report.pdf"},
    };
    // Raised by one after each message, so the two get different times and keep the order of the
    // list: 1699999000 for f1 and 1699999001 for f2.
    double sentAt = 1699999000.0;
    for (const Case& c : cases) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = c.id;
        m->setFromUserId(c.mine ? me : peer);
        m->setToUserId(c.mine ? peer : me);
        m->type = qint64(9);
        m->content = "https://files.test/" + c.id + ".pdf";
        m->setFileName(c.path);
        m->timeSend = sentAt++;
        m->isSend = qint64(1);
        // The messages are stored before the chat opens, so they are there when the history loads
        // and have rows to click.
        ASSERT_TRUE(m->insert());
    }
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatHistoryModel* history = chat->viewModel()->history();
    // The server's list keeps growing over both cases, so n is the expected total and n - 1 the
    // index of the newest item.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's own menu, as a right click opens it.
        const QRect row = chat->tableView()->visualRect(history->index(quibtest::rowOfId(*history, c.id)));
        QMenu* menu = nullptr;
        // A row is wider than its bubble, and a point outside what the menu belongs to gives no
        // menu. The row's middle line is therefore walked in steps of 20 pixels until a point
        // answers, which works for bubbles on either side.
        for (int x = row.left() + 20; x < row.right() && !menu; x += 20) menu = chat->menuAt(QPoint(x, row.center().y()));
        ASSERT_TRUE(menu);
        QAction* collect = nullptr;
        // Found by its title and not by position, because the entries offered depend on the
        // message.
        for (QAction* a : menu->actions())
            if (a->text() == FMChatRows::menuTitle(FMChatRows::Collect)) collect = a;
        ASSERT_TRUE(collect);
        collect->trigger();
        ++n;
        ASSERT_TRUE(waitUntil([&] { return actionsServer->collects().size() == n; }, 10000)) << "saved";
        const QJsonObject item = actionsServer->collects().at(n - 1).toObject();
        EXPECT_EQ(item.value("type").toInt(), 3);
        EXPECT_EQ(item.value("fileName").toString(), c.name);
        EXPECT_EQ(item.value("msg").toString(), "https://files.test/" + c.id + ".pdf");
        EXPECT_EQ(item.value("url").toString(), "https://files.test/" + c.id + ".pdf");
        // The whole parameter is searched and not just the fields read above, so a path that
        // slipped into some other field is caught too.
        const QString sent = api.lastRequest("user/emoji/add")->param("emoji");
        EXPECT_FALSE(sent.contains(dir.path()) || sent.contains(FMFileManager::sharedManager()->fileCachePath()))
            << sent.toStdString();
        ASSERT_TRUE(waitNotice(chat->baseView(), FMKit::localized("收藏成功")));
    }
}

// Walks the multi-select bar through its outcomes: nothing chosen, a choice that is refused, a
// choice that is saved, and cancelling. Only a successful collect or the cancel button ends the
// mode here; the other outcomes keep it.
TEST_F(ChatActions, TheMultiSelectBarCollectsTheChosenRowsInRowOrder) {
    auto a = storeText("m1", 1699999000, "first");
    auto b = storeText("m2", 1699999001, "card", false, 8);
    auto c = storeText("m3", 1699999002, "third");
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    FMChatViewModel* vm = chat->viewModel();
    FMMutableSelectConfirmView* bar = actions->mutableSelectConfirmView();
    EXPECT_FALSE(bar->isVisible());
    // Entering the mode from a row's menu does not choose that row. The collect pressed right
    // afterwards finds an empty selection.
    actions->menuAction(5, a);
    EXPECT_TRUE(vm->isEdit());
    EXPECT_TRUE(bar->isVisible());
    // The bar covers the input area completely, so nothing can be typed while rows are being
    // chosen.
    EXPECT_EQ(bar->geometry(), chat->inputArea()->rect());

    // Nothing chosen: nothing is sent.
    bar->collectButton()->click();
    spin();
    EXPECT_TRUE(api.requestsFor("user/emoji/add").isEmpty());

    // A card among the chosen rows: refused, the selection emptied, the mode kept.
    const FMChatHistoryModel* h = vm->history();
    // The refusal is for the choice as a whole. The text m1 could be collected by itself, yet it
    // is not sent while the card m2 is chosen with it.
    vm->toggleSelected(quibtest::rowOfId(*h, "m2"));
    vm->toggleSelected(quibtest::rowOfId(*h, "m1"));
    bar->collectButton()->click();
    spin();
    EXPECT_TRUE(api.requestsFor("user/emoji/add").isEmpty());
    EXPECT_TRUE(vm->selectedRows().isEmpty());
    EXPECT_TRUE(vm->isEdit());

    // The rows are chosen from the bottom up, m3 before m1. The server must still get m1 first,
    // which shows that the order follows the rows and not the clicks.
    vm->toggleSelected(quibtest::rowOfId(*h, "m3"));
    vm->toggleSelected(quibtest::rowOfId(*h, "m1"));
    bar->collectButton()->click();
    // The mode ends once the save has succeeded, so the server's list can be checked right after
    // this wait without another one.
    ASSERT_TRUE(waitUntil([&] { return !vm->isEdit(); }, 10000)) << "a collect that succeeds ends the mode";
    ASSERT_EQ(actionsServer->collects().size(), 2);
    EXPECT_EQ(actionsServer->collects().at(0).toObject().value("msgId").toString(), "m1");
    EXPECT_EQ(actionsServer->collects().at(1).toObject().value("msgId").toString(), "m3");
    EXPECT_FALSE(bar->isVisible());

    actions->menuAction(5, a);
    bar->cancelButton()->click();
    EXPECT_FALSE(vm->isEdit());
    EXPECT_FALSE(bar->isVisible());
}

// Distinguishes the bar's own message from what the input will quote. Closing the bar leaves its
// message in place, but quotedMessage() becomes null, so code that sends has to ask the input and
// not the bar.
TEST_F(ChatActions, ReplyOpensTheQuoteBarForTheInputAndItsCloseButtonClosesIt) {
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    auto msg = storeText("q1", 1699999000, "what time?");
    FMChatQuoteView* quote = actions->quoteInputView();
    EXPECT_FALSE(quote->isQuote());
    actions->menuAction(4, msg);
    EXPECT_TRUE(quote->isQuote());
    // The bar takes 30 pixels while it quotes and folds to 0 when closed.
    EXPECT_EQ(quote->height(), 30);
    EXPECT_EQ(quote->msg()->messageId, "q1");
    // The pointers are compared, not the contents: the id is the same, but later changes to the
    // history's object must not alter the quote.
    EXPECT_NE(quote->msg(), msg) << "the bar holds a copy";
    EXPECT_EQ(quote->titleLabel()->text(), FMQuoteTitle(*msg));
    EXPECT_TRUE(quote->titleLabel()->text().startsWith(FMKit::localized("回复") + " "));
    EXPECT_TRUE(quote->titleLabel()->text().contains("what time?"));
    auto* input = chat->inputArea()->findChild<FMChatInputView*>();
    ASSERT_TRUE(input->quotedMessage());
    EXPECT_EQ(input->quotedMessage()->messageId, "q1");

    quote->cancelButton()->click();
    EXPECT_FALSE(quote->isQuote());
    EXPECT_EQ(quote->height(), 0);
    EXPECT_EQ(quote->msg()->messageId, "q1") << "the bar keeps its message";
    EXPECT_FALSE(input->quotedMessage()) << "a closed bar quotes nothing";
}

// "回复" chosen from a row's menu by a right click: the quote bar draws the
// quoted text's emoji as its picture, and its text keeps the token.
TEST_F(ChatActions, TheQuoteBarDrawsTheQuotedEmojiAsAPicture) {
    QString token;
    // Takes the first token that really renders to an image. A token without a picture would be
    // drawn as letters and the colour count at the end would mean nothing.
    for (const auto& row : FMEmojiManager::shared().faceStrArr())
        if (token.isEmpty() && FMRichText::hasImages(FMEmojiManager::shared().getFaceStringWithString(FMEmojiManager::tokenOf(row))))
            token = FMEmojiManager::tokenOf(row);
    ASSERT_FALSE(token.isEmpty()) << "the constants give emoji with pictures";
    const auto bob = storeFriend(peer, "bob");
    storeText("qe", 1699999000, "so funny " + token);
    JXChatViewController* chat = openWithInput(bob);
    FMChatHistoryModel* h = chat->viewModel()->history();
    const QModelIndex index = h->index(quibtest::rowOfId(*h, "qe"));
    ASSERT_TRUE(index.isValid());
    // The row's delegate knows the kind of cell that draws it, and that kind can compute the same
    // layout the painting uses. This gives the bubble's exact rectangle, so the click lands on it
    // without guessed offsets.
    auto* kind = dynamic_cast<JXBaseChatCell*>(chat->tableView()->rowDelegate()->kindAt(index));
    ASSERT_TRUE(kind);
    const QRect bubble = kind->layout(JXBaseChatCell::valueOf(index),
                                      kind->contentRectOf(chat->tableView()->visualRect(index), index)).bubble;
    // The press alone is sent, since that is what opens the menu here. The menu is a window of its
    // own and is therefore searched for among the top-level widgets.
    QTest::mousePress(chat->tableView()->viewport(), Qt::RightButton, {}, bubble.center());
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) menu = m;
    ASSERT_TRUE(menu);
    QAction* reply = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == FMChatRows::menuTitle(FMChatRows::Reply)) reply = a;
    ASSERT_TRUE(reply);
    reply->trigger();
    // Triggering an action from code does not close the popup the way a click would, so it is
    // closed by hand before the bar is looked at.
    menu->close();
    FMChatQuoteView* quote = chat->windowActions()->quoteInputView();
    ASSERT_TRUE(quote->isQuote());
    ASSERT_TRUE(quote->titleLabel()->isVisible());
    EXPECT_TRUE(quote->titleLabel()->text().endsWith("so funny " + token));
    // The picture's colours, where the token's letters would be black.
    const QImage shot = quote->titleLabel()->grab().toImage();
    // Both limits are on a scale of 0 to 255. Black letters have saturation 0 and value 0, and
    // grey edges have saturation 0, so neither is counted; a coloured picture supplies pixels that
    // pass both tests.
    int colourful = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            colourful += c.hsvSaturation() > 120 && c.value() > 120;
        }
    EXPECT_GT(colourful, 20);
}

// Checks the order of events: the request goes out first and the row leaves after the server's
// consent. The message is made with loggedText so that the server knows it as well, unlike those
// made with storeText.
TEST_F(ChatActions, DeleteRemovesTheRowOnlyAfterTheServerAccepts) {
    auto mine = loggedText(me, peer, "oops");
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatHistoryModel* history = chat->viewModel()->history();
    ASSERT_TRUE(rowIds(history).contains(mine->messageId));
    // Attached after the chat has loaded, so that it counts what the delete causes and not what
    // opening the chat does.
    RowEvents events(history);

    // The queued refusal answers one request. The second attempt below gets the server's ordinary
    // answer.
    api.queueReply("tigase/deleteMsg", quibtest::CannedReply::error(1040305, "not now"));
    chat->windowActions()->menuAction(6, mine);
    EXPECT_TRUE(rowIds(history).contains(mine->messageId)) << "nothing before the server answers";
    QStringList alerts;
    // closeAlerts() closes the alerts it returns, so its results are added up while waiting;
    // otherwise a text seen in one poll would be lost for the comparison below.
    ASSERT_TRUE(waitUntil([&] { return !(alerts += closeAlerts()).isEmpty(); }, 10000));
    EXPECT_EQ(alerts, QStringList{"not now"}) << "the server's refusal is shown";
    EXPECT_TRUE(rowIds(history).contains(mine->messageId)) << "a refused delete keeps the row";

    chat->windowActions()->menuAction(6, mine);
    ASSERT_TRUE(waitUntil([&] { return !rowIds(history).contains(mine->messageId); }, 10000));
    // Gives a second announcement of the same removal time to arrive before the signals are
    // counted.
    spin();
    EXPECT_EQ(events.removes, 1) << "announced twice, removed once";
    const auto request = api.requestsFor("tigase/deleteMsg").last();
    EXPECT_EQ(request.param("messageId"), mine->messageId);
    EXPECT_EQ(request.param("roomJid"), peer);
    EXPECT_EQ(request.param("type"), "1");
    EXPECT_EQ(request.param("delete"), "1");
}

// The greeting a friend's acceptance leaves is this client's own line: in the
// Chinese interface its "删除" takes it from the screen and the store without
// a question to the server, and an own such line offers no "撤回". A message
// the server does not know is refused its withdrawal in the person's
// language; its delete, which the server answers with having none of it,
// is done here.
TEST_F(ChatActions, ALineMadeHereIsDeletedHereAndARefusalIsToldInChinese) {
    quibtest::InterfaceLanguage chinese("zh");
    // Put in the local store alone and marked as this account's own. It can therefore offer the
    // withdrawal, which the server then refuses.
    const auto unknown = storeText("unknown-to-server", 1699999000.0, "a stray line", true);
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatHistoryModel* history = chat->viewModel()->history();
    // Bob accepts this account's request; then a line of this account's own.
    JXMessageObject accepted;
    accepted.setMsgId();
    accepted.type = qint64(501);
    accepted.setFromUserId(peer);
    accepted.setToUserId(me);
    accepted.timeSend = 1700000000.0;
    JXFriendObject event;
    event.loadFromMessageObj(accepted);
    event.doWriteDb();
    JXFriendObject own;
    own.userId = peer;
    own.type = 501;
    own.setIsMySend(1);
    own.doMsgForNewUser();
    // Finds a line by its text in the present language, so the language has to be set before the
    // lines are written. An empty key means the line is not there yet, which lets the wait below
    // ask again.
    const auto lineOf = [&](const QString& key) {
        for (int r = 0; r < history->rowCount(); ++r)
            if (history->messageAt(r)->content == FMKit::localized(key)) return history->messageAt(r)->key();
        return FMMessageKey();
    };
    FMMessageKey greeting, mine;
    ASSERT_TRUE(waitUntil([&] {
        greeting = lineOf("JXFriendObject_StartChat");
        mine = lineOf("JXFriendObject_ChatNow");
        return !greeting.isEmpty() && !mine.isEmpty();
    }, 10000));
    EXPECT_FALSE(menuTitles(chat, mine).contains("撤回")) << "nothing to recall at the server";
    EXPECT_TRUE(menuTitles(chat, mine).contains("删除"));

    ASSERT_TRUE(chooseFromMenu(chat, greeting, "删除"));
    ASSERT_TRUE(waitUntil([&] { return history->rowOf(greeting) < 0; }, 10000)) << closeAlerts().join(",").toStdString();
    EXPECT_FALSE(FDBServer::fetchMsgFromUserId(greeting)) << "gone from the store";
    ASSERT_TRUE(chooseFromMenu(chat, mine, "删除"));
    ASSERT_TRUE(waitUntil([&] { return history->rowOf(mine) < 0; }, 10000));
    // Checked after both deletes, so it holds for the greeting as well as for this account's own
    // line.
    EXPECT_TRUE(api.requestsFor("tigase/deleteMsg").isEmpty()) << "nothing asked of the server";
    EXPECT_TRUE(closeAlerts().isEmpty());

    // A message the server never heard of: its refusal in Chinese, the row kept.
    ASSERT_GE(history->rowOf(unknown->key()), 0);
    ASSERT_TRUE(chooseFromMenu(chat, unknown->key(), "撤回"));
    QStringList alerts;
    ASSERT_TRUE(waitUntil([&] { return !(alerts += closeAlerts()).isEmpty(); }, 10000));
    EXPECT_EQ(alerts, QStringList{"消息不存在"});
    EXPECT_GE(history->rowOf(unknown->key()), 0);
    // Deleted, it goes: the server holds none of it.
    ASSERT_TRUE(chooseFromMenu(chat, unknown->key(), "删除"));
    EXPECT_TRUE(waitUntil([&] { return history->rowOf(unknown->key()) < 0; }, 10000));
    EXPECT_FALSE(FDBServer::fetchMsgFromUserId(unknown->key())) << "gone from the store";
    EXPECT_TRUE(closeAlerts().isEmpty());
}

// A friend's quoted reply offers what works on it, and each works: no "收藏"
// (a reply is not collected); "复制" copies its words, "回复" opens the quote
// bar, "多选" the multi-select mode, "删除" deletes it once the server accepts.
TEST_F(ChatActions, AReplysMenuOffersOnlyWhatWorksOnIt) {
    auto reply = loggedText(peer, me, "quoted words", 94);
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatHistoryModel* history = chat->viewModel()->history();
    ASSERT_GE(history->rowOf(reply->key()), 0);
    const auto L = [](const char* key) { return FMKit::localized(key); };
    // The whole list is compared, order included. It therefore also shows that withdraw is
    // missing, the reply being the friend's message.
    EXPECT_EQ(menuTitles(chat, reply->key()), (QStringList{L("复制"), L("转发"), L("回复"), L("多选"), L("删除")}));

    // Emptied first, so that a text left by an earlier copy cannot pass for this one.
    QApplication::clipboard()->clear();
    ASSERT_TRUE(chooseFromMenu(chat, reply->key(), L("复制")));
    EXPECT_EQ(QApplication::clipboard()->text(), "quoted words");
    ASSERT_TRUE(chooseFromMenu(chat, reply->key(), L("回复")));
    EXPECT_TRUE(chat->windowActions()->quoteInputView()->isQuote());
    ASSERT_TRUE(chooseFromMenu(chat, reply->key(), L("多选")));
    EXPECT_TRUE(chat->viewModel()->isEdit());
    // Multi-select is ended before the next menu is used, so the delete is tried in the ordinary
    // mode.
    chat->viewModel()->setIsEdit(false);
    spin();
    ASSERT_TRUE(chooseFromMenu(chat, reply->key(), L("删除")));
    ASSERT_TRUE(waitUntil([&] { return history->rowOf(reply->key()) < 0; }, 10000)) << closeAlerts().join(",").toStdString();
    EXPECT_TRUE(actionsServer->collects().isEmpty());
}

// Whether a withdrawal is allowed is decided by the server: the request goes out for the friend's
// message too and comes back refused. The message of type 202 that tells the other side is sent
// only after consent, with the withdrawn message's id as its content.
TEST_F(ChatActions, WithdrawIsTheSendersOnlyAndTurnsTheRowIntoANoticeWithA202) {
    auto theirs = loggedText(peer, me, "their words");
    auto mine = loggedText(me, peer, "my words");
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatHistoryModel* history = chat->viewModel()->history();
    FMChatWindowActions* actions = chat->windowActions();

    // The server refuses to withdraw someone else's message.
    actions->menuAction(7, theirs);
    QStringList alerts;
    ASSERT_TRUE(waitUntil([&] { return !(alerts += closeAlerts()).isEmpty(); }, 10000));
    EXPECT_EQ(alerts, QStringList{"only the sender withdraws"});
    EXPECT_EQ(quibtest::fetchedMessage(peer, theirs->messageId)->typeValue(), 1) << "unchanged";
    EXPECT_TRUE(sentByMe(202).isEmpty());

    actions->menuAction(7, mine);
    ASSERT_TRUE(waitUntil([&] { return sentByMe(202).size() == 1; }, 10000));
    EXPECT_EQ(QString::fromStdString(sentByMe(202).first().content()), mine->messageId);
    // Delete and withdraw share one request and differ in this parameter: 1 for a delete, 2 for a
    // withdrawal.
    EXPECT_EQ(api.requestsFor("tigase/deleteMsg").last().param("delete"), "2");
    auto stored = quibtest::fetchedMessage(peer, mine->messageId);
    // The stored message keeps its id and changes its type to 10, so the same row is found again
    // and shows the notice in place of the words.
    EXPECT_EQ(stored->typeValue(), 10);
    const int row = quibtest::rowOfId(*history, mine->messageId);
    ASSERT_GE(row, 0) << "the row stays, as a notice line";
    EXPECT_EQ(history->messageAt(row)->typeValue(), 10);
}

TEST_F(ChatActions, InAGroupTheOwnerAndAdministratorsWithdrawOthersMessages) {
    auto& room = rooms->addRoom("team", "40000001", {me, peer});
    // Membership is entered a second time at the message server, which keeps its own list beside
    // the one of the room service.
    for (const QString& m : {me, peer, QStringLiteral("40000001")}) im.addRoomMember(room.jid, m);
    JXChatViewController* chat = nullptr;
    auto group = storeRoom(room.jid, room.id, "team", {me, peer, "40000001"});
    chat = openWithInput(group);
    // The record takes milliseconds, while the stored message takes seconds. The number is widened
    // to 64 bits before the multiplication, because 1699999900 * 1000 does not fit in 32 bits.
    auto rec = record(peer, room.jid, 1, "group words", qint64(1699999900) * 1000, 2);
    im.postGroupMessage(rec);
    // Stored under the id of the server's record, so that the request names a message the server
    // can find.
    auto theirs = storeText(idOf(rec), 1699999900.0, "group words", false, 1, room.jid);
    FMChatWindowActions* actions = chat->windowActions();

    actions->menuAction(7, theirs);
    QStringList alerts;
    ASSERT_TRUE(waitUntil([&] { return !(alerts += closeAlerts()).isEmpty(); }, 10000));
    EXPECT_EQ(alerts, QStringList{"only the sender or an administrator withdraws"});
    EXPECT_TRUE(sentByMe(202).isEmpty()) << "a plain member may not";
    // A group message is announced with type 2, where a one-to-one message has type 1.
    EXPECT_EQ(api.requestsFor("tigase/deleteMsg").last().param("type"), "2");

    // Only the role at the server is changed, and nothing in the local store. The same action on
    // the same message now succeeds, so the outcome rests on the server's view of the role.
    room.member(me)->role = 2;
    actions->menuAction(7, theirs);
    ASSERT_TRUE(waitUntil([&] { return sentByMe(202).size() == 1; }, 10000)) << "an administrator may";
}

// The chat as a user sees its tools: the toolbar with a reply being
// written (quote bar open), a row's context menu, and multi-select mode.
// With QUIB_SCREENSHOT_DIR set the pictures are saved there
// (scripts/screenshots.sh runs this under a virtual display).
TEST_F(ChatActions, TheToolsAsAUserSeesThem) {
    storeText("s1", 1699999000, "Shall we meet at the station?");
    auto own = storeText("s2", 1699999010, "Yes, at ten. I'll bring the map.", true);
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    FMChatHistoryModel* history = chat->viewModel()->history();
    actions->menuAction(4, history->messageAt(quibtest::rowOfId(*history, "s1")));
    spin();
    EXPECT_TRUE(actions->quoteInputView()->isVisible());
    EXPECT_GT(actions->quoteInputView()->width(), 200);
    EXPECT_TRUE(actions->buttonView()->isVisible());

    // The own row's menu offers withdraw.
    const QRect ownRow = chat->tableView()->visualRect(history->index(quibtest::rowOfId(*history, "s2")));
    QMenu* menu = nullptr;
    // Searched from the right edge inwards in steps of 20 pixels until a point gives a menu, as
    // the row is wider than the bubble.
    for (int x = ownRow.right() - 20; x > ownRow.left() && !menu; x -= 20)
        menu = chat->menuAt(QPoint(x, ownRow.center().y()));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    EXPECT_TRUE(titles.contains(FMChatRows::menuTitle(FMChatRows::Withdraw))) << titles.join(",").toStdString();

    // Empty when the variable is not set. The checks then still run, and just the pictures are
    // left out.
    const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(window->grab().save(QDir(dir).filePath("chat-toolbar-quote.png")));
        // A popup is placed in screen coordinates, so the row's centre has to be converted from
        // those of the viewport.
        menu->popup(chat->tableView()->viewport()->mapToGlobal(ownRow.center()));
        spin();
        EXPECT_TRUE(menu->grab().save(QDir(dir).filePath("chat-context-menu.png")));
        // Closed before the mode changes, so the open popup does not stay over the next picture.
        menu->close();
    }
    actions->menuAction(5, own);
    chat->viewModel()->toggleSelected(quibtest::rowOfId(*history, "s2"));
    chat->tableView()->viewport()->update();
    spin();
    EXPECT_TRUE(actions->mutableSelectConfirmView()->isVisible());
    if (!dir.isEmpty()) EXPECT_TRUE(window->grab().save(QDir(dir).filePath("chat-multiselect.png")));
}

// The image viewer's share menu acts on the shown item's message with the
// chat's own actions: forwarding to the picked conversations and collecting
// it ("user/emoji/add"); an item without a message offers neither.
TEST_F(ChatActions, TheImageViewersMenuForwardsAndCollectsTheShownImagesMessage) {
    auto carol = storeFriend("30000001", "carol");
    storeFriend(peer, "bob");
    const auto image = storeText("i1", 1699999000, "https://img.test/a.png", false, 2);
    JJIKImageQLWC* viewer = JJIKImageQLWC::shareInstance();
    viewer->setItems({"https://img.test/a.png", "https://img.test/b.png"});
    // The keys run parallel to the items: the first picture belongs to message i1, and the empty
    // key marks the second as having no message.
    viewer->setItemMessages({image->key(), FMMessageKey()}, FMUserModel::FDB_read<FMUserModel>(peer));
    viewer->selectItemAtIndex(0);

    QMenu* menu = viewer->shareMenu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    // The exact order matters beyond this check, since the entries are addressed by index below: 1
    // is forward and 2 is collect.
    EXPECT_EQ(titles, (QStringList{FMKit::localized("复制"), FMKit::localized("转发"), FMKit::localized("收藏"),
                                   FMKit::localized("另存为..."), FMKit::localized("分享...")}));
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    EXPECT_TRUE(menu->actions()[2]->isEnabled());

    menu->actions()[2]->trigger();
    ASSERT_TRUE(waitUntil([&] { return actionsServer->collects().size() == 1; }, 10000));
    const QJsonObject item = actionsServer->collects().at(0).toObject();
    EXPECT_EQ(item.value("type").toInt(), 1) << "an image is collected as an image";
    EXPECT_EQ(item.value("msgId").toString(), "i1");
    EXPECT_EQ(item.value("msg").toString(), "https://img.test/a.png");

    int picks = 0;
    // Replaces the picker with one that confirms at once with a single conversation. The function
    // refers to local variables of this test, so it has to be taken out again before they go out
    // of scope.
    FMForwarding::setForwardPicker([&](const QList<std::shared_ptr<FMUserModel>>&,
                                       std::function<void(const QList<std::shared_ptr<FMUserModel>>&)> confirm) {
        ++picks;
        confirm({FMUserModel::FDB_read<FMUserModel>(carol->userId)});
    });
    viewer->shareMenu()->actions()[1]->trigger();
    ASSERT_TRUE(waitUntil([&] { return sentByMe(2).size() == 1; }, 10000));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(QString::fromStdString(sentByMe(2)[0].touserid()), carol->userId);
    EXPECT_EQ(QString::fromStdString(sentByMe(2)[0].content()), "https://img.test/a.png");
    FMForwarding::setForwardPicker(nullptr);

    // The second item has no message.
    viewer->selectItemAtIndex(1);
    menu = viewer->shareMenu();
    // The entries stay in the menu and are disabled, which keeps the positions the same for
    // pictures with and without a message.
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    // Called directly, past the disabled entry, to show that collect itself does nothing without a
    // message.
    viewer->collect();
    spin();
    EXPECT_EQ(actionsServer->collects().size(), 1);
    // The viewer is one shared instance, so its messages and conversation are cleared to keep them
    // from reaching a later test.
    viewer->setItemMessages({}, nullptr);
    viewer->close();
}

// The application's forward picker: the chat menu's forward offers the
// store's candidates in the friend picker and sends a copy to each chosen
// one; a cancelled picker sends nothing.
TEST_F(ChatActions, ForwardingFromTheMenuGoesThroughTheFriendPickerToEachChosenConversation) {
    storeFriend("30000001", "carol");
    // A friend the store lists as one.
    auto carol = FMUserModel::FDB_read<FMUserModel>("30000001");
    // Status 2 marks the row as a friend, and the row is written back because the candidates are
    // read from the store.
    carol->status = 2;
    ASSERT_TRUE(carol->FDB_write());
    auto text = storeText("fw1", 1699999000, "pass it on");
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    FMChatWindowActions* actions = chat->windowActions();
    // The second id is not among the candidates. Exactly one message goes out, so an answer the
    // picker was not offered is passed over.
    picked = {"30000001", "not-offered"};
    actions->menuAction(1, text);
    ASSERT_EQ(pickRequests.size(), 1);
    // A forward hands the picker a list of candidates and does not leave the choice open.
    ASSERT_TRUE(pickRequests[0].candidates.has_value());
    ASSERT_TRUE(waitUntil([&] { return sentByMe(1).size() == 1; }, 10000));
    EXPECT_EQ(QString::fromStdString(sentByMe(1)[0].touserid()), "30000001");
    EXPECT_EQ(QString::fromStdString(sentByMe(1)[0].content()), "pass it on");

    pickerCancels = true;
    actions->menuAction(1, text);
    spin();
    // The picker was asked a second time, so the unchanged number of messages comes from
    // cancelling and not from an action that never started.
    EXPECT_EQ(pickRequests.size(), 2);
    EXPECT_EQ(sentByMe(1).size(), 1);
}

// A card or a forward to two conversations while the store cannot keep
// them (a connection that may not write): nothing goes to either, and the
// person is told once per action, in the interface's language, that it was
// not sent. Once the store takes it again the same card goes.
TEST_F(ChatActions, ACardOrAForwardTheStoreCannotKeepIsNotSentAndToldOnce) {
    for (const char* id : {"30000001", "30000002"}) {
        storeFriend(id, id);
        auto row = FMUserModel::FDB_read<FMUserModel>(id);
        row->status = 2; // a friend, so the forward offers it
        ASSERT_TRUE(row->FDB_write());
    }
    const auto text = storeText("fw-refused", 1699999000, "not kept");
    JXChatViewController* chat = openWithInput(storeFriend(peer, "bob"));
    picked = {"30000001", "30000002"};
    // The notices shown now, wherever the window puts them.
    const auto hudTexts = [] {
        QStringList out;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) out << hud->text();
        return out;
    };
    quibtest::CountedReports counting(FMReport::Kind::MessageNotStored);
    // With query_only set, SQLite refuses writes on this connection while reads go on. The picker
    // can still list its friends, and the action fails exactly where the message is to be stored.
    const auto writable = [](bool on) {
        FDBDatabase::shared()->FDB_executeQuery(on ? QStringLiteral("PRAGMA query_only=0")
                                                   : QStringLiteral("PRAGMA query_only=1"));
    };
    // Each action returns whether it could be started, so a menu without the forward entry fails
    // at once and not as a missing notice later.
    const struct {
        const char* road;
        int type;
        std::function<bool()> act;
    } roads[] = {
        {"card", 8,
         [&] {
             QTest::mouseClick(chat->windowActions()->buttonView()->cardButton(), Qt::LeftButton);
             return true;
         }},
        {"forward", 1, [&] { return chooseFromMenu(chat, text->key(), FMKit::localized("转发")); }},
    };
    for (const char* language : {"en", "zh"})
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(road.road) + " (" + language + ")");
            quibtest::InterfaceLanguage interfaceLanguage(QString::fromLatin1(language));
            // Notices left from the round before are hidden, otherwise an old text could satisfy
            // the wait.
            for (QWidget* w : QApplication::allWidgets())
                if (auto* hud = qobject_cast<FMHUD*>(w)) hud->hide();
            // The requests add up over the four rounds of two languages and two actions, so each
            // round compares with its own starting value.
            const int pickedBefore = int(pickRequests.size());
            counting.count = 0;
            writable(false);
            ASSERT_TRUE(road.act());
            ASSERT_EQ(pickRequests.size(), pickedBefore + 1);
            // Looked up inside the round, after the language has been set, so the notice must
            // match the language in force.
            const QString told = FMKit::localized("数据文件夹无法写入，消息未能保存，没有发送。");
            EXPECT_TRUE(waitUntil([&] {
                // The clock is moved a little at each poll, so that a notice waiting on it can
                // appear.
                clock->advance(0.01);
                return hudTexts().contains(told);
            }, 5000)) << hudTexts().join("; ").toStdString();
            // Writing is allowed again before the results are judged, so the next round starts
            // from a working store.
            writable(true);
            closeAlerts(); // the store's own alert of its cause
            // Two friends are chosen in each round, yet one report is expected: it belongs to the
            // action and not to each message that failed.
            EXPECT_EQ(counting.count, 1) << "told once for both conversations";
            EXPECT_TRUE(sentByMe(road.type).isEmpty()) << "nothing went unstored";
        }

    // The store takes it again: the card goes to both.
    counting.count = 0;
    // Two friends are still chosen, so this one click accounts for two cards. The count starts
    // from none, as the refused rounds sent nothing.
    QTest::mouseClick(chat->windowActions()->buttonView()->cardButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return sentByMe(8).size() == 2; }, 10000));
    EXPECT_EQ(counting.count, 0);
}
