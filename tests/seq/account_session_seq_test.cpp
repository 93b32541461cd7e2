// The account session owns the sequence check of its IM session.
#include "storage/StorageTestSupport.h"

#include "foundation/FMSingleton.h"
#include "http/JXSessionSecrets.h"
#include "im/JXSynSeqNo.h"
#include "im/JXXMPP.h"
#include "session/FMAccountSession.h"
#include "storage/FMMessageExpiry.h"

TEST(AccountSessionSeq, TheSessionsCheckerIsAttachedWhileItLives) {
    JXSessionSecrets::setUseKeychain(false);
    // Starts from no singletons and no shared IM session, so nothing an earlier test made can
    // stand in for this session's own.
    FMSingletonManager::sharedInstance().destroyAllSingleton();
    JXXMPP::setSharedInstance(nullptr);
    FMAccountSession session(QStringLiteral("10000778"));
    EXPECT_EQ(session.seqNo(), nullptr);
    session.start();
    ASSERT_NE(session.seqNo(), nullptr);
    ASSERT_TRUE(session.im());
    EXPECT_EQ(session.im()->seqNoChecker(), session.seqNo());
    // Taken before end(), because the last check asks the IM session itself whether it dropped the
    // pointer to the ended checker.
    const auto im = session.im();
    session.end();
    EXPECT_EQ(session.seqNo(), nullptr);
    EXPECT_EQ(im->seqNoChecker(), nullptr);
    FMMessageExpiry::shared().stop();
}
