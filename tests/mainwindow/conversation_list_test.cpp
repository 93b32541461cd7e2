// The conversation list on the main screen, against the test servers: rows
// arrive and change one by one, the selection opens the conversation in the
// detail pane and survives refreshes, the context menu's requests and the
// delete, and the last-chat merge after an authentication.
#include "MainWindowFixture.h"

#include "ui/chat/JXChatViewController.h"
#include "ui/chat/input/FMChatInputView.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMListView.h"

#include "foundation/FMChanges.h"
#include "foundation/FMNotificationCenter.h"
#include "foundation/FMNotificationNames.h"
#include "im/JXXMPP.h"
#include "presentation/FMConversationListActions.h"
#include "presentation/FMConversationRow.h"
#include "presentation/FMDetailPane.h"
#include "presentation/FMMainScreenModel.h"
#include "presentation/FMRowModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FMMessageManager.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXMsgAndUserObject.h"
#include "storage/JXUserObject.h"
#include "ui/detail/FMDetailScreens.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationController.h"
#include "support/InterfaceLanguage.h"
#include "support/ManualClock.h"

#include "files/FMImageLoader.h"
#include "files/TestFileServer.h"
#include "api/TestOfficialService.h"
#include "foundation/JXTimerSource.h"
#include "foundation/TimeUtil.h"
#include "foundation/versionManage.h"
#include "ui/conversations/FMMsgListCell2.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/FMSearchNavView.h"
#include "ui/kit/FMTextField.h"
#include "ui/pickers/FMFriendPickerViews.h"
#include "support/ShownWindows.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QToolTip>

#include <cstdlib>

using namespace mainwindowtest;

namespace {

// What the list model announced: resets, inserted and changed rows (by id).
struct ListSpy {
    int resets = 0;
    int moves = 0;
    QStringList inserted;
    QStringList changed;
    QList<QMetaObject::Connection> connections;
    explicit ListSpy(FMConversationListModel* m) {
        connections << QObject::connect(m, &QAbstractItemModel::modelReset, [this] { ++resets; });
        connections << QObject::connect(m, &QAbstractItemModel::rowsMoved, [this] { ++moves; });
        connections << QObject::connect(m, &QAbstractItemModel::rowsInserted, [this, m](const QModelIndex&, int a, int b) {
            for (int row = a; row <= b; ++row)
                inserted << m->data(m->index(row), FMConversationListModel::ConversationIdRole).toString();
        });
        connections << QObject::connect(m, &QAbstractItemModel::dataChanged,
                                        [this, m](const QModelIndex& a, const QModelIndex& b) {
                                            for (int r = a.row(); r <= b.row(); ++r)
                                                changed << m->data(m->index(r), FMConversationListModel::ConversationIdRole)
                                                               .toString();
                                        });
    }
    ~ListSpy() {
        for (const auto& c : connections) QObject::disconnect(c);
    }
    void clear() { inserted.clear(), changed.clear(), moves = 0; }
};

qint64 storedUnread(const QString& id) {
    FMUserModel row;
    row.userId = id;
    return JXUserObject::sharedInstance()->haveTheUser(row) ? JXUserObject::sharedInstance()->getUserById(id)->unReadMsgs : -1;
}

} // namespace

