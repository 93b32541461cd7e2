// The quick look over images from the test file server: where it opens and
// moves to, paging and its buttons, the keys, zoom steps about the centre,
// rotation, copying the address and saving the downloaded image. Also the
// file card image the input shows for a file about to be sent.
#include "MediaFixture.h"
#include "support/InterfaceLanguage.h"
#include "support/ShownWindows.h"

#include "presentation/FMMediaRows.h"
#include "ui/chat/FMFileCell.h"
#include "ui/kit/FMKit.h"
#include "ui/media/JJIKImageQLWC.h"
#include "ui/media/JJQuickLookWC.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QTest>

using namespace media_test;

namespace {

// Drives the two image windows with real key and mouse events over PNGs that a local file server
// hands out, and checks one painted file card. Pictures load asynchronously, so the tests open a
// window, wait until currentImage is there or has the expected size, and then check geometry,
// zoom, paging or saved bytes. JJQuickLookWC is made for a showing and destroyed on closing, while
// JJIKImageQLWC is one shared instance that outlives the tests, so each test gives it its items
// again. The save dialog is replaced by a hook that reads the fixture's savePath. The generated
// PNGs serve both as what the server sends and as what a saved file must equal.
QByteArray png(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class QuickLook : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test asks a server
        // that did not start for its addresses.
        ASSERT_TRUE(server.start());
        server.setFile("q/wide.png", png(640, 320));
        server.setFile("q/tall.png", png(200, 500));
        // The hook reads savePath when it is called, not when it is installed, so a test can
        // change the answer between two saves. An empty path stands for a cancelled dialog.
        JJQuickLookWC::askSavePath() = [this](QWidget*, const QString& proposed) {
            proposedName = proposed;
            return savePath;
        };
    }
    void TearDown() override {
        // Tests that close the window themselves leave nothing here, hence the null check.
        if (JJQuickLookWC* w = JJQuickLookWC::shared()) w->close();
        // Closing finishes through the event loop, so the wait comes before the fixture's server
        // is destroyed.
        quibtest::waitIdle();
    }
    // Index 0 is the 640 by 320 picture and index 1 the 200 by 500 one; tests tell the pages apart
    // by these sizes.
    JJQuickLookWC* openBoth(int index, QRect from = QRect(100, 100, 100, 40)) {
        return JJQuickLookWC::showWindowByData({server.fileUrl("q/wide.png"), server.fileUrl("q/tall.png")}, index,
                                               from);
    }
    // The full screen geometry, not the part left free by panels, because the expected frames are
    // worked out from the same area.
    static QSize screen() { return QGuiApplication::primaryScreen()->geometry().size(); }
    // The alert on screen, if one shows.
    static QMessageBox* shownAlert() {
        // Tests hold no pointer to an alert, so it is looked for among the top-level windows. The
        // visibility check passes over a box that is closed but not yet deleted.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    // Waits until no alert is visible at all, so that the next shownAlert cannot find this one
    // again. The assertion leaves only this helper; the calling test goes on.
    static void dismiss(QMessageBox* box) {
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([] { return shownAlert() == nullptr; }, 5000));
    }

    quibtest::TestFileServer server;
    QTemporaryDir temp;
    QString savePath;
    QString proposedName;
};

} // namespace

