// The application's composition, the wiring guards and the screens'
// implementation of what the core asks of them.
#include "app/AppWiring.h"
#include "app/FMWidgetsUserInterface.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMThread.h"
#include "foundation/FMUserInterface.h"
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A fixed id is enough to tell two wired accounts apart. The guards are given a bare pointer, so
// an account is declared before the guards that use it and outlives them.
struct NamedAccount : FMIdentity {
    explicit NamedAccount(QString id) : id(std::move(id)) {}
    QString userId() const override { return id; }
    QString id;
};

// Pending events run first, so that a box whose showing was queued is found as well. Gives the
// first visible message box, or nullptr when there is none.
QMessageBox* openBox() {
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

// The box must have the button asked for, since button() gives nullptr for one it lacks. The
// events run afterwards so that whatever the click queued is done when this returns.
void click(QMessageBox* box, QMessageBox::StandardButton which) {
    box->button(which)->click();
    QCoreApplication::processEvents();
}

} // namespace

TEST(Wiring, NestedGuardsPutBackWhatWasThere) {
    ASSERT_EQ(FMAccount::current(), nullptr);
    NamedAccount a("a"), b("b");
    {
        // Each guard remembers what the slot held and puts it back when its scope closes, so the
        // slot reads a, b, nothing, b, a and then nothing again.
        FMScopedWiring<FMIdentity> outer(&a);
        EXPECT_EQ(FMAccount::get().userId(), "a");
        {
            FMScopedWiring<FMIdentity> inner(&b);
            EXPECT_EQ(FMAccount::get().userId(), "b");
            {
                FMScopedWiring<FMIdentity> empty(nullptr);
                // get() gives a reference even when nothing is wired, so callers need no null
                // check; current() is the one that shows an empty slot. The addresses are compared
                // to tell the fallback from another identity with an empty id.
                EXPECT_EQ(&FMAccount::get(), &FMIdentity::fallback()) << "an empty slot answers the fallback";
                EXPECT_TRUE(FMAccount::get().userId().isEmpty());
            }
            EXPECT_EQ(FMAccount::get().userId(), "b");
        }
        EXPECT_EQ(FMAccount::get().userId(), "a");
    }
    EXPECT_EQ(FMAccount::current(), nullptr);
}

TEST(Wiring, TheCompositionInstallsTheScreensAndTakesThemBack) {
    ASSERT_EQ(FMUI::current(), nullptr);
    AppWiring::install();
    ASSERT_NE(AppWiring::userInterface(), nullptr);
    EXPECT_EQ(FMUI::current(), AppWiring::userInterface());
    // The settings tests cast the installed interface to this class without a check, so the
    // concrete type matters as well as the pointer.
    EXPECT_NE(dynamic_cast<FMWidgetsUserInterface*>(FMUI::current()), nullptr);
    // install() must be paired with this call: a slot left filled would fail the empty-slot
    // assertion at the top of this test in a later run within the process.
    AppWiring::uninstall();
    EXPECT_EQ(FMUI::current(), nullptr);
    EXPECT_EQ(AppWiring::userInterface(), nullptr);
}

TEST(WidgetsUserInterface, AlertsAndQuestionsAnswerWithoutBlocking) {
    FMWidgetsUserInterface ui;
    FMScopedWiring<FMUserInterface> installed(&ui);
    struct Case {
        const char* name;
        bool question;
        QMessageBox::StandardButton press;
        bool expectCalled;
    } cases[] = {
        {"alert dismissed", false, QMessageBox::Ok, true},
        {"question confirmed", true, QMessageBox::Ok, true},
        {"question cancelled", true, QMessageBox::Cancel, false},
    };
    for (const Case& c : cases) {
        bool called = false;
        // An alert's callback runs when it is dismissed, a question's only when it is confirmed,
        // so the cancelled question must leave called at false.
        if (c.question) FMUI::get().confirm("sure?", [&] { called = true; });
        else FMUI::get().alert("gone", [&] { called = true; });
        // The call has returned with the box still open.
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(box->text(), c.question ? "sure?" : "gone") << c.name;
        EXPECT_FALSE(called) << c.name;
        click(box, c.press);
        EXPECT_EQ(called, c.expectCalled) << c.name;
        // Deferred deletions wait for an event loop and none is running here, so they are
        // delivered by hand before the next case opens its box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(openBox(), nullptr) << c.name;
    }
}

TEST(WidgetsUserInterface, OverlayAndRelaunch) {
    // The overlay covers the main window and waits on the toolkit's clock:
    // the test gives it a window and moves the clock itself.
    ui_test::KitFixture kit;
    FMWidgetsUserInterface ui;
    // The duration is in milliseconds while the clock advances in seconds: a duration of 1 is over
    // after advance(0.001).
    ui.setOverlayDuration(1);
    ui.hudShowLoading();
    kit.clock->advance(1.0); // the loading overlay shows after a second
    EXPECT_FALSE(ui.overlayText().isEmpty());
    ui.hudHideLoading();
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.overlayText().isEmpty());
    ui.hudShowError("failed");
    // No time passes, yet the error text must already be up, unlike the loading overlay, which
    // waits a second.
    kit.clock->advance(0);
    EXPECT_EQ(ui.overlayText(), "failed");
    kit.clock->advance(0.001);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.overlayText().isEmpty()) << "a transient text goes away";

    QString started;
    // Takes the place of the real process start: the program is noted, nothing is launched, and
    // true reports that the start worked.
    ui.setStarter([&](const QString& program, const QStringList&) {
        started = program;
        return true;
    });
    ui.relaunch();
    EXPECT_EQ(started, QCoreApplication::applicationFilePath());
    QCoreApplication::processEvents(); // the queued quit finds no running loop here
}

TEST(Threading, MainThreadIsTheApplicationsThread) {
    EXPECT_TRUE(FMThread::isMainThread());
    // Begins as true, so the check fails if the thread never wrote its answer.
    bool elsewhere = true;
    std::thread([&] { elsewhere = FMThread::isMainThread(); }).join();
    EXPECT_FALSE(elsewhere);
}