TEST_F(MainWindowTest, RowsChangeOneByOneAndTheSelectionOpensAndSurvives) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    befriend(alice, "Alice", carol, "Carol");
    ASSERT_TRUE(signInOnline(alice));
    ListSpy spy(model());

    sendText(bob.userId, alice.userId, "from bob", "list-1");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000));
    sendText(carol.userId, alice.userId, "from carol", "list-2");
    ASSERT_TRUE(waitUntil([&] { return rowOf(carol.userId) == 0; }, 10000)) << "the newest first";
    EXPECT_EQ(spy.resets, 0) << "no full reload per message";
    EXPECT_TRUE(spy.inserted.contains(bob.userId) && spy.inserted.contains(carol.userId));

    // Clicking Bob opens his conversation and clears its stored unread count.
    EXPECT_EQ(storedUnread(bob.userId), 1);
    clickRow(bob.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }));
    const auto root = FMDetailScreens::detailRootOf(main()->detailsNavigationController()->childViewControllers().first());
    EXPECT_EQ(root.kind, FMDetailPane::DetailPaneKind::Chat);
    // The pane shows the conversation's chat window with its input box, and its history.
    auto* chat = qobject_cast<JXChatViewController*>(main()->detailsNavigationController()->childViewControllers().first());
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->conversationId(), bob.userId);
    EXPECT_TRUE(chat->inputArea()->findChild<FMChatInputView*>());
    EXPECT_TRUE(waitUntil([&] { return chat->tableView()->model() && chat->tableView()->model()->rowCount() >= 1; }));
    EXPECT_EQ(storedUnread(bob.userId), 0);
    EXPECT_TRUE(waitUntil([&] { return model()->data(model()->index(rowOf(bob.userId)),
                                                     FMConversationListModel::UnreadCountRole) == 0; }));

    // A message into the open conversation moves its row; it stays selected
    // and its unread count stays out of the total.
    spy.clear();
    sendText(bob.userId, alice.userId, "again", "list-3");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) == 0; }, 10000));
    EXPECT_EQ(list()->listView()->selectedRow(), rowOf(bob.userId));
    EXPECT_FALSE(spy.changed.contains(carol.userId)) << "only the rows concerned change";
    EXPECT_EQ(list()->actions()->unreadTotal(), 1) << "Carol's one, not the open chat's";

    // An own send and its receipt change only that row. It is stamped the
    // earliest the servers' clock may read: once that has passed Bob's
    // message, it heads the list.
    ASSERT_TRUE(waitServersClockPast(topRowTime()));
    spy.clear();
    auto mine = FMMessageManager::prepareSendMsgToUserId(carol.userId, 1, "to carol");
    ASSERT_TRUE(mine);
    mine->insert();
    app->session()->im()->sendMessage(mine);
    ASSERT_TRUE(waitUntil([&] { return rowOf(carol.userId) == 0 && mine->isSend == 1; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    for (const QString& id : spy.changed) EXPECT_EQ(id, carol.userId);
    EXPECT_EQ(list()->listView()->selectedRow(), rowOf(bob.userId)) << "the selection follows its row";

    // A refresh of the whole list reloads nothing on screen and keeps the selection.
    spy.clear();
    FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(spy.resets, 0);
    EXPECT_TRUE(spy.changed.isEmpty());
    EXPECT_EQ(list()->listView()->selectedRow(), rowOf(bob.userId));
}

// The arrow keys move the selection as a click does, and the row they land
// on opens; a message that moves the rows under the selection opens nothing.
TEST_F(MainWindowTest, TheArrowKeysOpenTheConversationTheSelectionMovesTo) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    befriend(alice, "Alice", carol, "Carol");
    ASSERT_TRUE(signInOnline(alice));
    sendText(bob.userId, alice.userId, "from bob", "keys-1");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000));
    sendText(carol.userId, alice.userId, "from carol", "keys-2");
    ASSERT_TRUE(waitUntil([&] { return rowOf(carol.userId) == 0 && rowOf(bob.userId) == 1; }, 10000));
    clickRow(carol.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == carol.userId; }));

    FMListView* view = list()->listView();
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; })) << "the row below opens";

    // Carol writes again: her row stays on top, Bob's stays selected and open.
    sendText(carol.userId, alice.userId, "again", "keys-3");
    ASSERT_TRUE(waitUntil([&] { return model()->data(model()->index(rowOf(carol.userId)),
                                                     FMConversationListModel::LastMessageRole) == "again"; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(main()->openConversationId(), bob.userId);
    // Bob writes: his row moves to the top with the selection, which opens nothing new.
    sendText(bob.userId, alice.userId, "and me", "keys-4");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) == 0; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(view->selectedRow(), 0);
    EXPECT_EQ(main()->openConversationId(), bob.userId);

    QTest::keyClick(view, Qt::Key_Up);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_EQ(main()->openConversationId(), bob.userId) << "nothing above the top row";
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_TRUE(waitUntil([&] { return main()->openConversationId() == carol.userId; }));
}

// A name that fits is painted whole and gets no tooltip; one cut at the
// row's end shows whole when the pointer rests on it.
TEST_F(MainWindowTest, ANameIsCutOnlyWhereTheRowEndsAndThenShowsWholeOnHover) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    const auto& carol = addAccount();
    const QString longName = QStringLiteral("Carolina Featherstonehaugh-Winterbottom of the Hiking club");
    befriend(alice, "Alice", bob, "Bob");
    befriend(alice, "Alice", carol, longName);
    ASSERT_TRUE(signInOnline(alice));
    sendText(bob.userId, alice.userId, "from bob", "cut-1");
    sendText(carol.userId, alice.userId, "from carol", "cut-2");
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0 && rowOf(carol.userId) >= 0; }, 10000));
    QAbstractItemView* view = list()->listView();
    // The rows are laid out.
    ASSERT_TRUE(quibtest::waitIdle());

    const struct { QString id; QString name; bool cut; } cases[] = {
        {bob.userId, QStringLiteral("Bob"), false},
        {carol.userId, longName, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QModelIndex index = view->model()->index(rowOf(c.id), 0);
        const QRect row = view->visualRect(index);
        const auto value = index.data(FMRowModel::RowValueRole).value<FMConversationRowValue>();
        ASSERT_EQ(value.name, c.name);
        const QRect name = FMMsgListCell2::layout(row, value).name;
        EXPECT_EQ(FMRowPaint::isCut(name, c.name, FMTheme::font(FMTheme::Font::Medium)), c.cut);
        if (c.cut) EXPECT_GE(name.right(), row.right() - 120) << "cut only where the row's time begins";
        QToolTip::hideText();
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        const QPoint at(name.left() + 5, name.center().y());
        QHelpEvent hover(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &hover);
        ASSERT_TRUE(quibtest::waitIdle());
        if (c.cut) {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), c.name);
        } else {
            EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text() == c.name) << "a whole name needs no tooltip";
        }
    }
    QToolTip::hideText();
}

