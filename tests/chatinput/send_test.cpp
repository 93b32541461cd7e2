// Sending from the chat input: what reaches the peer and the store, the
// refusals, files by extension with their uploads, and the two clients
// talking to each other.
#include "support/ReportsShown.h"
#include "chatinput/ChatInputFixture.h"

#include "presentation/FMEmojiManager.h"
#include "presentation/FMMentionList.h"
#include "ui/chat/input/FMEmojiPickerView.h"
#include "ui/chat/input/FMMentionListViewController.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMListView.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace chatinput_test;

namespace {

// The typed changes of new messages in a conversation.
struct NewMessages {
    QStringList ids;
    FMSubscription sub;
    explicit NewMessages(const QString& chat) {
        sub = FMChangeHub::shared().messages().subscribe([this, chat](const FMMessageUpdate& u) {
            if (u.conversationId == chat && u.has(FMMessageUpdate::New)) ids << u.messageId;
        });
    }
};

QString firstToken() {
    const auto& rows = FMEmojiManager::shared().faceStrArr();
    return rows.isEmpty() ? QString() : FMEmojiManager::tokenOf(rows.first());
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QString writeImage(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path));
    return path;
}

} // namespace

TEST_F(ChatInputTest, ATypedTextWithAnEmojiAndAMentionReachesTheGroupWithItsIds) {
    const QString carol = uniqueUserId();
    const QString jid = newId();
    const QString roomId = "room" + newId().left(20);
    auto group = groupRow(jid, roomId, {{me, "Me"}, {bob, "bob"}, {carol, "carol"}});
    NewMessages news(jid);
    auto w = openInput(group);
    ASSERT_FALSE(firstToken().isEmpty()) << "the constants database has an emoji table";

    QTest::keyClicks(w.text(), "hi ");
    w.input->toggleEmojiPicker();
    ASSERT_TRUE(w.input->emojiPicker()->isVisible());
    w.input->emojiPicker()->select(0);
    EXPECT_FALSE(w.input->emojiPicker()->isVisible()) << "a pick closes the picker";
    QTest::keyClicks(w.text(), " @");
    ASSERT_TRUE(w.input->mentionPopover()->isShow());
    ASSERT_TRUE(w.input->mentionListVC() && w.input->mentionListVC()->isVisible());
    // The whole group, then the members but me, in stored order.
    ASSERT_EQ(w.input->mentionList()->rowCount(), 3);
    EXPECT_TRUE(w.input->mentionList()->rows()[0].user.isAll);
    QTest::keyClicks(w.text(), "bo");
    ASSERT_EQ(w.input->mentionList()->rowCount(), 2);
    QTest::keyClick(w.text(), Qt::Key_Down);
    QTest::keyClick(w.text(), Qt::Key_Return); // picks, does not send
    EXPECT_FALSE(w.input->mentionPopover()->isShow());
    EXPECT_TRUE(atBob.isEmpty());
    QTest::keyClicks(w.text(), "see this");
    const QString expected = "hi " + firstToken() + " @bob see this";
    ASSERT_EQ(w.text()->inputInfos(), QList({FMChatTextViewInputInfo::text(expected, bob)}));

    QTest::keyClick(w.text(), Qt::Key_Return);
    EXPECT_TRUE(w.text()->plainText().isEmpty()) << "the input is emptied once the text is queued";
    ASSERT_EQ(news.ids.size(), 1) << "the stored row is announced";
    const auto mine = storedMine(jid, news.ids.first());
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->content, expected);
    EXPECT_EQ(mine->objectId, bob);
    EXPECT_EQ(mine->typeValue(), 1);
    EXPECT_EQ(mine->isSend.toInt(), 0) << "stored as sending";

    ASSERT_TRUE(waitUntil([&] { return atBobWithId(news.ids.first()) != nullptr; }, 10000));
    const auto got = atBobWithId(news.ids.first());
    EXPECT_EQ(got->content, expected);
    EXPECT_EQ(got->objectId, bob);
    EXPECT_EQ(got->fromUserId(), me);
    EXPECT_EQ(got->toUserId(), jid);
    EXPECT_EQ(got->chatType, 2);
    ASSERT_TRUE(waitUntil([&] { return storedMine(jid, mine->messageId)->isSend.toInt() == 1; }, 10000))
        << "the server's receipt marks it sent";
}

