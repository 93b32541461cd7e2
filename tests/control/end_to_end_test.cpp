// Two accounts over the test IM server: Paul sends this account a message
// and recalls it; the open conversation here shows the notice in its place.
// A third account's recalls of the same message, with its own head or
// claiming to be Paul, change nothing. Paul and Tom are sessions of their
// own in this process (their sent messages are not stored here).
#include "ControlFixture.h"

#include "foundation/TimeUtil.h"
#include "presentation/FMChatHistoryModel.h"

using namespace controltest;

namespace {

class RecallEndToEnd : public ControlTest {
protected:
    // A second client signed in to the IM server.
    JXXMPP& other(const User& u) {
        auto id = std::make_unique<quibtest::FixedIdentity>(u.id, u.token, "pw");
        id->nick = u.nick;
        auto s = std::make_unique<JXXMPP>(clock, id.get());
        s->setStoresOutgoing(false);
        s->login();
        EXPECT_TRUE(im_test::waitFor([&] { return s->isLogined() == 1; }, 10000));
        identities.push_back(std::move(id));
        others.push_back(std::move(s));
        return *others.back();
    }
    // Sends from `s` as its client does; answers once the server has it.
    std::shared_ptr<JXMessageObject> send(JXXMPP& s, const User& from, int type, const QString& content) {
        auto m = std::make_shared<JXMessageObject>();
        m->setMsgId();
        m->setFromUserId(from.id);
        m->fromUserName = from.nick;
        m->setToUserId(me.id);
        m->type = type;
        m->content = content;
        m->timeSend = TimeUtil::now();
        m->isSend = 0;
        s.sendMessage(m);
        EXPECT_TRUE(im_test::waitFor([&] { return im.ackCount(m->messageId) == 1; }, 10000));
        sync();   // relayed before the acknowledgement; processed here once this returns
        return m;
    }
    void TearDown() override {
        for (auto& s : others) s->logout();
        quibtest::waitIdle();
        others.clear();
        identities.clear();
        ControlTest::TearDown();
    }
    std::vector<std::unique_ptr<quibtest::FixedIdentity>> identities;
    std::vector<std::unique_ptr<JXXMPP>> others;
};

} // namespace

TEST_F(RecallEndToEnd, TheSendersRecallShowsTheNoticeAndAForgedOneChangesNothing) {
    const User paul = newUser("Paul");
    const User tom = newUser("Tom");
    JXXMPP& paulClient = other(paul);
    JXXMPP& tomClient = other(tom);
    im.setStampsSender(true);   // as the real server: the head names the connection's user

    const auto sent = send(paulClient, paul, 1, "meet at noon");
    const auto here = find(paul.id, sent->messageId);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->content, "meet at noon");

    FMChatHistoryModel chat(paul.id);
    const auto shown = [&](int role) {
        for (int i = 0; i < chat.rowCount(); ++i) {
            const QModelIndex at = chat.index(i);
            if (chat.data(at, FMChatHistoryModel::MessageIdRole).toString() == sent->messageId)
                return chat.data(at, role);
        }
        return QVariant();
    };
    ASSERT_EQ(shown(FMChatHistoryModel::ContentRole).toString(), "meet at noon");

    // Tom recalls Paul's message: once as himself, once claiming to be Paul.
    const QString before = snapshot(paul.id);
    send(tomClient, tom, 202, sent->messageId);
    send(tomClient, paul, 202, sent->messageId);   // body says Paul, the connection is Tom's
    EXPECT_EQ(snapshot(paul.id), before);
    EXPECT_EQ(contentOf(paul.id, sent->messageId), "meet at noon");
    EXPECT_EQ(shown(FMChatHistoryModel::ContentRole).toString(), "meet at noon");

    // Paul's own recall.
    send(paulClient, paul, 202, sent->messageId);
    const auto line = find(paul.id, sent->messageId);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->typeValue(), 10);
    EXPECT_NE(line->content, "meet at noon");
    EXPECT_FALSE(line->content.isEmpty());
    EXPECT_EQ(shown(FMChatHistoryModel::TypeRole).toInt(), 10);
    EXPECT_EQ(shown(FMChatHistoryModel::ContentRole).toString(), line->content);
    // The conversation's preview is the notice too.
    ASSERT_TRUE(row(paul.id));
    EXPECT_EQ(row(paul.id)->content, line->content);
}