TEST_F(MainWindowTest, TheMenuPinsAndMutesOnceTheServerAcceptsAndDeleteEmptiesThePane) {
    const auto pair = aliceWithBobsMessage("menu-1");
    ASSERT_TRUE(pair);
    const auto& alice = pair->alice;
    const auto& bob = pair->bob;

    QMenu menu;
    ASSERT_TRUE(list()->fillMenu(&menu, rowOf(bob.userId)));
    QStringList titles;
    for (QAction* a : menu.actions()) titles << a->text();
    EXPECT_EQ(titles.size(), 4) << titles.join(",").toStdString();
    EXPECT_FALSE(list()->fillMenu(&menu, model()->rowCount())) << "below the last row: no menu";

    // Pin: the request carries the switch; the row moves only when the server answers.
    api.queueReply("friends/update/OfflineNoPushMsg", quibtest::CannedReply::ok().after(300));
    list()->actions()->perform(bob.userId, FMConversationRows::MenuItem::TogglePin);
    ASSERT_TRUE(waitUntil([&] { return api.lastRequest("friends/update/OfflineNoPushMsg").has_value(); }));
    const auto pin = *api.lastRequest("friends/update/OfflineNoPushMsg");
    EXPECT_EQ(pin.param("toUserId"), bob.userId);
    EXPECT_EQ(pin.param("type"), "2");
    EXPECT_EQ(pin.param("offlineNoPushMsg"), "1");
    EXPECT_EQ(model()->data(model()->index(rowOf(bob.userId)), FMConversationListModel::IsPinnedRole), false)
        << "not before the server accepted";
    EXPECT_TRUE(waitUntil([&] {
        return model()->data(model()->index(rowOf(bob.userId)), FMConversationListModel::IsPinnedRole) == true;
    }));

    // Mute: type 0; the badge greys once accepted.
    list()->actions()->perform(bob.userId, FMConversationRows::MenuItem::ToggleMute);
    EXPECT_TRUE(waitUntil([&] {
        return model()->data(model()->index(rowOf(bob.userId)), FMRowModel::RowValueRole)
            .value<FMConversationRowValue>()
            .badgeMuted;
    }));
    EXPECT_EQ(api.lastRequest("friends/update/OfflineNoPushMsg")->param("type"), "0");

    // Delete the open conversation: soft delete, announced Removed, the pane empties.
    clickRow(bob.userId);
    ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == bob.userId; }));
    QString hidden;
    const auto watch = FMChangeHub::shared().conversations().subscribe([&](const FMConversationUpdate& u) {
        if (u.has(FMConversationUpdate::Removed)) hidden = u.conversationId;
    });
    list()->actions()->perform(bob.userId, FMConversationRows::MenuItem::Delete);
    EXPECT_EQ(hidden, bob.userId);
    EXPECT_TRUE(waitUntil([&] { return rowOf(bob.userId) < 0; }));
    EXPECT_TRUE(waitUntil([&] { return main()->openConversationId().isEmpty(); }));
    EXPECT_TRUE(JXMessageObject().fetchAllMessageListWithUser(bob.userId).isEmpty()) << "its messages are gone";
    EXPECT_EQ(friends->relation(alice.userId, bob.userId)->status, 2) << "the friendship stays";
}