TEST_F(ChatInputTest, TheWholeGroupMentionCarriesEveryStoredMember) {
    const QString jid = newId();
    const QString roomId = "room" + newId().left(20);
    auto group = groupRow(jid, roomId, {{me, "Me"}, {bob, "bob"}});
    auto w = openInput(group);
    QTest::keyClicks(w.text(), "@");
    QTest::keyClick(w.text(), Qt::Key_Return); // the highlighted first row: everybody
    const auto items = w.text()->inputInfos();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].mentionUserIds, me + " " + bob);
    QTest::keyClick(w.text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !atBob.isEmpty(); }, 10000));
    EXPECT_EQ(atBob.last()->objectId, me + " " + bob);
}

TEST_F(ChatInputTest, TheMentionListClampsClosesWhenTheAtGoesAndFollowsTheTyping) {
    const QString jid = newId();
    const QString roomId = "room" + newId().left(20);
    auto group = groupRow(jid, roomId, {{me, "Me"}, {bob, "bob"}, {uniqueUserId(), "carol"}});
    auto w = openInput(group);
    QTest::keyClicks(w.text(), "x @");
    ASSERT_TRUE(w.input->mentionPopover()->isShow());
    FMMentionListModel* list = w.input->mentionList();
    QTest::keyClick(w.text(), Qt::Key_Up);
    EXPECT_EQ(list->selectIndex(), 0);
    for (int i = 0; i < 5; ++i) QTest::keyClick(w.text(), Qt::Key_Down);
    EXPECT_EQ(list->selectIndex(), 2);
    EXPECT_EQ(w.input->mentionListVC()->height(), 3 * 35);
    QTest::keyClick(w.text(), Qt::Key_Backspace);
    EXPECT_FALSE(w.input->mentionPopover()->isShow());
    EXPECT_FALSE(w.input->mentionListVC()->isVisible());
    EXPECT_EQ(w.text()->plainText(), "x ");
    // A click on a row that is not highlighted picks it.
    QTest::keyClicks(w.text(), "@");
    ASSERT_TRUE(w.input->mentionPopover()->isShow());
    FMListView* rows = w.input->mentionListVC()->listView();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(list->index(2)).center());
    EXPECT_FALSE(w.input->mentionPopover()->isShow());
    ASSERT_EQ(w.text()->inputInfos().size(), 1);
    EXPECT_EQ(w.text()->inputInfos()[0].msgString, "x @carol ");
    w.text()->clear();
    // Typing goes on in the input while the list is open; leaving the input closes it.
    QTest::keyClicks(w.text(), "@");
    ASSERT_TRUE(w.input->mentionPopover()->isShow());
    EXPECT_TRUE(w.text()->hasFocus());
    w.text()->clearFocus();
    EXPECT_FALSE(w.input->mentionPopover()->isShow());
    EXPECT_FALSE(w.input->mentionListVC()->isVisible());
}

// A mention typed, then text typed in front of it: the id stays.
TEST_F(ChatInputTest, AMentionKeepsItsIdWhenTextIsTypedBeforeIt) {
    const QString jid = newId();
    const QString roomId = "room" + newId().left(20);
    auto group = groupRow(jid, roomId, {{me, "Me"}, {bob, "bob"}});
    auto w = openInput(group);
    QTest::keyClicks(w.text(), "@");
    QTest::keyClick(w.text(), Qt::Key_Down);
    QTest::keyClick(w.text(), Qt::Key_Return);
    QTest::keyClick(w.text(), Qt::Key_Home);
    QTest::keyClicks(w.text(), "hello ");
    const auto items = w.text()->inputInfos();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].msgString, "hello @bob ");
    EXPECT_EQ(items[0].mentionUserIds, bob);
}

