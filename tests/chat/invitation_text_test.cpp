// Texts as the English interface shows them: a group invitation row's title
// (the inviter, the invitation and the group's name read as separate words),
// and texts that once showed Chinese or read wrongly in English, each beside
// the Chinese it must keep.
#include "ChatFixture.h"

#include "foundation/JXConstant.h"
#include "foundation/TimeUtil.h"
#include "presentation/FMChatRows.h"
#include "presentation/FMFavouriteRows.h"
#include "presentation/FMFavourites.h"
#include "presentation/FMLeftMenu.h"
#include "presentation/FMSharedFiles.h"
#include "support/InterfaceLanguage.h"

#include <functional>

using namespace chattest;

namespace {

class InvitationText : public ChatFixture {
protected:
    // The language is kept in the settings and in a shared instance, both of which outlast a test.
    // The setting goes first, so an instance created afterwards cannot pick up "en" again.
    void TearDown() override {
        QSettings().remove("kLocalLanguage");
        JXConstant::destroyInstance();
        ChatFixture::TearDown();
    }
};

TEST_F(InvitationText, TheInviterTheInvitationAndTheGroupAreSeparateWords) {
    QSettings().setValue("kLocalLanguage", "en");
    // The setting is written before the instance is dropped, because the next sharedInstance()
    // call builds a new one that must see it. The ASSERT stops the test if the language did not
    // take hold.
    JXConstant::destroyInstance();
    ASSERT_EQ(JXConstant::sharedInstance()->sysLanguage(), "en");
    JXMessageObject m;
    m.type = qint64(45);
    m.setFromUserId(uniqueUserId());
    m.setToUserId(me);
    m.fromUserName = "Bob";
    m.objectId = "short";
    m.content = "weekend hikers";
    EXPECT_EQ(FMChatRows::rowValue(m, me).title, "Bob invited you to join the group chat weekend hikers");
}

// The ids decide whether the packet was sent or received, by comparison with the account passed to
// redPacketText. The names stay bob and alice whichever way it goes, and only the "taken" text
// shows them.
JXMessageObject redPacket(int type, const QString& from, const QString& to) {
    JXMessageObject m;
    m.type = qint64(type);
    m.setFromUserId(from);
    m.setToUserId(to);
    m.fromUserName = "bob";
    m.toUserName = "alice";
    return m;
}

// changeVideoChatContent() writes the sentence into the content from the type and the length, in
// the language in force at the call, so the record has to be built anew for each language.
QString callRecord(int type, qint64 seconds) {
    JXMessageObject m;
    m.type = qint64(type);
    m.timeLen = seconds;
    m.changeVideoChatContent();
    return m.content;
}

// Every text is produced twice from the same table, once per language, so a change made for the
// English wording cannot alter the Chinese unnoticed.
TEST(InterfaceTexts, EnglishReadsAsEnglishAndChineseStaysAsItWas) {
    const QString me = "88000001", peer = "88000002";
    const double day = 1700000000; // 2023-11-14 22:13 UTC
    struct Case {
        const char* what;
        // A function rather than a finished string: the table is built before any language is
        // chosen, and the text must be worked out inside the loop. The captures by reference are
        // fine because the locals outlive the table.
        std::function<QString()> text;
        QString en, zh;
    };
    const Case cases[] = {
        {"a red packet received", [&] { return FMChatRows::redPacketText(redPacket(28, peer, me), me); },
         "Red packet received; please view it on your phone", "收到红包请在手机端查看"},
        {"a red packet sent", [&] { return FMChatRows::redPacketText(redPacket(28, me, peer), me); },
         "Red packet sent; please view it on your phone", "发出红包请在手机端查看"},
        {"a red packet taken", [&] { return FMChatRows::redPacketText(redPacket(83, peer, me), me); },
         "bob took the red packet from alice", "bob领取了alice的红包"},
        {"a favourite's date", [&] { return FMFavouritesListModel::dateText(day); }, "2023-11-14", "2023年11月14日"},
        {"a favourite row's date", [&] { return FMFavouriteRows::dateText(day * 1000); }, "2023-11-14",
         "2023年11月14日"},
        {"a shared file's date", [&] { return FMSharedFileListModel::dateText(day); }, "2023-11-14", "2023年11月14日"},
        {"a voice call of no length", [] { return callRecord(104, 0); }, "Ended a voice call. Duration: 0s",
         "结束了语音通话,通话时长:0秒"},
        {"a video call", [] { return callRecord(114, 65); }, "Ended a video call. Duration: 65s",
         "结束了视频通话,通话时长:65秒"},
        {"a screen sharing", [] { return callRecord(144, 65); }, "Ended a screen sharing. Duration: 01:05",
         "结束了屏幕共享,通话时长:01:05"},
        {"the favourites tab", [] { return FMLeftMenu::items().at(4).title; }, "Favourites", "收藏"},
        {"collecting a message", [] { return FMChatRows::menuTitle(FMChatRows::Collect); }, "Save to favourites", "收藏"},
        {"a favourite's source", [] { return FMFavouritesListModel::fromText("Ann"); }, "From: Ann", "来自:Ann"},
        {"the source label", [] { return JXConstant::sharedInstance()->LocalizedWithStr("来自:") + "Ann"; },
         "From: Ann", "来自:Ann"},
    };
    // The expected dates hold only in a fixed zone: at 22:13 UTC, a zone two hours ahead already
    // shows 15 November.
    TimeUtil::setTimeZoneId("UTC");
    for (const QString language : {"en", "zh"}) {
        // Lives for one pass of the loop, so all the cases of a language are read while it is in
        // force.
        quibtest::InterfaceLanguage shown(language);
        for (const Case& c : cases)
            EXPECT_EQ(c.text(), language == "en" ? c.en : c.zh) << language.toStdString() << ": " << c.what;
    }
    // The zone is set through a static call and would otherwise stay fixed for later tests. The
    // checks above are EXPECTs, which do not return, so this runs even after a mismatch.
    TimeUtil::setTimeZoneId(QByteArray());
}

} // namespace
