// A group invitation row's title as the English interface shows it: the
// inviter, the invitation and the group's name read as separate words.
#include "ChatFixture.h"

#include "foundation/JXConstant.h"
#include "presentation/FMChatRows.h"

using namespace chattest;

namespace {

class InvitationText : public ChatFixture {
protected:
    void TearDown() override {
        QSettings().remove("kLocalLanguage");
        JXConstant::destroyInstance();
        ChatFixture::TearDown();
    }
};

TEST_F(InvitationText, TheInviterTheInvitationAndTheGroupAreSeparateWords) {
    QSettings().setValue("kLocalLanguage", "en");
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

} // namespace