TEST_F(MainWindowTest, SystemRowsOfferNoDeleteAndOpenTheirOwnScreens) {
    const auto& alice = addAccount();
    ASSERT_TRUE(signIn(alice));
    struct Case {
        const char* id;
        int menuItems;
        FMConversationListActions::Screen screen;
    };
    const Case cases[] = {
        {"10000", 3, FMConversationListActions::Screen::Chat},
        {"1300", 3, FMConversationListActions::Screen::NewsFlash},
        {"LOCAL_10005", 0, FMConversationListActions::Screen::OfficialAccounts},
    };
    for (const Case& c : cases) {
        FMUserModel row;
        row.userId = c.id;
        row.setUserNickname(c.id);
        row.status = 2;
        row.setUserType(6);
        row.content = "news";
        row.setTimeSend(double(QDateTime::currentSecsSinceEpoch()));
        JXUserObject::sharedInstance()->insert(row);
    }
    FMChangeHub::postConversation(QString(), FMConversationUpdate::Reloaded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(waitUntil([&] { return rowOf(c.id) >= 0; }));
        QMenu menu;
        list()->fillMenu(&menu, rowOf(c.id));
        EXPECT_EQ(menu.actions().size(), c.menuItems);
        EXPECT_EQ(FMConversationListActions::screenFor(c.id), c.screen);
        clickRow(c.id);
        EXPECT_TRUE(waitUntil([&] { return main()->openConversationId() == c.id; }));
    }
}

TEST_F(MainWindowTest, EachAuthenticationMergesTheLastChatsThreeSecondsLater) {
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    // Bob wrote while Alice was away; the IM server keeps it from her, so
    // only the last-chat list brings his conversation.
    im.withholdFrom(alice.userId, {"away-1"});
    sendText(bob.userId, alice.userId, "while you were out", "away-1");
    auto clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                         quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);
    ASSERT_TRUE(signIn(alice));
    ASSERT_TRUE(waitUntil([&] { return main()->screenModel()->steps().count("im login") == 2; }, 10000));
    clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return api.lastRequest("tigase/getLastChatList").has_value(); }, 10000));
    ASSERT_TRUE(quibtest::waitSettled()) << "its reply handled";
    EXPECT_LT(rowOf(bob.userId), 0) << "not before 3.0 s";
    clock->advance(3.0);
    EXPECT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }));
    clock->cancelAll();
}

