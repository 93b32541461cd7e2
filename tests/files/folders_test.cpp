// Local folders of the transfers and the names they may take in the cache.
#include "FilesTestSupport.h"

#include "files/ChatCacheFileUtil.h"
#include "files/FMFileNames.h"
#include "foundation/FMFileManager.h"

#include <QFileInfo>

using namespace files_test;

namespace {

// The file manager is one shared object, so an account id set in one test would carry into the
// next. The fixture signs in as 55501 and empties the manager's id after each test.
class Folders : public ::testing::Test {
protected:
    quibtest::SignedIn signedIn{"55501"};
    void TearDown() override { FMFileManager::sharedManager()->setAccountId(QString()); }
};

} // namespace

TEST_F(Folders, LiveUnderTheXdgFoldersAreMadeLazilyAndAgainWhenRemoved) {
    auto fm = FMFileManager::sharedManager();
    fm->setAccountId("55501");
    const QString data = tempHome().root + "/data/quib";
    const QString cacheRoot = tempHome().root + "/cache/quib";
    // Clears what an earlier test may have left, as leftovers would fail the next check even if
    // nothing had been made early.
    QDir(cacheRoot + "/55501").removeRecursively();
    EXPECT_FALSE(QFileInfo::exists(cacheRoot + "/55501/DestoryAfterRead")) << "nothing is made before it is asked for";

    // The four getters run while this array is filled, so their folders must exist before the loop
    // starts, and the loop only looks at the results. The fileCaches path carries no account id;
    // the other three do.
    const struct {
        QString got;
        QString want;
    } cases[] = {
        {fm->fileCachePath(), cacheRoot + "/fileCaches"},
        {fm->fileUploadRecordPath(), data + "/55501"},
        {fm->fileDBPath(), data + "/55501/DB"},
        {fm->fileCachePathDestoryAfterRead(), cacheRoot + "/55501/DestoryAfterRead"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
        EXPECT_TRUE(QFileInfo(c.got).isDir()) << c.got;
    }
    // Removed while running: the next read makes it again, same path.
    QDir(cacheRoot).removeRecursively();
    // This call is what makes the folder again, so it has to come before the isDir check below.
    EXPECT_EQ(fm->fileCachePath(), cacheRoot + "/fileCaches");
    EXPECT_TRUE(QFileInfo(cacheRoot + "/fileCaches").isDir());

    // Another account: its own record folder, the same shared cache.
    fm->setAccountId("55502");
    EXPECT_EQ(fm->fileUploadRecordPath(), data + "/55502");
    EXPECT_EQ(fm->fileCachePath(), cacheRoot + "/fileCaches");
    // No usable account: per-account folders answer nothing and make nothing.
    fm->setAccountId("../x");
    // The manager's id is already unusable as a folder name; emptying the signed-in account's id
    // too leaves neither of them to name a folder.
    signedIn.account.id.clear();
    EXPECT_TRUE(fm->fileUploadRecordPath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(data + "/x"));
}

// The yes/no check and the path builder must agree on every name: an accepted name is joined
// unchanged, a refused one gives an empty path and not a cleaned-up one. Callers can therefore
// test for empty.
TEST(FileNames, HostileNamesNeverNameAFileOutsideTheFolder) {
    const QString folder = "/tmp/quib-names-test/cache";
    // Joined naively, "a/../../../../tmp/x" would enter a, climb past cache, quib-names-test and
    // tmp to the root, and end at /tmp/x. Backslashes and slash look-alikes are refused too,
    // although Linux does not treat them as separators. The 300-letter name is over the usual
    // 255-byte limit for a file name.
    const struct {
        QString name;
        bool safe;
    } cases[] = {
        {"invoice.pdf", true},
        {".bashrc", true}, // a hidden name still lies inside the folder
        {QString::fromUtf8("发票 2024.pdf"), true},
        {"", false},
        {".", false},
        {"..", false},
        {"../../.bashrc", false},
        {"/etc/passwd", false},
        {"a/../../../../tmp/x", false},
        {"a\\..\\x", false},
        {QString::fromUtf8("..\u2215..\u2215etc\u2215passwd"), false}, // division slash
        {QString::fromUtf8("a\uFF0Fb"), false},                         // fullwidth solidus
        {QString("a") + QChar(0) + "b", false},                         // NUL
        {"line\nbreak.txt", false},
        {QString::fromUtf8("invoice\u202Efdp.exe"), false},             // right-to-left override
        {QString::fromUtf8("a\u200Fb"), false},                         // right-to-left mark
        {QString(300, 'a'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FMFileNames::isSafeFileName(c.name), c.safe) << c.name.toStdString();
        const QString path = FMFileNames::pathInFolder(folder, c.name);
        if (c.safe) {
            EXPECT_EQ(path, folder + "/" + c.name);
            EXPECT_TRUE(FMFileNames::isInsideFolder(path, folder));
        } else {
            EXPECT_TRUE(path.isEmpty()) << c.name.toStdString();
        }
    }
}

// Order matters here. Splitting "..%2F..%2Fetc%2Fpasswd" first keeps it whole, and decoding then
// gives "../../etc/passwd", which is refused. Decoding first would leave just "passwd", which
// would pass. The query is dropped, and a URL ending in a slash gives an empty name.
TEST(FileNames, UrlComponentsAreDecodedAfterSplittingSoAnEncodedSlashIsRefused) {
    const struct {
        QString url;
        QString name;
        bool safe;
    } cases[] = {
        {"http://h/files/a%20b.pdf?x=1", "a b.pdf", true},
        {"https://h/x/0123456789abcdef0123456789abcdef.jpg", "0123456789abcdef0123456789abcdef.jpg", true},
        {"http://h/x/..%2F..%2Fetc%2Fpasswd", "../../etc/passwd", false},
        {"http://h/x/%2e%2e", "..", false},
        {"http://h/x/evil%E2%80%AEfdp.exe", QString::fromUtf8("evil\u202Efdp.exe"), false},
        {"http://h/x/a%00b", QString("a") + QChar(0) + "b", false},
        {"http://h/", "", false},
    };
    for (const auto& c : cases) {
        const QString name = FMFileNames::lastComponentOfURL(c.url);
        EXPECT_EQ(name, c.name) << c.url.toStdString();
        EXPECT_EQ(FMFileNames::isSafeFileName(name), c.safe) << c.url.toStdString();
    }
}

// One function only cuts, the other also repairs: the direction override becomes "_", a leading
// dot goes, and ".." shrinks to nothing. A backslash separates as a slash does, and a trailing
// slash gives an empty name, not the folder before it.
TEST(FileNames, APathsLastComponentIsCutInOnePlaceAndMadeSafeOnlyWhereAsked) {
    const struct {
        QString path;
        QString last;  // as it is
        QString safe;  // made safe
    } cases[] = {
        {"/a/b/c.pdf", "c.pdf", "c.pdf"},
        {"c.pdf", "c.pdf", "c.pdf"},
        {"C:\\Users\\x\\d.doc", "d.doc", "d.doc"},
        {"/a/b/", "", ""},
        {"", "", ""},
        {"/x/.bashrc", ".bashrc", "bashrc"},
        {"../..", "..", ""},
        {QString::fromUtf8("/x/evil\u202Efdp.exe"), QString::fromUtf8("evil\u202Efdp.exe"), "evil_fdp.exe"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FMFileNames::lastComponentOfPath(c.path), c.last) << c.path.toStdString();
        EXPECT_EQ(FMSafeName::lastSafeComponent(c.path), c.safe) << c.path.toStdString();
    }
}

// A number already in brackets is taken off before counting, so "report(2).pdf" starts again at
// "report.pdf" and does not grow into "report(2)(1).pdf". Brackets holding something else, as in
// "a(x).txt", belong to the name and stay.
TEST(FileNames, CandidatesRestartNumberingAndKeepTheExtension) {
    const struct {
        QString file;
        QStringList first;
    } cases[] = {
        {"/c/invoice.pdf", {"invoice.pdf", "invoice(1).pdf", "invoice(2).pdf"}},
        {"/c/report(2).pdf", {"report.pdf", "report(1).pdf", "report(2).pdf"}},
        {"/c/invoice(3).PDF", {"invoice.PDF", "invoice(1).PDF", "invoice(2).PDF"}},
        {"/c/README", {"README", "README(1)", "README(2)"}},
        {"/c/a(x).txt", {"a(x).txt", "a(x)(1).txt", "a(x)(2).txt"}},
    };
    for (const auto& c : cases) {
        // Index 0 is the plain name and index n puts (n) before the extension, or at the end if
        // there is none. The folder is left out of the result.
        const FMFileNames::Candidates names(c.file);
        EXPECT_EQ((QStringList{names.at(0), names.at(1), names.at(2)}), c.first) << c.file.toStdString();
    }
}

TEST_F(Folders, ChatFoldersAreMadePerFriendAndNeverOutsideTheAccount) {
    FMFileManager::sharedManager()->setAccountId("55503");
    auto util = ChatCacheFileUtil::sharedInstance();
    const QString doc = tempHome().root + "/data/quib/55503/";
    EXPECT_EQ(util->userDocPath(), doc);
    // Types 1 and 2 have a subfolder; 0 and 3 fall back to the friend's own folder. The returned
    // path ends in a slash in each case.
    const struct {
        int type;
        QString tail;
    } cases[] = {{1, "voice/"}, {2, "image/"}, {0, ""}, {3, ""}};
    for (const auto& c : cases) {
        const QString path = util->chatCachePathWithFriendId("777", c.type);
        EXPECT_EQ(path, doc + "chatLog/777/" + c.tail);
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
    for (const QString& bad : {QString(".."), QString("../../x"), QString("a/b"), QString()})
        EXPECT_TRUE(util->chatCachePathWithFriendId(bad, 1).isEmpty()) << bad;
    // Taken literally, chatLog/.. is the account folder itself, so the check below would fail if
    // the id were followed.
    util->deleteFriendChatCacheWithFriendId("..");
    EXPECT_TRUE(QFileInfo(doc).isDir()) << "a hostile id deletes nothing";

    // The result is a full path in the shared cache, not a bare name, and no file exists there
    // yet, which the first delete relies on.
    const QString wav = JXFileInfo::getUUIDFileName("wav");
    EXPECT_NE(wav, JXFileInfo::getUUIDFileName("wav"));
    EXPECT_TRUE(wav.startsWith(FMFileManager::sharedManager()->fileCachePath() + "/"));
    EXPECT_TRUE(wav.endsWith(".wav"));
    EXPECT_TRUE(ChatCacheFileUtil::deleteWithContentPath(wav)) << "nothing there: nothing to do";
    // Has to stop the test on failure: deleting a missing file also returns true, so the checks
    // after it would pass without a file ever having been written.
    ASSERT_TRUE(writeFile(wav, "RIFF"));
    EXPECT_TRUE(ChatCacheFileUtil::deleteWithContentPath(wav));
    EXPECT_FALSE(QFile::exists(wav));
    util->deleteAllFriendChatDoc();
    EXPECT_FALSE(QFileInfo::exists(doc + "chatLog"));
    util->destroyInstance();
}
