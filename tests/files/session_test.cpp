// The account session owns the transfer registry.
#include "FilesTestSupport.h"

#include "foundation/FMSingleton.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "session/FMAccountSession.h"

using namespace files_test;

TEST(FilesSession, TheRegistryLivesWithTheAccountSession) {
    JXSessionSecrets::setUseKeychain(false);
    // A registry left over from an earlier test would confuse the checks on who owns the instance,
    // so it is ended first.
    if (auto m = FMSingletonSlot<FMOSSFileManager>::peek()) m->destroyInstance();
    QStringList built;
    {
        FMAccountSession session("10000901");
        // Connected before start(), since the services are announced while it runs and the list is
        // checked straight afterwards.
        QObject::connect(&session, &FMAccountSession::serviceBuilt, [&built](const QString& s) { built << s; });
        session.start();
        EXPECT_TRUE(built.contains("files"));
        // The order of the announcements is the order of building: names must come before files.
        EXPECT_LT(built.indexOf("names"), built.indexOf("files"));
        ASSERT_TRUE(session.files());
        EXPECT_EQ(session.files(), FMSingletonSlot<FMOSSFileManager>::peek());
        EXPECT_EQ(session.files()->ossUploadRecordPath(), tempHome().root + "/data/quib/10000901");
        session.end();
        EXPECT_FALSE(session.files());
        EXPECT_FALSE(FMSingletonSlot<FMOSSFileManager>::peek()) << "ended with the session";
    }
    FDBDatabase::shared()->destroyInstance();
}