// A friend's burn-after-reading text, delivered by the IM server: its row
// says only what kind of message it is, in the interface language, both when
// it arrives and after the last-chat merge of the login; the stored
// conversation row keeps none of its words.
struct BurnCase {
    const char* language;
    const char* preview;
};
class BurnRow : public MainWindowTest, public ::testing::WithParamInterface<BurnCase> {};

TEST_P(BurnRow, ShowsThePlaceholderAndStoresNoWords) {
    quibtest::InterfaceLanguage language(QString::fromLatin1(GetParam().language));
    const QString placeholder = QString::fromUtf8(GetParam().preview);
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    auto clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                         quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);
    ASSERT_TRUE(signIn(alice));
    ASSERT_TRUE(waitUntil([&] { return main()->screenModel()->steps().count("im login") == 2; }, 10000));

    Message::ChatMessage m = textMessage(bob.userId, alice.userId, "secret words", "burn-1");
    m.set_isreaddel(true);
    im.postChatMessage(m);
    // The last-chat list of the login then brings the same message back,
    // without its flag.
    clock->advance(1.0);
    ASSERT_TRUE(waitUntil([&] { return api.lastRequest("tigase/getLastChatList").has_value(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return rowOf(bob.userId) >= 0; }, 10000));

    const auto shown = [&] {
        const QModelIndex index = model()->index(rowOf(bob.userId));
        return index.data(FMRowModel::RowValueRole).value<FMConversationRowValue>().previewText;
    };
    const auto stored = [&] {
        const auto rows =
            FDBDatabase::shared()->FDB_executeQuery(QStringLiteral("SELECT * FROM friend WHERE userId=?"), {bob.userId});
        QString all;
        if (rows)
            for (const QVariantMap& row : *rows)
                for (const QVariant& v : row) all += v.toString() + QLatin1Char('\n');
        return all;
    };
    EXPECT_EQ(shown(), placeholder);
    EXPECT_EQ(model()->index(rowOf(bob.userId)).data(FMConversationListModel::LastMessageRole).toString(), placeholder);
    EXPECT_FALSE(stored().contains("secret words")) << stored().toStdString();

    // Merged 3.0 s after the reply, the list leaves the row so.
    ASSERT_TRUE(quibtest::waitSettled()) << "the reply handled";
    clock->advance(3.0);
    ASSERT_TRUE(quibtest::waitSettled()) << "the merge done";
    EXPECT_EQ(shown(), placeholder);
    EXPECT_FALSE(stored().contains("secret words")) << stored().toStdString();
    clock->cancelAll();
}

INSTANTIATE_TEST_SUITE_P(Languages, BurnRow,
                         ::testing::Values(BurnCase{"en", "[Burn-after-reading message]"},
                                           BurnCase{"zh", "[阅后即焚消息]"}),
                         [](const auto& info) { return std::string(info.param.language); });

namespace {

using quibtest::shownWindow;

QByteArray picture(const QColor& colour) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// "+", "发起群聊", a name and a friend picked: the new group is listed, its
// row selected and its chat open.
TEST_F(MainWindowTest, AGroupMadeFromThePlusPanelIsListedSelectedAndOpen) {
    const auto pair = aliceWithBobsMessage("plus-1");
    ASSERT_TRUE(pair);
    const auto& bob = pair->bob;

    QTest::mouseClick(list()->searchView()->searchButton(), Qt::LeftButton);
    QMenu* panel = list()->addPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    QAction* newGroup = nullptr;
    for (QAction* a : panel->actions())
        if (a->text() == FMKit::localized(QStringLiteral("发起群聊"))) newGroup = a;
    ASSERT_TRUE(newGroup);
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->actionGeometry(newGroup).center());