TEST_F(ChatInputTest, RefusalsShowTheirAlertAndKeepTheInput) {
    ShownLog shown;
    FMScopedWiring<FMUserInterface> ui(&shown);
    quibtest::ReportsShown uiReports;
    const auto L = [](const char* key) { return FMKit::localized(QString::fromUtf8(key)); };
    struct Case {
        const char* name;
        std::function<std::shared_ptr<FMUserModel>()> user;
        std::function<void(FMChatInputView&)> before;
        QString shows; // empty: sent
    };
    const QString jid = newId(), roomId = "room" + newId().left(20);
    const auto group = [&](int status, bool black) {
        return [=, this] {
            auto g = groupRow(jid, roomId, {{me, "Me"}, {bob, "bob"}});
            g->groupStatus = status;
            g->isBeenBlack = black;
            return g;
        };
    };
    const double gagEnd = TimeUtil::now() + 3600;
    const Case cases[] = {
        {"dissolved group", group(2, false), {}, "alert:" + L("JX_DissolutionGroup1")},
        {"left group", group(1, false), {}, "alert:" + L("JX_OutOfTheGroup1")},
        {"blacklisted by the peer",
         [&] {
             auto r = friendRow(bob);
             r->isBeenBlack = true;
             return r;
         },
         {}, "alert:" + L("TO_BLACKLIST")},
        {"gagged",
         [&] { return friendRow(bob); },
         [&](FMChatInputView& w) { w.sender()->setDisableSay(gagEnd); },
         "alert:" + TimeUtil::formatDate(QDateTime::fromSecsSinceEpoch(qint64(gagEnd)), "yyyy-MM-dd HH:mm") +
             L("JXChatVC_GagTime")},
        {"a blacklist flag plays no part in a group", group(0, true), {}, QString()},
        {"IM session not authenticated",
         [&] { return friendRow(bob); },
         [&](FMChatInputView&) {
             session->im()->logout();
             ASSERT_TRUE(waitUntil([&] { return session->im()->isLogined() != 1; }));
         },
         "confirm:" + L("JX_Reconnect")},
    };
    for (const Case& c : cases) {
        shown.shown.clear();
        const int before = int(atBob.size());
        auto w = openInput(c.user());
        if (c.before) c.before(*w.input);
        w.text()->clear(); // the previous case's kept text is this conversation's draft
        QTest::keyClicks(w.text(), "keep me");
        QTest::keyClick(w.text(), Qt::Key_Return);
        if (c.shows.isEmpty()) {
            EXPECT_TRUE(shown.shown.isEmpty()) << c.name;
            EXPECT_TRUE(w.text()->plainText().isEmpty()) << c.name;
            EXPECT_TRUE(waitUntil([&] { return atBob.size() > before; }, 10000)) << c.name;
        } else {
            EXPECT_EQ(shown.shown, QStringList{c.shows}) << c.name;
            EXPECT_EQ(w.text()->plainText(), "keep me") << c.name;
        }
    }
    // Nothing refused went out.
    for (const auto& m : atBob) EXPECT_EQ(m->toUserId(), jid);
}

// Without anything of the test's own: the application's alert sheet.
TEST_F(ChatInputTest, ARefusalIsTheApplicationsAlertSheetOverTheWindow) {
    const QString jid = newId(), roomId = "room" + newId().left(20);
    auto g = groupRow(jid, roomId, {{me, "Me"}, {bob, "bob"}});
    g->groupStatus = 2;
    auto w = openInput(g);
    FMKit::ScopedMainWindow main(w.window.get());
    QTest::keyClicks(w.text(), "keep me");
    QTest::keyClick(w.text(), Qt::Key_Return);
    QMessageBox* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) sheet = box;
        for (auto* box : w.window->findChildren<QMessageBox*>())
            if (box->isVisible()) sheet = box;
        return sheet != nullptr;
    }));
    EXPECT_EQ(sheet->text(), FMKit::localized("JX_DissolutionGroup1"));
    EXPECT_EQ(w.text()->plainText(), "keep me");
    sheet->done(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(atBob.isEmpty());
}