TEST_F(QuickLook, OpensAtTheRectangleThenMovesToTheFittedFrame) {
    JJQuickLookWC* w = openBoth(0);
    ASSERT_TRUE(w);
    // Checked before any waiting, so the window still has its opening size: the width of 100 is
    // kept and the height of 40 is raised to 80.
    EXPECT_EQ(w->geometry().size(), QSize(100, 80)) << "at least 80 high at first";
    EXPECT_FALSE(w->backButton()->isEnabled());
    EXPECT_TRUE(w->nextButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !w->currentImage().isNull(); }, 10000));
    // The expected frame comes from the function that holds the sizing rule, so this checks that
    // the window follows the rule, not the rule's own numbers.
    const QRectF fitted = FMMediaRows::quickLookFrame(QSizeF(640, 320), QSizeF(screen()));
    EXPECT_EQ(w->geometry(), fitted.toRect());

    // The next page keeps the left and top edges.
    const QPoint topLeft = w->geometry().topLeft();
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_EQ(w->currentIndex(), 1);
    EXPECT_TRUE(w->backButton()->isEnabled());
    EXPECT_FALSE(w->nextButton()->isEnabled());
    // Waiting for just any image would not do, since the first page's picture could still be the
    // current one. The size tells them apart.
    ASSERT_TRUE(waitFor([&] { return w->currentImage().size() == QSize(200, 500); }, 10000));
    EXPECT_EQ(w->geometry().topLeft(), topLeft);
    // Only the size is taken from the fitted frame here, because the position stays where the
    // first page put it.
    EXPECT_EQ(w->geometry().size(), FMMediaRows::quickLookFrame(QSizeF(200, 500), QSizeF(screen())).size().toSize());
    // No page past the last; Up goes back, Down forward.
    QTest::keyClick(w, Qt::Key_Down);
    EXPECT_EQ(w->currentIndex(), 1);
    QTest::keyClick(w, Qt::Key_Up);
    EXPECT_EQ(w->currentIndex(), 0);
    QTest::keyClick(w, Qt::Key_Left);
    EXPECT_EQ(w->currentIndex(), 0);
}

TEST_F(QuickLook, KeysZoomRotateAndClose) {
    JJQuickLookWC* w = openBoth(0);
    ASSERT_TRUE(waitFor([&] { return !w->currentImage().isNull(); }, 10000));
    QTest::keyClick(w, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w->magnification(), FMMediaRows::kZoomIn);
    EXPECT_EQ(w->currentIndex(), 0) << "Ctrl+Right zooms, it does not page";
    QTest::keyClick(w, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(w->magnification(), FMMediaRows::kZoomIn * FMMediaRows::kZoomOut);
    // The two factors are not reciprocals, so one step in and one step out do not lead back to
    // exactly 1.0.
    EXPECT_NE(w->magnification(), 1.0);
    w->rotate();
    // A quarter turn swaps the sides: 640 by 320 becomes 320 by 640.
    EXPECT_EQ(w->shownImage().size(), QSize(320, 640));
    EXPECT_EQ(w->quarterTurns(), 1);
    // A page shown anew starts unzoomed and unturned.
    w->next();
    EXPECT_EQ(w->magnification(), 1.0);
    EXPECT_EQ(w->quarterTurns(), 0);

    // A QPointer turns null when its object is destroyed, so this proves that the window is
    // deleted and not merely hidden.
    QPointer<JJQuickLookWC> guard(w);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }));
    // Space closes too.
    w = openBoth(1);
    guard = w;
    QTest::keyClick(w, Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }));
    // An index beyond the items opens nothing.
    EXPECT_EQ(JJQuickLookWC::showWindowByData({server.fileUrl("q/wide.png")}, 1, QRect(0, 0, 10, 10)), nullptr);
}

// The image viewer closes with Escape and Ctrl+W, as every window does, and
// with Space; closed, it stays for its next showing.
TEST_F(QuickLook, TheImageViewerClosesWithEscapeCtrlWAndSpaceAndStays) {
    JJIKImageQLWC* viewer = JJIKImageQLWC::shareInstance();
    viewer->setItems({server.fileUrl("q/wide.png")});
    // The viewer is shared between tests, so its messages are set here rather than taken to be
    // empty.
    viewer->setItemMessages({}, nullptr);
    viewer->selectItemAtIndex(0);
    // Space gets an entry of its own, so that it goes through the same round of showing, pressing
    // and hiding as the two keys from the shared list.
    const quibtest::ClosingKey space{"Space", Qt::Key_Space, Qt::NoModifier};
    for (const quibtest::ClosingKey& k : {quibtest::kClosingKeys[0], quibtest::kClosingKeys[1], space}) {
        SCOPED_TRACE(k.name);
        viewer->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer, 10000));
        viewer->activateWindow();
        // Qt's window shortcuts fire only in the active window, so the key is sent after
        // activation; exposure alone does not give that.
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == viewer; }, 5000));
        QTest::keyClick(viewer, k.key, k.modifiers);
        EXPECT_TRUE(waitFor([&] { return !viewer->isVisible(); }, 5000)) << "closed";
        EXPECT_EQ(JJIKImageQLWC::shareInstance(), viewer) << "kept for the next showing";
    }
}