    FMCreatGroupWindow* form = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (form = shownWindow<FMCreatGroupWindow>()) != nullptr; }));
    QTest::mouseClick(form->nameField, Qt::LeftButton);
    QTest::keyClicks(form->nameField, "Plus team");
    QTest::mouseClick(form->confirmButton, Qt::LeftButton);
    FMMultipleSelectFriendWindow* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = shownWindow<FMMultipleSelectFriendWindow>()) != nullptr; }));
    FMListView* friendsList = picker->mainView()->listTableView;
    int bobsRow = -1;
    ASSERT_TRUE(waitUntil([&] {
        const auto rows = picker->pick()->listModel()->rows();
        for (int r = 0; r < rows.size(); ++r)
            if (rows.at(r).userId == bob.userId) bobsRow = r;
        return bobsRow >= 0;
    }));
    const QModelIndex bobsIndex = friendsList->model()->index(bobsRow, 0);
    friendsList->scrollTo(bobsIndex);
    QTest::mouseClick(friendsList->viewport(), Qt::LeftButton, {}, friendsList->visualRect(bobsIndex).center());
    ASSERT_EQ(picker->pick()->chosenIds(), QStringList{bob.userId});
    QTest::mouseClick(picker->mainView()->confirmButton, Qt::LeftButton);

    QString group;
    ASSERT_TRUE(waitUntil([&] {
        group = main()->openConversationId();
        return group.size() == 32;
    }, 10000)) << "the new group's chat";
    const auto* chat =
        qobject_cast<JXChatViewController*>(main()->detailsNavigationController()->childViewControllers().value(0));
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->conversationId(), group);
    ASSERT_GE(rowOf(group), 0) << "listed";
    EXPECT_EQ(model()->data(model()->index(rowOf(group)), FMConversationListModel::NameRole).toString(), "Plus team");
    EXPECT_EQ(list()->listView()->selectedRow(), rowOf(group)) << "its row selected";
}

