// Painted rows against the platform's own list, in the same run: 10,000
// rows of avatar + two lines + unread badge through the toolkit's list
// (FMListView, a row kind, the shared avatar provider), against a plain
// QListView with the default delegate over the same two lines of text (the
// reference), and against a list of widget rows (one QWidget per row placed
// with setIndexWidget: avatar view, two labels, badge) of the same content.
// Paint: one full repaint of the visible rows. Scroll: 40 steps of three
// rows, each repainted. Avatars come from the image loader's memory, so the
// figures are the lists' own work. Prints the ratios to the reference.

#include "files/FMImageLoader.h"
#include "foundation/versionManage.h"
#include "presentation/FMRowModel.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/FMUnReadNumLabel.h"
#include "ui/kit/ProfilePhotoView.h"

#include "support/Pictures.h"
#include "support/RatioReporter.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Three lists over matching content are built once, on first use, and both benchmarks then drive
// whichever list their argument picks. Each benchmark moves the list's scroll bar and renders its
// viewport straight into an image, so the timed loops hold drawing and scrolling but not list
// setup. The argument also ends up in the benchmark's name, which main uses to find the times and
// print the ratios after the run.
constexpr int kRows = 10000;
// Fewer ids than rows, so rows share pictures: row 0 and row 500 both use id 100000, and each id
// serves 20 rows.
constexpr int kAvatarIds = 500;
constexpr int kRowHeight = 64;
constexpr int kScrollSteps = 40;
const QSize kListSize(360, 640);

struct Conversation {
    QString key;
    QString avatarId;
    QString title;
    QString preview;
    qint64 unread = 0;
};

} // namespace

Q_DECLARE_METATYPE(Conversation)

namespace {

QString titleOf(int i) { return QStringLiteral("Contact number %1").arg(i); }
QString previewOf(int i) {
    return QStringLiteral("The last message of conversation %1, long enough to be cut at the row's end").arg(i);
}
QString avatarIdOf(int i) { return QString::number(100000 + i % kAvatarIds); }
// Multiples of 7 give 0, and so do multiples of 150; the rest spread over 1 to 149. Row 1 gives
// 37, row 5 gives 185 % 150 = 35.
qint64 unreadOf(int i) { return i % 7 == 0 ? 0 : (i * 37) % 150; }

// A conversation row: avatar at the left, title and preview, badge on the
// avatar's corner.
class ConversationKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, kRowHeight}; }
    // Everything is placed relative to option.rect. QRect::right() is left + width - 1, so in a
    // row 360 wide starting at 0 the avatar spans 12 to 51, textLeft is 63 and the text width is
    // 359 - 12 - 63 = 284, the width the labels in widgetRow have.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto row = index.data(FMRowModel::RowValueRole).value<Conversation>();
        const QRect r = option.rect;
        FMRowPaint::background(painter, option);
        const QRect avatar(r.left() + 12, r.top() + 12, 40, 40);
        FMRowPaint::avatar(painter, avatar, row.avatarId, false, 4);
        const int textLeft = avatar.right() + 12;
        FMRowPaint::elidedText(painter, QRect(textLeft, r.top() + 12, r.right() - 12 - textLeft, 20), row.title,
                               FMTheme::font(FMTheme::Font::Medium), FMTheme::color(FMTheme::Color::Text));
        FMRowPaint::elidedText(painter, QRect(textLeft, r.top() + 34, r.right() - 12 - textLeft, 18), row.preview,
                               FMTheme::font(FMTheme::Font::Small), FMTheme::color(FMTheme::Color::SecondaryText));
        FMRowPaint::badge(painter, avatar.topRight(), row.unread);
    }
    QString avatarId(const QModelIndex& index) const override {
        return index.data(FMRowModel::RowValueRole).value<Conversation>().avatarId;
    }
};

// A widget row of the same content.
QWidget* widgetRow(int i) {
    auto* row = new QWidget;
    row->setFixedHeight(kRowHeight);
    auto* avatar = new ProfilePhotoView(row);
    avatar->setGeometry(12, 12, 40, 40);
    avatar->setUserObj(QVariant(100000 + i % kAvatarIds));
    auto* title = new QLabel(titleOf(i), row);
    title->setFont(FMTheme::font(FMTheme::Font::Medium));
    title->setGeometry(64, 12, 284, 20);
    auto* preview = new QLabel(previewOf(i), row);
    preview->setFont(FMTheme::font(FMTheme::Font::Small));
    preview->setGeometry(64, 34, 284, 18);
    auto* badge = new FMUnReadNumLabel(row);
    badge->setUnReadNum(unreadOf(i));
    // A 20 by 20 square centred on (52, 12), the avatar's top right corner.
    badge->setFrame(QRect(52 - 10, 12 - 10, 20, 20));
    return row;
}

// Members are destroyed in reverse order, so the views go before the models they show, and the
// cache folder goes last. Keep the models declared above the views.
struct Lists {
    QTemporaryDir cache;
    FMRowListModel<Conversation> rows{QStringLiteral("ConversationKind"), [](const Conversation& c) { return c.key; },
                                      [](const Conversation& c) { return c.title; }};
    QStringListModel texts;
    QStandardItemModel widgetModel{kRows, 1};
    FMListView painted;
    QListView plain;
    QListView widgets;