TEST_F(QuickLook, CopiesTheAddressAndSavesTheDownloadedImage) {
    JJQuickLookWC* w = JJQuickLookWC::showWindowByData({server.fileUrl("q/wide.png")}, 0, QRect(100, 100, 100, 200));
    // With a single item, index 0 is both the first and the last page, so neither direction is
    // open.
    EXPECT_FALSE(w->backButton()->isEnabled());
    EXPECT_FALSE(w->nextButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !w->currentImage().isNull(); }, 10000));
    w->copyAddress();
    EXPECT_EQ(QApplication::clipboard()->text(), server.fileUrl("q/wide.png"));

    savePath = temp.filePath("saved.png");
    // saveAs returns the text of a failure and an empty string otherwise. Empty alone does not
    // prove that a file was written, so the file is read back below.
    EXPECT_TRUE(w->saveAs().isEmpty());
    // The proposed name is the last part of the address: "q/wide.png" gives "wide.png".
    EXPECT_EQ(proposedName, "wide.png");
    EXPECT_EQ(readFile(savePath), png(640, 320));
    // A place that cannot be written is reported, not passed over.
    savePath = temp.filePath("no/such/folder/saved.png");
    // The missing parent folders are not created, so the write fails and the returned text is not
    // empty.
    EXPECT_FALSE(w->saveAs().isEmpty()) << "the failure is shown";
    // Cancelled: nothing.
    savePath.clear();
    // Cancelling also gives an empty string: it counts as the user's choice, not as a failure.
    EXPECT_TRUE(w->saveAs().isEmpty());
    QMenu* menu = w->shareMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 3);
}

TEST(FileCard, TheSnapshotShowsTheNamesIconWithABorderAndNoRing) {
    // The name and the second argument disagree on purpose, to show which of them picks the icon:
    // "a.zip" wins over "pdf".
    const QImage card = FMFileCell::snapshot(QStringLiteral("a.zip"), QStringLiteral("pdf"));
    ASSERT_EQ(card.size(), QSize(250, 70));
    // Asked for the same 250 by 70 area as the snapshot, so the point sampled four pixels above
    // the icon's bottom follows the layout.
    const QRect icon = FMFileCell::iconRect(QRect(0, 0, 250, 70));
    // The archive icon's colour, not the PDF's.
    EXPECT_EQ(card.pixelColor(icon.center().x(), icon.bottom() - 4).rgb() & 0xffffff, 0x6d7b8au);
    // The border: white 0.95 along the edge, white inside.
    const QColor edge = card.pixelColor(125, 0);
    // White 0.95 is 0.95 * 255 = 242.25, so about 242; the 3 allows for rounding in the painting.
    EXPECT_NEAR(edge.red(), 242, 3);
    EXPECT_EQ(card.pixelColor(125, 35), QColor(Qt::white));
}

// The quick look as a user sees it, with a picture that has a shape to it;
// with QUIB_SCREENSHOT_DIR set it is saved there (quick-look.png).
TEST(MediaScreens, TheQuickLookShowsItsPictureAndButtons) {
    quibtest::TestFileServer server;
    ASSERT_TRUE(server.start());
    QImage image(900, 600, QImage::Format_RGB32);
    image.fill(QColor(245, 240, 230));
    {
        // The inner block ends the painter before the image is encoded; an image should not be
        // read while a painter is still active on it.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(70, 130, 180));
        p.drawEllipse(QRect(150, 100, 400, 400));
        p.setBrush(QColor(230, 120, 60));
        // The square covers x 450 to 749 and y 200 to 499 of the 900 by 600 picture, which is
        // where the colour is sampled later.
        p.drawRect(QRect(450, 200, 300, 300));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.setFile("shapes.png", bytes);
    JJQuickLookWC* w = JJQuickLookWC::showWindowByData({server.fileUrl("shapes.png")}, 0, QRect(100, 100, 100, 200));
    ASSERT_TRUE(waitFor([&] { return !w->currentImage().isNull(); }, 10000));
    // A loaded picture is not yet a painted one; the resize and repaint it causes have to run
    // before the grab.
    ASSERT_TRUE(quibtest::waitIdle());
    const QImage shot = w->grab().toImage();
    // The picture fills the page: its orange square shows right of the middle.
    EXPECT_GT(shot.width(), 400);
    // Two thirds across and down a 900 by 600 picture is (600, 400), inside the orange square and
    // outside the blue circle. The 44 pixels are taken off the height first, as they are not part
    // of the picture's area.
    const QColor middle = shot.pixelColor(shot.width() * 2 / 3, (shot.height() - 44) * 2 / 3);
    // The orange has red 230 and the circle only 70, so a limit of 200 separates them with room
    // for smoothing when the picture is scaled.
    EXPECT_GT(middle.red(), 200) << "the picture is drawn";
    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(QDir(dir).filePath("quick-look.png")));
    }
    w->close();
    ASSERT_TRUE(quibtest::waitIdle());
}