// Opening a group's row from the list fetches the group's picture anew half
// a second later (the picture shown follows); a friend's row does not.
TEST_F(MainWindowTest, OpeningAGroupRowFetchesItsPictureAgain) {
    quibtest::TestFileServer files;
    ASSERT_TRUE(files.start());
    auto config = versionManage::sharedInstance();
    struct Restore {
        std::shared_ptr<versionManage> config;
        QString base;
        ~Restore() { config->setDownloadAvatarUrl(base); }
    } restore{config, config->downloadAvatarUrl()};
    // The pictures come from the file server, also after the launch reads the configuration.
    config->setDownloadAvatarUrl(files.baseUrl());
    api.configData()["downloadAvatarUrl"] = files.baseUrl();
    const auto& alice = addAccount();
    const auto& bob = addAccount();
    befriend(alice, "Alice", bob, "Bob");
    const auto& room = rooms->addRoom("Team", alice.userId, {bob.userId});
    im.addRoomMember(room.jid, alice.userId);
    im.addRoomMember(room.jid, bob.userId);
    files.setGroupAvatar(room.jid, picture(Qt::cyan));
    files.setAvatar(bob.userId, picture(Qt::red));
    quibtest::DeliveredReplies pictures(FMImageLoader::shared()->network());
    ASSERT_TRUE(signInOnline(alice));
    sendText(bob.userId, alice.userId, "to alice", "pic-1");
    im.postGroupMessage(textMessage(bob.userId, room.jid, "to the team", "pic-2"));
    ASSERT_TRUE(waitUntil([&] { return rowOf(room.jid) >= 0 && rowOf(bob.userId) >= 0; }, 10000));
    const QString groupPath = quibtest::TestFileServer::groupAvatarPath(room.jid);
    const QString bobPath = quibtest::TestFileServer::avatarPath(bob.userId, false);
    // The rows drew both pictures once.
    ASSERT_TRUE(waitUntil([&] { return !files.requestsFor(groupPath).isEmpty() && !files.requestsFor(bobPath).isEmpty(); },
                          10000));
    ASSERT_TRUE(waitUntil([&] { return pictures.count(groupPath) > 0 && pictures.count(bobPath) > 0; }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    auto clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                         quibtest::ManualClock::Loop::Process);
    JXTimerSource::Installed installed(clock);

    struct Case {
        QString id;
        QString path;
        bool fetched;
    };
    for (const Case& c : {Case{bob.userId, bobPath, false}, Case{room.jid, groupPath, true}}) {
        SCOPED_TRACE(c.id.toStdString());
        files.clearRequests();
        clickRow(c.id);
        ASSERT_TRUE(waitUntil([&] { return main()->openConversationId() == c.id; }));
        clock->advance(0.4);
        ASSERT_TRUE(quibtest::waitIdle());
        EXPECT_TRUE(files.requestsFor(c.path).isEmpty()) << "not before 0.5 s";
        clock->advance(0.2);
        if (c.fetched) {
            EXPECT_TRUE(waitUntil([&] { return !files.requestsFor(c.path).isEmpty(); }));
        } else {
            ASSERT_TRUE(quibtest::waitIdle());
            EXPECT_TRUE(files.requestsFor(c.path).isEmpty());
        }
    }
    // Clicking the open group's row again fetches nothing.
    files.clearRequests();
    clickRow(room.jid);
    clock->advance(1.0);
    ASSERT_TRUE(quibtest::waitIdle());
    EXPECT_TRUE(files.requestsFor(groupPath).isEmpty());
    clock->cancelAll();
}

// The creator accounts' row in English, its newest message ten minutes old:
// "Creator account messages", "Official" and "10 min ago" do not fit one
// line of the list, and the name kept three letters beside the tag. The
// name keeps the room up to its time and the tag leads the preview line;
// measured as drawn.
TEST_F(MainWindowTest, TheCreatorRowsNameKeepsTheRoomBeforeItsTimeAndTheTagMovesBelow) {
    quibtest::InterfaceLanguage english{QStringLiteral("en")};
    // Ten minutes ago is "Yesterday" just after midnight: read the times in
    // a zone where it is early afternoon now, whatever the hour of the run.
    const int utcHour = QDateTime::currentDateTimeUtc().time().hour();
    const int offset = 13 - utcHour;
    const QByteArray zone = offset == 0 ? QByteArray("Etc/GMT")
                                        : "Etc/GMT" + QByteArray(offset > 0 ? "-" : "+") + QByteArray::number(std::abs(offset));
    TimeUtil::setTimeZoneId(zone);
    struct ZoneBack { ~ZoneBack() { TimeUtil::setTimeZoneId({}); } } zoneBack;
    quibtest::TestOfficialService official(api);
    official.seed();
    history->isAccountFeed = [&](const QString& id) { return official.isServiceUser(id); };
    const auto& alice = addAccount();
    for (const auto& account : official.accounts) official.follow(alice.userId, account.mpId());
    // Written while Alice was away: her offline batch keeps its time (a live
    // record ten minutes old would take its arrival).
    official.greet(im, alice.userId, "row-mp", QDateTime::currentMSecsSinceEpoch() - qint64(10.5 * 60 * 1000));
    ASSERT_TRUE(signInOnline(alice));
    ASSERT_TRUE(waitUntil([&] { return rowOf("LOCAL_10005") >= 0; }, 10000));
    FMListView* view = list()->listView();
    const QModelIndex index = model()->index(rowOf("LOCAL_10005"));
    FMConversationRowValue value;
    ASSERT_TRUE(waitUntil([&] {
        value = index.data(FMRowModel::RowValueRole).value<FMConversationRowValue>();
        return value.timeText.endsWith("min ago");
    }, 10000)) << value.timeText.toStdString();
    ASSERT_EQ(value.name, "Creator account messages");
    ASSERT_TRUE(value.systemTag);
    ASSERT_TRUE(quibtest::waitIdle());
    view->scrollTo(index);
    const QRect row = view->visualRect(index);
    const auto l = FMMsgListCell2::layout(row, value);
    const QImage shot = view->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // The ink of the name's line, left of the time.
    const int textLeft = l.avatar.right() + 1 + 10;
    int inkRight = -1;
    for (int y = l.name.top(); y <= l.name.bottom(); ++y)
        for (int x = textLeft; x < l.time.left(); ++x)
            if (qGray(shot.pixel(QPoint(x, y) * ratio)) < 150) inkRight = std::max(inkRight, x);
    EXPECT_GE(inkRight - textLeft, l.time.left() - 10 - textLeft - 20) << "the name reaches its time (an ellipsis off)";
    EXPECT_GT(inkRight - textLeft, QFontMetrics(FMTheme::font(FMTheme::Font::Medium)).horizontalAdvance("Creator a"))
        << "more than its first letters";
    // The tag, drawn where the preview line begins; none beside the name.
    const QColor tag = FMTheme::color(FMTheme::Color::SystemTag);
    const auto tagPixels = [&](const QRect& band) {
        int n = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (QColor(shot.pixel(QPoint(x, y) * ratio)) == tag) ++n;
        return n;
    };
    EXPECT_GT(tagPixels(QRect(textLeft, l.preview.top(), 60, l.preview.height())), 100) << "the tag leads the preview";
    EXPECT_EQ(tagPixels(QRect(textLeft, l.name.top(), row.right() - textLeft, l.name.height())), 0);
}

// The new-group form's name stops at sixteen characters and says so, in the
// interface's language, as the group's own rename field does.
TEST_F(MainWindowTest, TheNewGroupFormsNameStopsAtSixteenCharactersAndSaysSo) {
    const auto pair = aliceWithBobsMessage("form-1");
    ASSERT_TRUE(pair);
    const struct {
        const char* language;
        QString notice;
    } cases[] = {{"en", "At most 16 characters"}, {"zh", "最多可输入16个字"}};
    QAction* newGroup = nullptr; // the "+" panel's entry (its text in the language it was made in)
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        quibtest::InterfaceLanguage language(QString::fromLatin1(c.language));
        QTest::mouseClick(list()->searchView()->searchButton(), Qt::LeftButton);
        QMenu* panel = list()->addPanel();
        ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
        for (QAction* a : panel->actions())
            if (!newGroup && a->text() == FMKit::localized(QStringLiteral("发起群聊"))) newGroup = a;
        ASSERT_TRUE(newGroup && panel->actions().contains(newGroup));
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->actionGeometry(newGroup).center());
        FMCreatGroupWindow* form = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (form = shownWindow<FMCreatGroupWindow>()) != nullptr; }));
        const auto shown = [&] {
            QStringList texts;
            for (FMHUD* hud : FMHUD::shownIn(form->window())) texts << hud->text();
            return texts;
        };
        QTest::mouseClick(form->nameField, Qt::LeftButton);
        QTest::keyClicks(form->nameField, "Weekend hikers c");
        ASSERT_TRUE(quibtest::waitIdle());
        EXPECT_FALSE(shown().contains(c.notice)) << "nothing to say within the limit";
        QTest::keyClicks(form->nameField, "lub");
        EXPECT_EQ(form->nameField->text(), "Weekend hikers c");
        EXPECT_TRUE(waitUntil([&] { return shown().contains(c.notice); })) << shown().join(" | ").toStdString();
        form->closeWindow();
        ASSERT_TRUE(waitUntil([&] { return shownWindow<FMCreatGroupWindow>() == nullptr; }));
    }
}
