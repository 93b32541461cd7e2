// One received message whatever it holds: a conversation whose one message
// is 20,000 emoji tokens, or one letter under 100,000 combining marks, opened
// in the chat's message list (its row measured, laid out and drawn), against
// a conversation whose one message is a plain text of 2,000 characters, in
// the same run (target: within the plain text's time).

#include "support/ScreenBenchMain.h"

#include "presentation/FMChatHistoryModel.h"
#include "presentation/FMEmojiFaces.h"
#include "presentation/FMEmojiManager.h"
#include "storage/JXMessageObject.h"
#include "ui/chat/JXBaseChatCell.h"
#include "ui/kit/FMListView.h"

#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

const QString kMe = QStringLiteral("10001");
const QString kEmoji = QStringLiteral("20001");
const QString kMarks = QStringLiteral("20002");
const QString kPlain = QStringLiteral("20003");
const QSize kListSize(700, 600);

void store(const QString& peer, const QString& content) {
    auto m = std::make_shared<JXMessageObject>();
    m->messageId = QStringLiteral("huge-") + peer;
    m->setFromUserId(peer);
    m->setToUserId(kMe);
    m->type = qint64(1);
    m->content = content;
    m->timeSend = 1600000000.0;
    m->isRead = qint64(1);
    m->insert();
}

void buildConversations() {
    const auto& faces = FMEmojiManager::shared().faceStrArr();
    const QString token = faces.isEmpty() ? QStringLiteral("[smile]") : FMEmojiManager::tokenOf(faces.first());
    store(kEmoji, token.repeated(20000));
    store(kMarks, QStringLiteral("a") + QString(100000, QChar(0x0301)));
    QString plain;
    while (plain.size() < 2000) plain += QStringLiteral("plain words of a long message ");
    store(kPlain, plain.left(2000));
}

// Opens the conversation's list: the row measured, laid out and drawn once.
void open(const QString& peer) {
    FMChatHistoryModel history(peer);
    history.setPagesOnlyOnRequest(true);
    history.fetchOlder();
    FMListView list;
    list.setModel(&history);
    list.rowDelegate()->setMeasureWidth(kListSize.width());
    list.resize(kListSize);
    list.doItemsLayout();
    QImage canvas(kListSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    list.viewport()->render(&canvas);
    benchmark::DoNotOptimize(canvas.bits());
}

void BM_Open_20000Emoji(benchmark::State& state) {
    for (auto _ : state) open(kEmoji);
}
void BM_Open_100000CombiningMarks(benchmark::State& state) {
    for (auto _ : state) open(kMarks);
}
void BM_Open_Plain2000Characters(benchmark::State& state) {
    for (auto _ : state) open(kPlain);
}

} // namespace

BENCHMARK(BM_Open_20000Emoji)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_100000CombiningMarks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Plain2000Characters)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    static std::unique_ptr<FMScopedWiring<FMEmojiFaces>> faces;
    return runScreenBenchmarksInTempHome(
        argc, argv, kMe,
        [] {
            JXBaseChatCell::registerKinds();
            faces = std::make_unique<FMScopedWiring<FMEmojiFaces>>(&FMEmojiManager::shared());
            buildConversations();
        },
        [](const RatioReporter& reporter) {
            const double emoji = reporter.time("BM_Open_20000Emoji"),
                         marks = reporter.time("BM_Open_100000CombiningMarks"),
                         plain = reporter.time("BM_Open_Plain2000Characters");
            if (plain > 0)
                std::printf("opening one message, against a plain 2,000-character text: 20,000 emoji %.2fx, "
                            "100,000 combining marks %.2fx (target: at most 1x)\n",
                            emoji / plain, marks / plain);
            faces.reset();
        });
}