TEST_F(QuickLook, TheImageViewerSizesToItsImageWithItsTopAtTheScreensTop) {
    server.setFile("q/photo.png", png(1600, 1200));
    server.setFile("q/small.png", png(300, 200));
    QWidget owner;
    owner.show();
    JJIKImageQLWC* viewer = JJIKImageQLWC::shareInstance();
    viewer->setItems({server.fileUrl("q/photo.png"), server.fileUrl("q/small.png")});
    viewer->setOwnerWindow(&owner);
    viewer->selectItemAtIndex(0);
    viewer->showWindow();
    ASSERT_TRUE(waitFor([&] { return viewer->currentImage().size() == QSize(1600, 1200); }, 10000));
    EXPECT_EQ(viewer->size(), QSize(800, 670));
    EXPECT_EQ(viewer->geometry().top(), QGuiApplication::primaryScreen()->geometry().top());
    EXPECT_FALSE(viewer->backButton()->isEnabled());
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->currentIndex(), 1);
    ASSERT_TRUE(waitFor([&] { return viewer->currentImage().size() == QSize(300, 200); }, 10000));
    // The size is worked out anew for each picture: after the 800 by 670 window, 300 by 200 lies
    // under the minimum both ways and gives 460 by 460.
    EXPECT_EQ(viewer->size(), QSize(460, 460)) << "never enlarged, at least 460 square";
    QTest::keyClick(viewer, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(viewer->magnification(), FMMediaRows::kZoomIn);
    viewer->rotate();
    EXPECT_EQ(viewer->shownImage().size(), QSize(200, 300));
    // The viewer asks for its path through the same hook that the fixture installed for the quick
    // look, so savePath steers both windows.
    savePath = temp.filePath("viewer.png");
    EXPECT_TRUE(viewer->saveAs().isEmpty());
    // The picture is zoomed and turned at this point, yet the file equals the served 300 by 200
    // PNG: saving writes the downloaded image, not the view of it.
    EXPECT_EQ(readFile(savePath), png(300, 200));
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(JJIKImageQLWC::shareInstance(), viewer) << "kept for the next showing";
    // No current item: nothing shows.
    viewer->selectItemAtIndex(5);
    viewer->showWindow();
    EXPECT_FALSE(viewer->isVisible());
}

