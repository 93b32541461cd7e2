// A chat longer than a page on the main window, opened and scrolled by the
// user: it opens on its newest message and stays there; older pages come in
// only at the top, with the row in view kept in place.
#include "ChatControlsFixture.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "storage/JXMessageObject.h"
#include "support/ManualClock.h"
#include "ui/kit/FMListView.h"
#include "support/StoredMessage.h"
#include "support/HistoryRow.h"

#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QWheelEvent>

using namespace chatcontrols;

namespace {

// Bob wrote 45 messages while this client was away.
class LongChat : public ChatControls {
protected:
    static constexpr int kStored = 45;

    void SetUp() override {
        clock = std::make_shared<quibtest::ManualClock>(double(QDateTime::currentSecsSinceEpoch()),
                                                        quibtest::ManualClock::Loop::Process);
        ChatControls::SetUp();
    }
    void beforeSignIn(const QString& alice) override {
        // Lines of many lengths: some wrap, some wrap only in a narrower list.
        for (int i = 0; i < kStored; ++i)
            sendText(bob, alice, QStringLiteral("line %1 ").arg(i) + QStringLiteral("word ").repeated(i * 7 % 60),
                     idOf(i));
    }
    static QString idOf(int i) { return QStringLiteral("long-%1").arg(i, 2, 10, QLatin1Char('0')); }

    // One notch of the mouse wheel over the list (up: towards older rows).
    static void wheel(FMListView* table, bool up) {
        const QPointF at = table->viewport()->rect().center();
        QWheelEvent e(at, table->viewport()->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table->viewport(), &e);
    }
    // The row at the top of the view, and its top edge.
    static std::pair<QString, int> topRow(FMListView* table, FMChatHistoryModel* h) {
        const QModelIndex at = table->indexAt(QPoint(10, 1));
        return {at.data(FMChatHistoryModel::MessageIdRole).toString(), table->visualRect(at).top()};
    }
    // The bar as drawn on the window: the mean lightness of its middle
    // column between two fractions of its height.
    static int lightness(QScrollBar* bar, double from, double to) {
        QWidget* window = bar->window();
        const QImage shot = window->grab(QRect(bar->mapTo(window, QPoint()), bar->size())).toImage();
        int sum = 0, n = 0;
        for (int y = int(from * shot.height()); y < int(to * shot.height()); ++y, ++n)
            sum += qGray(shot.pixel(shot.width() / 2, y));
        return n ? sum / n : -1;
    }
    // Moves the clock by small steps until nothing is left to do.
    void settle(double seconds) {
        for (double t = 0; t < seconds; t += 0.1) {
            clock->advance(0.1);
            QCoreApplication::processEvents();
        }
        ASSERT_TRUE(idle());
        QCoreApplication::processEvents();
    }
    // Bob's chat opened by a click on its row, once all 45 are stored, and
    // left until the server history and the rest checks are done.
    JXChatViewController* openLongChat() {
        if (!waitUntil([&] { return quibtest::storedMessage(bob, idOf(kStored - 1)) != nullptr; }, 15000))
            return nullptr;
        JXChatViewController* chat = openByClick(bob);
        if (chat) settle(3.0);
        return chat;
    }
};

// Bob's 24 texts end with a tall picture whose message gave a small size:
// the row grows once the picture is in.
class LongChatEndingInAPicture : public LongChat {
protected:
    static constexpr int kTexts = 24;

    void SetUp() override {
        ASSERT_TRUE(files.start());
        QImage tall(120, 480, QImage::Format_RGB32);
        tall.fill(Qt::darkGreen);
        QBuffer buffer(&picture);
        buffer.open(QIODevice::WriteOnly);
        tall.save(&buffer, "PNG");
        files.setFile("p/tall.png", picture, "image/png");
        LongChat::SetUp();
    }
    void beforeSignIn(const QString& alice) override {
        for (int i = 0; i < kTexts; ++i)
            sendText(bob, alice, QStringLiteral("line %1 ").arg(i) + QStringLiteral("word ").repeated(i * 7 % 60),
                     idOf(i));
        Message::ChatMessage m = mainwindowtest::textMessage(bob, alice, files.fileUrl("p/tall.png"), kPicture);
        m.set_type(2);
        m.set_filename("tall.png");
        m.set_location_x(40);
        m.set_location_y(20);
        im.postChatMessage(m);
    }

    QByteArray picture;
    static constexpr const char* kPicture = "long-picture";
};

} // namespace

