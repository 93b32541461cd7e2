// The account's database file as a hostile local setup leaves it: a link
// where the file goes (to another account's file on this desktop, symbolic
// or hard) or a folder. The sign-in through the login screen never opens the
// other account's file: it ends on the login screen with a sentence in the
// interface's language saying this account's data could not be opened.
// Once the place is cleared, the same account signs in. A data folder behind
// links, or one of any depth, signs in.
#include "ShellFixture.h"

#include "foundation/FMFileManager.h"
#include "session/FMAccountSession.h"
#include "storage/FDBDatabase.h"
#include "support/DeepFolder.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>
#include <unistd.h>

using namespace shelltest;

namespace {

QList<QMessageBox*> shownAlerts() {
    QList<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out << box;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && !out.contains(box)) out << box;
    return out;
}

QByteArray digestOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Every file below `folder` by its path relative to it, with its bytes' digest
// (a folder or a link by its kind).
QMap<QString, QByteArray> treeOf(const QString& folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        const QString key = QDir(folder).relativeFilePath(entry.filePath());
        out[key] = entry.isSymLink() ? "link" : entry.isDir() ? "folder" : digestOf(entry.filePath());
    }
    return out;
}

// Another account's database on this desktop, closed, with a row of its own.
void writeOthersDatabase(const QString& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE secrets (t); INSERT INTO secrets VALUES ('the other account''s');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

class AccountFile : public ShellServerTest {
protected:
    // Takes the launched application down (the account signed out) as the
    // program's end does, so the next case launches afresh.
    void endTheProgram() {
        if (app && app->session()) app->logout();
        closeAlerts();
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        app.reset();
        AppWiring::uninstall();
        JXServer::sharedInstance()->destroyInstance();
    }

    // Types the account's phone number and password into the login screen
    // the window shows and presses the button.
    void signInThroughTheForm(const quibtest::TestLoginService::Account& a) {
        ASSERT_TRUE(waitUntil([&] { return app->loginNavigation() && app->loginNavigation()->topViewController(); }));
        auto* login = qobject_cast<FMLoginViewController*>(app->loginNavigation()->topViewController());
        ASSERT_TRUE(login);
        FMLoginView* form = login->mainView();
        form->accountField->clear();
        QTest::keyClicks(form->accountField, a.telephone);
        QTest::keyClicks(form->passwordField->secureTextField(), a.password);
        QTest::mouseClick(form->confirmButton, Qt::LeftButton);
    }
    // A launch signed in through the form: the main window follows, on the
    // account's session, without an alert.
    void launchAndSignIn(const quibtest::TestLoginService::Account& a) {
        launch();
        ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(a));
        ASSERT_TRUE(waitUntil([&] { return app->mainNavigation() != nullptr || !shownAlerts().isEmpty(); }, 20000));
        EXPECT_TRUE(shownAlerts().isEmpty()) << shownAlerts().value(0)->text();
        ASSERT_TRUE(app->mainNavigation()) << "the main window follows";
        ASSERT_TRUE(app->session());
        EXPECT_EQ(app->session()->userId(), a.userId);
    }
    // The sign-in ended in one alert saying `sentence`, on the login screen
    // with no session; answers it (null when it did not).
    QMessageBox* refusedWith(const QString& sentence) {
        if (!waitUntil([] { return !shownAlerts().isEmpty(); }, 20000)) {
            ADD_FAILURE() << "the sign-in ends in a sentence";
            return nullptr;
        }
        EXPECT_TRUE(quibtest::waitSettled());
        const QList<QMessageBox*> alerts = shownAlerts();
        EXPECT_EQ(alerts.size(), 1);
        if (alerts.size() != 1) return nullptr;
        EXPECT_EQ(alerts.first()->text(), sentence);
        EXPECT_FALSE(app->session()) << "no session of a database that is not the account's";
        EXPECT_FALSE(app->mainNavigation());
        EXPECT_TRUE(app->loginNavigation()) << "a login screen for another try";
        return app->loginNavigation() ? alerts.first() : nullptr;
    }
};