// The image viewer's strip, as a user works it: each button drawn where it
// is clicked and named, and each click doing its job; a right click on the
// picture offers the share menu there, whose "Copy" copies the address.
TEST_F(QuickLook, TheImageViewersButtonsAndRightClickWorkByClicks) {
    server.setFile("q/photo.png", png(1600, 1200));
    server.setFile("q/small.png", png(300, 200));
    media_test::RecordingDesktop desktop;
    // Wired before any click, so the viewer's open button reaches the recorder instead of starting
    // a browser. It is declared after the recorder and therefore unwired before the recorder is
    // destroyed.
    FMScopedWiring<FMDesktop> wired(&desktop);
    JJIKImageQLWC* viewer = JJIKImageQLWC::shareInstance();
    viewer->setItems({server.fileUrl("q/photo.png"), server.fileUrl("q/small.png")});
    viewer->setItemMessages({}, nullptr);
    viewer->selectItemAtIndex(0);
    viewer->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer, 10000));
    ASSERT_TRUE(waitFor([&] { return viewer->currentImage().size() == QSize(1600, 1200); }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());

    // The order counts too: the list is compared with the names in the order in which buttons()
    // gives them.
    const QStringList names{"viewerBack", "viewerNext", "viewerZoomOut", "viewerZoomIn", "viewerRotate", "viewerOpen",
                            "viewerShare"};
    QStringList shown;
    for (QPushButton* b : viewer->buttons()) {
        shown << b->objectName();
        EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
        EXPECT_LE(b->geometry().bottom(), 50) << "in the strip above the picture";
        const QPoint centre = b->geometry().center();
        // childAt gives the topmost child at a point, so a button covered by another widget fails
        // here even though isVisible is true for it.
        EXPECT_EQ(viewer->childAt(centre), b) << b->objectName().toStdString() << " is what a click there reaches";
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    }
    EXPECT_EQ(shown, names);
    auto click = [&](const char* name) {
        QPushButton* b = viewer->findChild<QPushButton*>(name);
        // A missing button is recorded and the click left out, as there is no widget to send it
        // to. The step's own condition then shows what did not happen.
        if (!b) {
            ADD_FAILURE() << name;
            return;
        }
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(quibtest::waitIdle());
    };

    // The steps build on each other and must keep their order. Zooming out expects kZoomIn *
    // kZoomOut, which holds only right after zooming in, and the rotated size and the opened
    // address expect the viewer to be back on the first picture.
    struct Step {
        const char* button;
        std::function<bool()> done;
        const char* what;
    } steps[] = {
        {"viewerNext", [&] { return viewer->currentIndex() == 1 && viewer->currentImage().size() == QSize(300, 200); },
         "the next picture"},
        {"viewerBack", [&] { return viewer->currentIndex() == 0 && viewer->currentImage().size() == QSize(1600, 1200); },
         "the previous picture"},
        {"viewerZoomIn", [&] { return viewer->magnification() == FMMediaRows::kZoomIn; }, "zoomed in"},
        {"viewerZoomOut", [&] { return viewer->magnification() == FMMediaRows::kZoomIn * FMMediaRows::kZoomOut; },
         "zoomed out"},
        {"viewerRotate", [&] { return viewer->shownImage().size() == QSize(1200, 1600); }, "a quarter turn"},
        {"viewerOpen", [&] { return desktop.opened == QStringList{"url:" + server.fileUrl("q/photo.png")}; },
         "handed to the desktop"},
    };
    // The condition is polled rather than checked once, because paging has to wait for the other
    // picture to load.
    for (const Step& step : steps) {
        click(step.button);
        EXPECT_TRUE(waitFor(step.done, 10000)) << step.button << ": " << step.what;
    }

    // The share button's menu opens under it.
    click("viewerShare");
    // The click returns while the menu is still open, so the menu can be found as the active
    // popup. A menu run by a blocking call would hold the test inside the click.
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the share menu";
    EXPECT_EQ(menu->actions().size(), 5);
    // An open popup would take the next mouse press for itself, so this menu goes before the right
    // click.
    menu->close();
    ASSERT_TRUE(quibtest::waitIdle());

    // A right click on the picture: the same menu at the pointer; "Copy".
    const QPoint onPicture(viewer->width() / 2, 50 + (viewer->height() - 50) / 2);
    // Emptied first, so that an address found there later can only come from this menu's "Copy".
    QApplication::clipboard()->clear();
    QTest::mouseClick(viewer, Qt::RightButton, {}, onPicture);
    ASSERT_TRUE(quibtest::waitIdle());
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the right click's menu";
    QStringList titles;
    for (QAction* a : menu->actions()) titles << a->text();
    // The expected titles go through the same lookup as the interface, so the check does not
    // depend on the language in use.
    EXPECT_EQ(titles, (QStringList{FMKit::localized("复制"), FMKit::localized("转发"), FMKit::localized("收藏"),
                                   FMKit::localized("另存为..."), FMKit::localized("分享...")}));
    EXPECT_LT((menu->pos() - viewer->mapToGlobal(onPicture)).manhattanLength(), 10) << "where the click was";
    // actionGeometry is in the menu's own coordinates, which is what a click sent to the menu
    // needs.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
    EXPECT_TRUE(waitFor([&] { return QApplication::clipboard()->text() == server.fileUrl("q/photo.png"); }, 5000));
    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QDir().mkpath(dir);
        viewer->grab().save(QDir(dir).filePath("image-viewer-strip.png"));
    }
    // The fixture's TearDown closes only the quick look, so the viewer has to be closed here.
    viewer->close();
}