TEST_F(LongChat, OpensOnItsNewestMessageAndStaysThereOnceIdle) {
    JXChatViewController* chat = openLongChat();
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    FMListView* table = chat->tableView();
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "taller than its view";
    EXPECT_EQ(h->rowCount(), FMChatHistoryModel::kPageSize) << "no older page without scrolling to the top";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the bar at its end";
    const QModelIndex newest = h->index(quibtest::rowOfId(*h, idOf(kStored - 1)));
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(newest))) << "the newest message in view";

    // Scrolled up a little and back down to the newest: it stays there.
    wheel(table, true);
    ASSERT_NO_FATAL_FAILURE(settle(0.5));
    while (bar->value() < bar->maximum()) {
        wheel(table, false);
        QCoreApplication::processEvents();
    }
    ASSERT_NO_FATAL_FAILURE(settle(1.0));
    EXPECT_EQ(h->rowCount(), FMChatHistoryModel::kPageSize);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The handle is drawn where the view is, darker than the track it leaves.
TEST_F(LongChat, TheBarsHandleIsDrawnAtTheEndTheViewShows) {
    JXChatViewController* chat = openLongChat();
    ASSERT_TRUE(chat);
    FMListView* table = chat->tableView();
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->value(), bar->maximum());
    // The share of the bar the handle takes.
    const double handle = double(bar->pageStep()) / (bar->maximum() + bar->pageStep());
    ASSERT_LT(handle, 0.5);
    const int track = lightness(bar, 0.02, (1 - handle) * 0.8), atEnd = lightness(bar, 1 - handle * 0.8, 0.98);
    EXPECT_GT(track, atEnd + 24) << "the newest in view: the handle at the lower end";

    while (bar->value() > 0) {
        wheel(table, true);
        QCoreApplication::processEvents();
    }
    const int atTop = lightness(bar, 0.02, handle * 0.8), below = lightness(bar, handle + (1 - handle) * 0.2, 0.98);
    EXPECT_GT(below, atTop + 24) << "the oldest in view: the handle at the upper end";
}

TEST_F(LongChat, ScrollingToTheTopLoadsTheOlderPageWithTheRowInViewKeptInPlace) {
    JXChatViewController* chat = openLongChat();
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    FMListView* table = chat->tableView();
    QScrollBar* bar = table->verticalScrollBar();

    // Wheeled up to the top: the rest there brings the older page, the row
    // at the top stays where it was.
    while (bar->value() > 0) {
        wheel(table, true);
        QCoreApplication::processEvents();
    }
    const auto [firstId, firstTop] = topRow(table, h);
    EXPECT_EQ(firstId, idOf(kStored - FMChatHistoryModel::kPageSize));
    ASSERT_NO_FATAL_FAILURE(settle(0.5));
    EXPECT_EQ(h->rowCount(), 2 * FMChatHistoryModel::kPageSize) << "one older page";
    EXPECT_EQ(h->messageAt(0)->messageId, idOf(kStored - 2 * FMChatHistoryModel::kPageSize));
    const auto [nowId, nowTop] = topRow(table, h);
    EXPECT_EQ(nowId, firstId) << "the row in view stays in view";
    EXPECT_EQ(nowTop, firstTop) << "where it was";
    EXPECT_GT(bar->value(), 0);
}

TEST_F(LongChatEndingInAPicture, TheNewestRowGrowingWithItsPictureStaysInViewAtTheBottom) {
    if (!waitUntil([&] { return quibtest::storedMessage(bob, kPicture) != nullptr; }, 15000))
        FAIL() << "the picture was not stored";
    JXChatViewController* chat = openByClick(bob);
    ASSERT_TRUE(chat);
    FMChatHistoryModel* h = chat->viewModel()->history();
    FMListView* table = chat->tableView();
    QScrollBar* bar = table->verticalScrollBar();
    const QModelIndex newest = h->index(quibtest::rowOfId(*h, kPicture));
    ASSERT_TRUE(newest.isValid());
    const int before = table->visualRect(newest).height();
    // The picture comes in and the row takes its own size.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(0.1);
        return table->visualRect(newest).height() > before + 100;
    }, 15000)) << "the row grows with its picture (" << before << " high)";
    ASSERT_NO_FATAL_FAILURE(settle(1.0));
    EXPECT_EQ(h->rowCount(), FMChatHistoryModel::kPageSize) << "no older page without scrolling to the top";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the bar at its end";
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(newest))) << "the whole picture in view";
}