TEST_F(AccountFile, AnotherFileAtTheAccountsPlaceIsNeverOpenedAndTheSignInEndsWithASentence) {
    enum Planted { SymbolicLink, HardLink, Folder };
    struct Case {
        const char* what;
        Planted planted;
        const char* language;
        QString sentence;
    };
    const QList<Case> cases = {
        {"a symbolic link to another account's file", SymbolicLink, "en",
         "This account's data on this computer could not be opened. Check its data folder, then sign in again."},
        {"a hard link to another account's file", HardLink, "zh",
         QString::fromUtf8("本机上此账号的数据无法打开，请检查其数据文件夹后重新登录")},
        {"a folder", Folder, "en",
         "This account's data on this computer could not be opened. Check its data folder, then sign in again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quibtest::InterfaceLanguage language{QString::fromLatin1(c.language)};
        const auto& alice = addAccount();
        const auto& other = addAccount();
        const QString others = FDBDatabase::fileForAccount(other.userId);
        ASSERT_NO_FATAL_FAILURE(writeOthersDatabase(others));
        const QByteArray othersBefore = digestOf(others);
        const QString place = FDBDatabase::fileForAccount(alice.userId); // emptied once already: kept from now on
        switch (c.planted) {
        case SymbolicLink: ASSERT_TRUE(QFile::link(others, place)); break;
        case HardLink: ASSERT_EQ(::link(QFile::encodeName(others).constData(), QFile::encodeName(place).constData()), 0); break;
        case Folder: ASSERT_TRUE(QDir().mkpath(place)); break;
        }

        launch();
        ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(alice));
        QMessageBox* alert = refusedWith(c.sentence);
        ASSERT_TRUE(alert);
        EXPECT_FALSE(JXServer::sharedInstance()->isLogin) << "the sign-in over HTTP is undone";
        EXPECT_EQ(digestOf(others), othersBefore) << "the other account's file is unchanged";
        EXPECT_FALSE(QFileInfo::exists(others + "-wal") || QFileInfo::exists(others + "-shm"))
            << "nothing opened the other account's file";
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return shownAlerts().isEmpty(); }));

        // The place cleared, the same account signs in on the new login screen.
        if (c.planted == Folder) ASSERT_TRUE(QDir(place).removeRecursively());
        else ASSERT_TRUE(QFile::remove(place));
        ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(alice));
        ASSERT_TRUE(waitUntil([&] { return app->mainNavigation() != nullptr; }, 20000)) << "the main window follows";
        ASSERT_TRUE(app->session());
        EXPECT_EQ(app->session()->userId(), alice.userId);
        EXPECT_EQ(app->session()->database()->dbPath(), place);
        EXPECT_TRUE(QFileInfo(place).isFile() && !QFileInfo(place).isSymLink());
        EXPECT_EQ(digestOf(others), othersBefore);
        app->logout();
        closeAlerts();
        waitUntil([] { return FMHTTPTransport::requestsInFlight() == 0; }, 5000);
        app.reset();
        AppWiring::uninstall();
        JXServer::sharedInstance()->destroyInstance();
    }
}

