// The account's database file as a hostile local setup leaves it: a link
// where the file goes (to another account's file on this desktop, symbolic
// or hard) or a folder. The sign-in through the login screen never opens the
// other account's file: it ends on the login screen with a sentence in the
// interface's language saying this account's data could not be opened.
// Once the place is cleared, the same account signs in.
#include "ShellFixture.h"

#include "foundation/FMFileManager.h"
#include "session/FMAccountSession.h"
#include "storage/FDBDatabase.h"
#include "support/InterfaceLanguage.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/kit/FMTextField.h"
#include "ui/login/FMLoginView.h"
#include "ui/login/FMLoginViewController.h"

#include <QCryptographicHash>
#include <QDir>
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
        ASSERT_TRUE(waitUntil([] { return !shownAlerts().isEmpty(); }, 20000)) << "the sign-in ends in a sentence";
        ASSERT_TRUE(quibtest::waitSettled());
        QList<QMessageBox*> alerts = shownAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->text(), c.sentence);
        EXPECT_FALSE(app->session()) << "no session of a database that is not the account's";
        EXPECT_FALSE(app->mainNavigation());
        ASSERT_TRUE(app->loginNavigation()) << "a login screen for another try";
        EXPECT_FALSE(JXServer::sharedInstance()->isLogin) << "the sign-in over HTTP is undone";
        EXPECT_EQ(digestOf(others), othersBefore) << "the other account's file is unchanged";
        EXPECT_FALSE(QFileInfo::exists(others + "-wal") || QFileInfo::exists(others + "-shm"))
            << "nothing opened the other account's file";
        QTest::mouseClick(alerts.first()->buttons().first(), Qt::LeftButton);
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