// The image viewer with its share menu beside it, as a user sees them; with
// QUIB_SCREENSHOT_DIR set they are saved there (image-viewer.png).
TEST(MediaScreens, TheImageViewerShowsItsPictureAndShareMenu) {
    quibtest::TestFileServer server;
    ASSERT_TRUE(server.start());
    QImage image(700, 500, QImage::Format_RGB32);
    image.fill(QColor(235, 245, 240));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(60, 140, 90));
        p.drawEllipse(QRect(100, 80, 340, 340));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    server.setFile("garden.png", bytes);
    JJIKImageQLWC* viewer = JJIKImageQLWC::shareInstance();
    viewer->setItems({server.fileUrl("garden.png")});
    viewer->setItemMessages({}, nullptr);
    viewer->selectItemAtIndex(0);
    viewer->showWindow();
    ASSERT_TRUE(waitFor([&] { return viewer->currentImage().size() == QSize(700, 500); }, 10000));
    ASSERT_TRUE(quibtest::waitIdle());
    QMenu* menu = viewer->shareMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 5);
    // Index 1 is the forward entry, as the list of titles in the test above shows. Without a
    // message it is disabled but not removed, so the count stays at five.
    EXPECT_FALSE(menu->actions()[1]->isEnabled()) << "no message to forward";
    // The menu is grabbed without having been popped up here, so it is given its proper size
    // first.
    menu->adjustSize();
    const QImage page = viewer->grab().toImage();
    const QImage list = menu->grab().toImage();
    EXPECT_GT(qGreen(page.pixel(page.width() / 3, page.height() / 2)), 120) << "the picture is drawn";
    if (const QString dir = qEnvironmentVariable("QUIB_SCREENSHOT_DIR"); !dir.isEmpty()) {
        QImage both(page.width() + list.width() + 10, std::max(page.height(), list.height()), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter p(&both);
        p.drawImage(0, 0, page);
        p.drawImage(page.width() + 10, 50, list);
        // This painter is still in scope when the image is saved, so it is ended by hand.
        p.end();
        QDir().mkpath(dir);
        EXPECT_TRUE(both.save(QDir(dir).filePath("image-viewer.png")));
    }
    viewer->close();
}

TEST_F(QuickLook, AZoomedPictureMovesByDragAndItsButtonsSayWhatTheyDo) {
    JJQuickLookWC* w = openBoth(0);
    ASSERT_TRUE(waitFor([&] { return !w->currentImage().isNull(); }, 10000));
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
        // Screen readers announce the accessible name, so it has to say the same as the tool tip.
        EXPECT_EQ(b->accessibleName(), b->toolTip()) << b->objectName().toStdString();
    }
    // Unzoomed, the picture fits and a drag does not move it.
    const QRect fitted = w->pictureRect();
    const QPoint middle = fitted.center();
    QTest::mousePress(w, Qt::LeftButton, {}, middle);
    QTest::mouseMove(w, middle + QPoint(-60, -30));
    QTest::mouseRelease(w, Qt::LeftButton, {}, middle + QPoint(-60, -30));
    EXPECT_EQ(w->pictureRect(), fitted);

    // Four steps make the picture wider than the window, which the assertion below confirms:
    // without that overhang there would be nothing to drag.
    for (int i = 0; i < 4; ++i) QTest::keyClick(w, Qt::Key_Right, Qt::ControlModifier);
    const QRect zoomed = w->pictureRect();
    ASSERT_GT(zoomed.width(), w->width());
    QTest::mousePress(w, Qt::LeftButton, {}, middle);
    QTest::mouseMove(w, middle + QPoint(-60, -30));
    QTest::mouseRelease(w, Qt::LeftButton, {}, middle + QPoint(-60, -30));
    // The picture follows the pointer one to one, whatever the magnification: 60 to the left and
    // 30 up.
    EXPECT_EQ(w->pictureRect().topLeft(), zoomed.topLeft() + QPoint(-60, -30));
    // It never leaves a gap at an edge: a long drag stops at the picture's edge.
    QTest::mousePress(w, Qt::LeftButton, {}, middle);
    QTest::mouseMove(w, middle + QPoint(5000, 0));
    QTest::mouseRelease(w, Qt::LeftButton, {}, middle + QPoint(5000, 0));
    // Dragged 5000 to the right, the picture stops once its left edge meets the window's, at x 0;
    // the 1 allows for rounding.
    EXPECT_NEAR(w->pictureRect().left(), 0, 1);
}