// Homes as people have them: the home, ~/.local/share, the data folder or the
// application's own folder moved to another disk and linked back, or a home
// behind a linked mount point. The folders up to the application's own data
// folder may be links: the account signs in through the login form and its
// file lies where the links lead.
TEST_F(AccountFile, ADataFolderBehindALinkSignsInAndTheFileLiesWhereTheLinksLead) {
    const QString root = quibtest::tempHome().root + "/linked-homes";
    // The test's own home again after each case, and whatever ends the test.
    struct Home {
        const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
        void restore() const {
            qputenv("HOME", home);
            qputenv("XDG_DATA_HOME", data);
            FMFileManager::sharedManager()->setLibraryRootPath(QString());
        }
        ~Home() { restore(); }
    } const before;
    struct Case {
        const char* what;
        QString home;         // HOME, when the case sets it
        QString dataHome;     // XDG_DATA_HOME, empty: unset (~/.local/share)
        QString link, target; // the link the case makes, and where it leads
        QString realData;     // the data folder (holding "quib") the links lead to
    };
    const QList<Case> cases = {
        {"the data folder a link to another disk", QString(), root + "/1/data", root + "/1/data", root + "/1/disk/data",
         root + "/1/disk/data"},
        {"~/.local/share a link to another disk", root + "/2/home", QString(), root + "/2/home/.local/share",
         root + "/2/disk/share", root + "/2/disk/share"},
        {"the home behind a linked mount point", root + "/3/home", QString(), root + "/3/home", root + "/3/mnt/home",
         root + "/3/mnt/home/.local/share"},
        {"the application's own folder a link", QString(), root + "/4/data", root + "/4/data/quib",
         root + "/4/disk/quib", root + "/4/disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(c.target));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.link).path()));
        ASSERT_TRUE(QFile::link(c.target, c.link));
        if (!c.home.isEmpty()) qputenv("HOME", QFile::encodeName(c.home));
        if (c.dataHome.isEmpty()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", QFile::encodeName(c.dataHome));
        FMFileManager::sharedManager()->setLibraryRootPath(QString()); // as a new program works it out
        const auto& alice = addAccount();

        ASSERT_NO_FATAL_FAILURE(launchAndSignIn(alice));
        const QString file = QFileInfo(c.realData).canonicalFilePath() + "/quib/" + alice.userId + "/DB/" +
                             alice.userId.toUpper() + ".db";
        EXPECT_EQ(app->session()->database()->dbPath(), file);
        EXPECT_TRUE(app->session()->database()->FDB_executeUpdate("CREATE TABLE signed_in (a)"));
        EXPECT_TRUE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
        endTheProgram();
        before.restore();
    }
}

// The account's folder, or its "DB" folder, a link to another account's:
// through it this account would keep its file among the other's. The sign-in
// ends with the sentence and nothing is made, deleted or written there; once
// the link is gone the account signs in.
TEST_F(AccountFile, AnAccountFolderLinkedToAnothersIsRefusedAndNothingIsWrittenThroughIt) {
    const QString sentence =
        "This account's data on this computer could not be opened. Check its data folder, then sign in again.";
    enum Linked { AccountFolder, DBFolder };
    for (const Linked linked : {AccountFolder, DBFolder}) {
        SCOPED_TRACE(linked == AccountFolder ? "the account's folder" : "its \"DB\" folder");
        const auto& alice = addAccount();
        const auto& other = addAccount();
        const QString others = FDBDatabase::fileForAccount(other.userId);
        ASSERT_NO_FATAL_FAILURE(writeOthersDatabase(others));
        const QString data = FMFileManager::sharedManager()->libraryRootPath();
        const QString othersFolder = data + "/" + other.userId;
        const QString aliceFolder = data + "/" + alice.userId;
        const QString link = linked == AccountFolder ? aliceFolder : aliceFolder + "/DB";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(link).path()));
        ASSERT_TRUE(QFile::link(linked == AccountFolder ? othersFolder : othersFolder + "/DB", link));
        const auto othersTree = treeOf(othersFolder);

        launch();
        ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(alice));
        QMessageBox* alert = refusedWith(sentence);
        ASSERT_TRUE(alert);
        EXPECT_EQ(treeOf(othersFolder), othersTree) << "nothing made, deleted or written in the other's folder";
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return shownAlerts().isEmpty(); }));

        ASSERT_TRUE(QFile::remove(link));
        ASSERT_NO_FATAL_FAILURE(signInThroughTheForm(alice));
        ASSERT_TRUE(waitUntil([&] { return app->mainNavigation() != nullptr; }, 20000)) << "the main window follows";
        ASSERT_TRUE(app->session());
        const QString file = QFileInfo(aliceFolder).canonicalFilePath() + "/DB/" + alice.userId.toUpper() + ".db";
        EXPECT_EQ(app->session()->database()->dbPath(), file);
        EXPECT_TRUE(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
        EXPECT_EQ(treeOf(othersFolder), othersTree);
        endTheProgram();
    }
}

// A data folder so deep that the account's file's path passes what SQLite
// takes by name (512 bytes with "-journal" added), and one just under: the
// account signs in through the login form all the same, and its database
// stores the account's rows in its own folder there.
TEST_F(AccountFile, ADataFolderPastSqlitesNameLengthSignsInAndStoresThere) {
    struct Home {
        const QByteArray data = qgetenv("XDG_DATA_HOME");
        void restore() const {
            qputenv("XDG_DATA_HOME", data);
            FMFileManager::sharedManager()->setLibraryRootPath(QString());
        }
        ~Home() { restore(); }
    } const before;
    for (const int length : {504, 700}) {
        SCOPED_TRACE(length);
        const auto& alice = addAccount();
        const QString tail = "/quib/" + alice.userId + "/DB/" + alice.userId.toUpper() + ".db";
        const QString base = QFileInfo(quibtest::tempHome().root).canonicalFilePath() + "/deep-" + QString::number(length);
        const QString data = quibtest::deepFolder(base, length - int(tail.toUtf8().size()));
        ASSERT_TRUE(QDir().mkpath(data));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        FMFileManager::sharedManager()->setLibraryRootPath(QString()); // as a new program works it out

        ASSERT_NO_FATAL_FAILURE(launchAndSignIn(alice));
        const auto db = app->session()->database();
        EXPECT_EQ(db->dbPath(), data + tail);
        EXPECT_EQ(QFile::encodeName(db->dbPath()).size(), length);
        // The main screen's own conversations, stored once it is up and read back.
        EXPECT_TRUE(waitUntil([&] {
            const auto rows = db->FDB_executeQuery("SELECT count(*) AS n FROM friend");
            return rows && !rows->isEmpty() && rows->first().value("n").toInt() > 0;
        }, 10000));
        EXPECT_TRUE(QFileInfo(data + tail).isFile());
        EXPECT_TRUE(QFileInfo(data + tail + "-wal").isFile()) << "its log beside it";
        endTheProgram();
        before.restore();
    }
}