TEST_F(ChatInputTest, FilesGoOutByExtensionAfterTheirUploadEvenWhenTheInputIsClosed) {
    QTemporaryDir dir;
    const QString png = writeImage(dir.filePath("wide.PNG"), {1000, 500});
    const QString mov = writeFile(dir.filePath("clip.MOV"), QByteArray(4096, 'v'));
    const QString txt = writeFile(dir.filePath("notes.txt"), "some notes\n");
    auto peer = friendRow(bob);
    NewMessages news(bob);
    {
        auto w = openInput(peer);
        QTest::keyClicks(w.text(), "first");
        // Dropped or pasted together: three file objects side by side.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(png), QUrl::fromLocalFile(mov), QUrl::fromLocalFile(txt)});
        QApplication::clipboard()->setMimeData(mime);
        w.text()->paste();
        QTest::keyClicks(w.text(), "   ");
        w.text()->insertLocalFile(txt);
        QTest::keyClicks(w.text(), "last");
        const auto items = w.text()->inputInfos();
        ASSERT_EQ(items.size(), 7);
        EXPECT_EQ(items[4].msgString, "   ");
        QTest::keyClick(w.text(), Qt::Key_Return);
        // The blank stretch stops nothing: every item went out, in order.
        EXPECT_TRUE(w.text()->plainText().isEmpty());
        ASSERT_EQ(news.ids.size(), 6);
        for (int i : {1, 2, 3, 4}) {
            const auto m = storedMine(bob, news.ids[i]);
            EXPECT_EQ(m->isSend.toInt(), 0);
            EXPECT_FALSE(m->isUpload.toBool()) << "stored before its upload";
        }
    } // the input closes while the files go up
    QList<int> types;
    for (const QString& id : news.ids) {
        const auto m = storedMine(bob, id);
        ASSERT_TRUE(m);
        types << m->typeValue();
    }
    EXPECT_EQ(types, QList<int>({1, 2, 6, 9, 9, 1}));
    const auto image = storedMine(bob, news.ids[1]);
    EXPECT_EQ(image->location_x.toInt(), 1000);
    EXPECT_EQ(image->location_y.toInt(), 500);
    EXPECT_EQ(image->content.size(), 32);
    EXPECT_EQ(storedMine(bob, news.ids[2])->content, "clip");
    EXPECT_EQ(storedMine(bob, news.ids[3])->fileSize.toLongLong(), 11);

    for (int i : {1, 2, 3, 4}) {
        ASSERT_TRUE(waitUntil([&] { return atBobWithId(news.ids[i]) != nullptr; }, 20000)) << "file " << i;
        const auto got = atBobWithId(news.ids[i]);
        EXPECT_TRUE(got->content.startsWith("http")) << got->content.toStdString();
        EXPECT_EQ(got->typeValue(), types[i]);
        const auto mine = storedMine(bob, news.ids[i]);
        EXPECT_TRUE(mine->isUpload.toBool());
        EXPECT_EQ(mine->content, got->content);
    }
    ASSERT_TRUE(atBobWithId(news.ids[5]));
    EXPECT_EQ(atBobWithId(news.ids[5])->content, "last");
}

TEST_F(ChatInputTest, AFileGoneBeforeReturnKeepsTheInputSendsNothingAndSaysSo) {
    QTemporaryDir dir;
    const QString txt = writeFile(dir.filePath("notes.txt"), "some notes\n");
    auto peer = friendRow(bob);
    NewMessages news(bob);
    auto w = openInput(peer);
    QTest::keyClicks(w.text(), "see ");
    ASSERT_TRUE(w.text()->insertLocalFile(txt));
    const auto before = w.text()->inputInfos();
    ASSERT_TRUE(QFile::remove(txt)); // gone between the paste and the send
    QTest::keyClick(w.text(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(news.ids.isEmpty()) << "not even the text went";
    EXPECT_EQ(w.text()->inputInfos(), before) << "the input is kept";
    QStringList notices;
    waitUntil([&] {
        notices.clear();
        for (QWidget* w : QApplication::allWidgets())
            if (auto* hud = qobject_cast<FMHUD*>(w); hud && !hud->isHidden()) notices << hud->text();
        return !notices.isEmpty();
    });
    EXPECT_TRUE(notices.contains(FMKit::localized(QStringLiteral("“%1”已不存在，未发送")).arg("notes.txt")))
        << notices.join("; ").toStdString();
}

TEST_F(ChatInputTest, AQuotedReplyIsType94WithTheQuotedRecordAndOnlyWithoutFiles) {
    auto peer = friendRow(bob);
    auto quoted = std::make_shared<JXMessageObject>();
    quoted->messageId = newId();
    quoted->setFromUserId(bob);
    quoted->setToUserId(me);
    quoted->type = qint64(1);
    quoted->content = "the question";
    quoted->isEncrypt = true;
    quoted->setEncryptType(2);
    auto w = openInput(peer);
    QSignalSpy closed(w.input, &FMChatInputView::quoteSent);
    w.input->setQuotedMessage(quoted);
    QTest::keyClicks(w.text(), "the answer");
    QTest::keyClick(w.text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !atBob.isEmpty(); }, 10000));
    const auto got = atBob.last();
    EXPECT_EQ(got->typeValue(), 94);
    const QJsonObject json = QJsonDocument::fromJson(got->objectId.toUtf8()).object();
    EXPECT_EQ(json.value("messageId").toString(), quoted->messageId);
    EXPECT_EQ(json.value("content").toString(), "the question");
    EXPECT_FALSE(json.value("isEncrypt").toVariant().toBool());
    EXPECT_EQ(json.value("encryptType").toInt(), 0);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(w.input->quotedMessage());
}