// "Open in application" hands the desktop a web address only: a received
// address of another scheme, however it begins, stays here.
TEST_F(QuickLook, OpenInApplicationHandsOverOnlyWebAddresses) {
    media_test::RecordingDesktop desktop;
    FMScopedWiring<FMDesktop> wired(&desktop);
    // The near misses matter most: "httpx" passes a test for a leading "http", and "http:p.png"
    // has a web scheme but no host.
    const QStringList addresses{server.fileUrl("q/wide.png"), "httpx://127.0.0.1/p.png", "file:///etc/passwd",
                                "smb://host/share/p.png", "http:p.png"};
    JJQuickLookWC* w = JJQuickLookWC::showWindowByData(addresses, 0, QRect(100, 100, 100, 40));
    ASSERT_TRUE(w);
    auto* open = w->findChild<QPushButton*>("quickLookOpen");
    ASSERT_TRUE(open);
    for (int i = 0; i < addresses.size(); ++i) {
        open->click();
        // Any other is told, as the address it is.
        QMessageBox* told = shownAlert();
        // Only index 0 is a web address, so it alone opens without an alert.
        EXPECT_EQ(told != nullptr, i > 0) << addresses[i].toStdString();
        if (told) {
            EXPECT_EQ(told->informativeText(), addresses[i]);
            dismiss(told);
        }
        if (i + 1 < addresses.size()) w->next();
    }
    // Compared once after all pages, so an address wrongly handed over at any step would show up
    // as an extra entry.
    EXPECT_EQ(desktop.opened, QStringList{"url:" + server.fileUrl("q/wide.png")});
}

// Both image windows' "open", clicked on a desktop that opens no address:
// the person is told, in their language, which address did not open.
TEST_F(QuickLook, BothImageWindowsTellWhenTheDesktopOpensNothing) {
    media_test::RecordingDesktop desktop;
    // The recorder still notes the address it is given but reports that it did not open, so both
    // the attempt and the alert can be checked.
    desktop.opensUrls = false;
    FMScopedWiring<FMDesktop> wired(&desktop);
    const QString address = server.fileUrl("q/wide.png");
    JJIKImageQLWC* viewer = JJIKImageQLWC::shareInstance();
    viewer->setItems({address});
    viewer->setItemMessages({}, nullptr);
    viewer->selectItemAtIndex(0);
    viewer->showWindow();
    JJQuickLookWC* look = JJQuickLookWC::showWindowByData({address}, 0, QRect(100, 100, 100, 40));
    ASSERT_TRUE(look);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(look, 10000));
    const struct {
        QWidget* window;
        const char* button;
    } windows[] = {{look, "quickLookOpen"}, {viewer, "viewerOpen"}};
    for (const char* language : {"en", "zh"}) {
        // Lives for one pass of the loop. Both windows stay open across the change, so the alert's
        // text has to be looked up at the time of the click.
        quibtest::InterfaceLanguage shownIn{QString::fromLatin1(language)};
        for (const auto& w : windows) {
            desktop.opened.clear();
            auto* open = w.window->findChild<QPushButton*>(w.button);
            ASSERT_TRUE(open) << w.button;
            QTest::mouseClick(open, Qt::LeftButton);
            EXPECT_EQ(desktop.opened, QStringList{"url:" + address}) << w.button;
            QMessageBox* told = shownAlert();
            ASSERT_TRUE(told) << w.button << " in " << language;
            // Written out instead of looked up, so that a missing translation fails here rather
            // than matching itself.
            EXPECT_EQ(told->text(), QString(language == std::string("en") ? "This link could not be opened" : "无法打开此链接"));
            EXPECT_EQ(told->informativeText(), address);
            dismiss(told);
        }
    }
    viewer->close();
}