    Lists() {
        versionManage::sharedInstance()->setUploadType("local");
        versionManage::sharedInstance()->setDownloadAvatarUrl("http://127.0.0.1:9/");
        FMImageLoader::shared()->setDiskFolder(cache.path());
        const QByteArray picture = filledPng(Qt::darkCyan, 80);
        // Stores one picture under the URL of every id that avatarIdOf can yield, 100000 to
        // 100499.
        for (int id = 0; id < kAvatarIds; ++id)
            FMImageLoader::shared()->storeData(
                ProfilePhotoView::getUserHeadImgUrlStringWithUserID(QVariant(100000 + id), false), picture);

        // The name must equal the one given to the rows model above.
        FMRowKinds::add<ConversationKind>(QStringLiteral("ConversationKind"));
        QList<Conversation> values;
        QStringList lines;
        values.reserve(kRows);
        lines.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            values.append({QString::number(i), avatarIdOf(i), titleOf(i), previewOf(i), unreadOf(i)});
            lines.append(titleOf(i) + QLatin1Char('\n') + previewOf(i));
        }
        rows.setRows(values);
        texts.setStringList(lines);

        painted.setModel(&rows);
        plain.setModel(&texts);
        // Per-pixel scrolling makes the scroll bar count pixels, which the benchmarks rely on when
        // they set it to multiples of kRowHeight.
        plain.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        plain.setUniformItemSizes(false);
        widgets.setModel(&widgetModel);
        widgets.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        for (int i = 0; i < kRows; ++i) {
            // The items are empty and an index widget does not set its row's height, so the size
            // hint has to.
            widgetModel.setData(widgetModel.index(i, 0), QSize(0, kRowHeight), Qt::SizeHintRole);
            widgets.setIndexWidget(widgetModel.index(i, 0), widgetRow(i));
        }
        for (QListView* list : {static_cast<QListView*>(&painted), &plain, &widgets}) {
            list->resize(kListSize);
            list->show();
            // Lays the rows out now instead of on a later event, so the scroll bar has its range
            // before a benchmark sets it.
            list->doItemsLayout();
        }
        QCoreApplication::processEvents();
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<Lists> g_lists;
// Must first be called while the QApplication exists, since it creates widgets.
Lists& lists() {
    if (!g_lists) g_lists = std::make_unique<Lists>();
    return *g_lists;
}

QListView* listOf(int which) {
    switch (which) {
    case 0: return &lists().painted;
    case 1: return &lists().plain;
    default: return &lists().widgets;
    }
}

const char* nameOf(int which) {
    static const char* names[] = {"painted rows", "plain QListView", "widget rows"};
    return names[which];
}

// render() draws at once, without waiting for a paint event, and includes child widgets, so index
// widgets are drawn too. The white fill is timed as well, equally for all three lists.
void repaint(QListView* list, QImage& canvas) {
    canvas.fill(Qt::white);
    list->viewport()->render(&canvas);
}

void BM_Paint(benchmark::State& state) {
    QListView* list = listOf(int(state.range(0)));
    // Pixel 320,000, the middle of 10,000 rows of 64. A list with shorter rows may end before
    // that, and the bar then stops at its maximum.
    list->verticalScrollBar()->setValue(kRows * kRowHeight / 2);
    QCoreApplication::processEvents();
    QImage canvas(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    repaint(list, canvas); // first paint decodes and sizes what it shows
    for (auto _ : state) repaint(list, canvas);
    state.SetLabel(nameOf(int(state.range(0))));
}

void BM_Scroll(benchmark::State& state) {
    QListView* list = listOf(int(state.range(0)));
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    QImage canvas(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // Kept across iterations, so each one goes on where the last stopped: 40 steps of 192 pixels
    // move 7,680. Past the end it starts again at the top.
    int at = 0;
    for (auto _ : state) {
        for (int step = 0; step < kScrollSteps; ++step) {
            at += 3 * kRowHeight;
            if (at > bar->maximum()) at = 0;
            bar->setValue(at);
            repaint(list, canvas);
        }
    }
    state.SetLabel(nameOf(int(state.range(0))));
}

} // namespace

// The arguments are the indexes listOf and nameOf take; nameOf has no entry beyond 2.
BENCHMARK(BM_Paint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scroll)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is made, so this has to come first.
    // A value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setPalette(FMTheme::palette());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The lists are global and would otherwise outlive app, which is local to main; widgets must
    // go before it.
    g_lists.reset();
    for (const char* what : {"BM_Paint", "BM_Scroll"}) {
        // Gives 0 for a benchmark that did not run, for instance when filtered out. Without a
        // painted or a plain time no line is printed, which also avoids dividing by zero; without
        // a widget time its ratio shows as 0.00x. Times of 30 and 20 give 1.50x.
        const auto time = [&](int which) {
            const auto it = reporter.times.find(std::string(what) + "/" + std::to_string(which));
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        if (time(1) > 0 && time(0) > 0)
            std::printf("%s (CPU time): painted rows / plain QListView %.2fx, widget rows / plain QListView %.2fx\n", what,
                        time(0) / time(1), time(2) > 0 ? time(2) / time(1) : 0.0);
    }
    return 0;
}