TEST_F(ChatInputTest, TwoClientsSeeEachOthersTextsAndMentions) {
    auto peer = friendRow(bob);
    NewMessages news(bob);
    auto w = openInput(peer);
    QTest::keyClicks(w.text(), "hello bob");
    QTest::keyClick(w.text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !atBob.isEmpty(); }, 10000));
    EXPECT_EQ(atBob.last()->content, "hello bob");
    EXPECT_EQ(atBob.last()->chatType, 1);

    // Bob answers through his client; alice's application stores it.
    auto reply = std::make_shared<JXMessageObject>();
    reply->setMsgId();
    reply->type = qint64(1);
    reply->content = "hello " + firstToken();
    reply->setFromUserId(bob);
    reply->setToUserId(me);
    reply->fromUserName = "Bob";
    bobIm->sendMessage(reply);
    ASSERT_TRUE(waitUntil([&] { return news.ids.contains(reply->messageId); }, 10000));
    EXPECT_EQ(storedMine(bob, reply->messageId)->content, "hello " + firstToken());

    // In a group: alice mentions bob, bob mentions alice back.
    const QString jid = newId(), roomId = "room" + newId().left(20);
    auto group = groupRow(jid, roomId, {{me, "Me"}, {bob, "bob"}});
    NewMessages inGroup(jid);
    auto g = openInput(group);
    QTest::keyClicks(g.text(), "@bo");
    QTest::keyClick(g.text(), Qt::Key_Down);
    QTest::keyClick(g.text(), Qt::Key_Return);
    QTest::keyClick(g.text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return atBob.size() == 2; }, 10000));
    EXPECT_EQ(atBob.last()->content, "@bob"); // trimmed
    EXPECT_EQ(atBob.last()->objectId, bob);
    auto back = std::make_shared<JXMessageObject>();
    back->setMsgId();
    back->type = qint64(1);
    back->content = "@Me yes";
    back->objectId = me;
    back->setFromUserId(bob);
    back->setToUserId(jid);
    back->setIsGroup(true);
    back->fromUserName = "bob";
    bobIm->sendMessage(back, jid);
    ASSERT_TRUE(waitUntil([&] { return inGroup.ids.contains(back->messageId); }, 10000));
    const auto stored = storedMine(jid, back->messageId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->content, "@Me yes");
    EXPECT_EQ(stored->objectId, me);
}

TEST_F(ChatInputTest, APeerWhoseRowIsNotStoredYetStillGetsTheText) {
    auto peer = std::make_shared<FMUserModel>();
    peer->userId = bob;
    peer->setUserNickname("Bob");
    auto w = openInput(peer);
    QTest::keyClicks(w.text(), "first words");
    QTest::keyClick(w.text(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !atBob.isEmpty(); }, 10000));
    EXPECT_EQ(atBob.last()->content, "first words");
    EXPECT_EQ(atBob.last()->toUserId(), bob);
}
