// 500 incoming messages into an open chat window, one every 10 ms of the
// messages' own time (100 a second): each is stored, then announced as the
// store announces it; the window's list inserts one row, lays out, follows
// the bottom and paints. Counted: full reloads of the list (expected 0).
// Reference in the same run: the history model's own row insert for the
// same announcements, with no view. Prints the work per message of each and
// their ratio.

#include "support/ScreenBenchMain.h"

#include "foundation/FMChanges.h"
#include "foundation/FMFileManager.h"
#include "foundation/JXTimerSource.h"
#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMChatViewModel.h"
#include "storage/FDBDatabase.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"
#include "ui/chat/JXChatViewController.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int kIncoming = 500;
const QString kMe = QStringLiteral("10001");

// Delays never come: the window's half-second requests stay unsent.
class StillClock : public JXTimerSource {
    struct Never : Timer {
        void invalidate() override {}
        bool isValid() const override { return false; }
    };

public:
    double now() const override { return 1700000000.0; }
    std::shared_ptr<Timer> schedule(double, bool, std::function<void()>) override { return std::make_shared<Never>(); }
};

int g_conversation = 0;
qint64 g_resets = 0, g_inserts = 0;

// A conversation with 100 stored messages and its friend row.
QString newConversation() {
    const QString peer = QString::number(20000 + ++g_conversation);
    auto u = std::make_shared<FMUserModel>();
    u->userId = peer;
    u->setUserNickname(QStringLiteral("bob"));
    u->FDB_write();
    for (int i = 0; i < 100; ++i) {
        auto m = std::make_shared<JXMessageObject>();
        m->messageId = QStringLiteral("old-%1-%2").arg(peer).arg(i);
        m->setFromUserId(peer);
        m->setToUserId(kMe);
        m->type = qint64(1);
        m->content = QStringLiteral("an older message %1").arg(i);
        m->timeSend = 1690000000.0 + i;
        m->insert();
    }
    return peer;
}

// Stores the i-th incoming message (not announced).
QString storeIncoming(const QString& peer, int i) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = QStringLiteral("in-%1-%2").arg(peer).arg(i);
    m->setFromUserId(peer);
    m->setToUserId(kMe);
    m->type = qint64(i % 5 == 0 ? 10 : 1);
    m->content = QStringLiteral("incoming message number %1 with a few words").arg(i);
    m->timeSend = 1700000000.0 + i * 0.01;
    m->isRead = qint64(1);
    m->insert();
    return m->messageId;
}

void count(QAbstractItemModel* model) {
    QObject::connect(model, &QAbstractItemModel::modelReset, model, [] { ++g_resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [] { ++g_inserts; });
}

void BM_OpenChat_500Incoming(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString peer = newConversation();
        auto* chat = new JXChatViewController(JXUserObject::sharedInstance()->getUserById(peer));
        chat->view()->resize(700, 600);
        chat->view()->show();
        chat->viewWillAppear();
        chat->viewDidAppear();
        QCoreApplication::processEvents();
        count(chat->viewModel()->history());
        QImage canvas(chat->tableView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        QStringList ids;
        for (int i = 0; i < kIncoming; ++i) ids << storeIncoming(peer, i);
        const qint64 resetsBefore = g_resets;
        state.ResumeTiming();
        for (const QString& id : ids) {
            FMChangeHub::postMessage({peer, peer, id}, FMMessageUpdate::New);
            QCoreApplication::processEvents();
            chat->tableView()->viewport()->render(&canvas);
        }
        state.PauseTiming();
        state.counters["full reloads"] = double(g_resets - resetsBefore);
        if (chat->viewModel()->history()->rowCount() != 20 + kIncoming) state.SkipWithError("row count");
        delete chat;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// Reference: the history model alone takes the same announcements.
void BM_ModelRowInsert_500Incoming(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const QString peer = newConversation();
        auto model = std::make_unique<FMChatHistoryModel>(peer);
        QStringList ids;
        for (int i = 0; i < kIncoming; ++i) ids << storeIncoming(peer, i);
        state.ResumeTiming();
        for (const QString& id : ids) {
            FMChangeHub::postMessage({peer, peer, id}, FMMessageUpdate::New);
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        if (model->rowCount() != 20 + kIncoming) state.SkipWithError("row count");
        model.reset();
        state.ResumeTiming();
    }
}


} // namespace

BENCHMARK(BM_OpenChat_500Incoming)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ModelRowInsert_500Incoming)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    JXTimerSource::Installed still(std::make_shared<StillClock>());
    return runScreenBenchmarksInTempHome(argc, argv, kMe, {}, [](const RatioReporter& reporter) {
        const double chat = reporter.time("BM_OpenChat_500Incoming/iterations:5");
        const double model = reporter.time("BM_ModelRowInsert_500Incoming/iterations:5");
        if (chat > 0 && model > 0)
            std::printf("per message: open chat %.1f us, model row insert %.1f us: %.2fx; full reloads %lld in %lld "
                        "inserts\n",
                        chat / kIncoming * 1e3, model / kIncoming * 1e3, chat / model, (long long)g_resets,
                        (long long)g_inserts);
    });
}
