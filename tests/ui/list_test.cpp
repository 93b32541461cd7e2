// The list layer: row values from a model, row kinds measured once per
// record and width, real clicks and keys on the list, the paint helpers.
#include "UiTestSupport.h"

#include "presentation/FMRowModel.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/FMUnReadNumLabel.h"

#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using ui_test::KitFixture;

namespace {

struct Note {
    QString key;
    QString text;
    // Drives two kinds below: NoteKind turns it into height, and TickedKind ticks a row when it is
    // odd.
    int lines = 1;
};

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, and before the first
// value<Note>(); that is why the unnamed namespace is closed here and opened again.
Q_DECLARE_METATYPE(Note)

namespace {

// A row whose height is 20 per line, one line more below 200 px of width.
class NoteKind : public FMRowKind {
public:
    // Static because the list creates the kind object itself and a test has no instance to ask
    // beforehand. The count outlives a test, so whoever reads it must set it to 0 first.
    static inline int naturals = 0;
    QSize naturalSize() const override {
        ++naturals;
        return {200, 20};
    }
    bool hasFixedHeight() const override { return false; }
    // Depends on nothing but the record and the width, which is what makes a measured height worth
    // keeping. Three lines at width 150 give 60 + 20 = 80; at exactly 200 the extra line is
    // already gone.
    int heightForWidth(const QModelIndex& index, int width) const override {
        const Note note = index.data(FMRowModel::RowValueRole).value<Note>();
        return 20 * note.lines + (width < 200 ? 20 : 0);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        FMRowPaint::background(painter, option);
        const Note note = index.data(FMRowModel::RowValueRole).value<Note>();
        FMRowPaint::elidedText(painter, option.rect, note.text, FMTheme::font(FMTheme::Font::Body),
                               FMTheme::color(FMTheme::Color::Text));
    }
};

// A fixed 30-px row filled with a colour while selected.
class PlainKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {100, 30}; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        FMRowPaint::background(painter, option, FMTheme::color(FMTheme::Color::Background));
    }
};

// The first function gives a note's key, which identifies the record when rows move; the second
// gives the text returned for Qt::DisplayRole. The kind name is passed in, so one model type can
// serve each of the row kinds in these tests.
struct Notes : FMRowListModel<Note> {
    explicit Notes(const QString& kind)
        : FMRowListModel<Note>(kind, [](const Note& n) { return n.key; }, [](const Note& n) { return n.text; }) {}
};

// Read from the view's finished layout rather than from the delegate, so it shows the height a row
// really got.
int rowHeight(const FMListView& list, int row) { return list.visualRect(list.model()->index(row, 0)).height(); }

} // namespace

TEST(ListLayer, RowValuesAreCopiesAndChangesNameTheirRecord) {
    Notes model("NoteKind");
    model.setRows({{"a", "alpha"}, {"b", "beta"}});
    // Two signals are watched: recordChanged names the record by key, while dataChanged speaks of
    // row positions. An update must send both, once.
    QSignalSpy changed(&model, &FMRowModel::recordChanged);
    QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
    Note copy = model.index(1, 0).data(FMRowModel::RowValueRole).value<Note>();
    copy.text = "edited outside";
    EXPECT_EQ(model.valueAt(1).text, "beta") << "a row value is a copy, not the record";
    EXPECT_EQ(model.index(1, 0).data(FMRowModel::RowKeyRole).toString(), "b");
    EXPECT_EQ(model.index(1, 0).data(FMRowModel::RowKindRole).toString(), "NoteKind");
    EXPECT_EQ(model.index(1, 0).data(Qt::DisplayRole).toString(), "beta");

    model.updateRow(1, {"b", "beta 2"});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toString(), "b");
    EXPECT_EQ(data.size(), 1);
    // Moving "a" from 0 to 1 puts "b" at 0. The key lookup has to follow, and recordChanged must
    // stay silent, since anything kept per record is still valid after a move.
    model.moveRowTo(0, 1);
    EXPECT_EQ(model.rowOfKey("a"), 1) << "keys follow their rows";
    EXPECT_EQ(changed.size(), 1) << "a move changes no record";
    // The model has two rows, so row 7 is ignored: no record is added and no signal sent.
    model.updateRow(7, {"x", "out of range"});
    EXPECT_EQ(changed.size(), 1);
}

TEST(ListLayer, HeightsMeasuredOncePerRecordAndWidth) {
    KitFixture f;
    // The name must match the one given to the model and be registered before the list lays out
    // its rows, because the delegate finds the kind by that name.
    FMRowKinds::add<NoteKind>("NoteKind");
    NoteKind::naturals = 0;
    Notes model("NoteKind");
    model.setRows({{"a", "one", 1}, {"b", "two", 2}, {"c", "three", 1}});
    FMListView list;
    list.setModel(&model);
    list.resize(300, 200);
    list.show();
    KitFixture::spin();
    const FMItemDelegate* rows = list.rowDelegate();
    // One measurement for each of the three records at the first width.
    EXPECT_EQ(rows->measureCount(), 3);
    EXPECT_EQ(NoteKind::naturals, 1) << "a kind's natural size is asked once";
    EXPECT_EQ(rowHeight(list, 1), 40);

    // The steps share one model and one list and build on each other, so their order matters and
    // none can be run alone. After the change to "b" the line counts are 1, 3, 1; the move makes
    // the order b, c, a, and later heights follow that order.
    struct Step {
        const char* what;
        std::function<void()> act;
        // A running total since the list was first shown, not the count for this step: the new
        // width takes it from 4 to 7 because three rows are measured.
        int measuresAfter;
        QList<int> heights;
    } steps[] = {
        {"a layout again measures nothing", [&] { list.doItemsLayout(); }, 3, {20, 40, 20}},
        {"a changed record is measured again, alone", [&] { model.updateRow(1, {"b", "two", 3}); }, 4, {20, 60, 20}},
        {"a move measures nothing", [&] { model.moveRowTo(0, 2); }, 4, {60, 20, 20}},
        {"a new width measures every row", [&] { list.resize(150, 200); }, 7, {80, 40, 40}},
        {"a width seen before is kept", [&] { list.resize(300, 200); }, 7, {60, 20, 20}},
        {"a record removed and back under its key is measured anew",
         [&] {
             // Removing "a" must drop its kept heights. It returns with two lines under the same
             // key, so a leftover entry would still say 20 where 40 is right.
             model.removeRowAt(2);
             model.insertRow(2, {"a", "one", 2});
         },
         8, {60, 20, 40}},
        {"a reset forgets everything", [&] { model.setRows({{"a", "one", 2}}); }, 9, {40}},
    };
    for (const Step& step : steps) {
        step.act();
        KitFixture::spin();
        // Forces any pending layout before heights are read, and doubles as a check: this extra
        // layout must find all heights already measured, or the count below would be too high.
        list.doItemsLayout();
        EXPECT_EQ(rows->measureCount(), step.measuresAfter) << step.what;
        QList<int> heights;
        for (int row = 0; row < model.rowCount(); ++row) heights << rowHeight(list, row);
        EXPECT_EQ(heights, step.heights) << step.what;
    }
    EXPECT_EQ(NoteKind::naturals, 1);
}

TEST(ListLayer, RealClicksAndKeysSelectRowsAndTakeFocus) {
    KitFixture f;
    FMRowKinds::add<PlainKind>("PlainKind");
    Notes model("PlainKind");
    model.setRows({{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}});
    // The line edit gives the list a rival for the keyboard, so a click or Tab that moves focus
    // can be told from focus the list had all along.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    auto* list = new FMListView;
    layout->addWidget(list);
    list->setModel(&model);
    window.resize(300, 300);
    window.show();
    window.activateWindow();
    // Widgets get keyboard focus only in an active window, so without this the focus checks below
    // would mean nothing; the test stops here instead.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    EXPECT_EQ(list->selectedRow(), -1);

    // Through the window, as the platform delivers a press: whatever lies
    // under the point gets it.
    const QPoint rowC = list->viewport()->mapTo(&window, list->visualRect(model.index(2, 0)).center());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, rowC);
    EXPECT_EQ(list->selectedRow(), 2);
    EXPECT_TRUE(list->hasFocus()) << "a click gives the list the keyboard";
    // The keys continue from the clicked row: Down goes from 2 to 3, the last row, and two Ups
    // lead back to 1.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->selectedRow(), 3);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->selectedRow(), 1);

    // On the viewport itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model.index(0, 0)).center());
    EXPECT_EQ(list->selectedRow(), 0);
    // Rows are 30 px high, so y 5 falls in the selected row 0 and y 35 in row 1. PlainKind paints
    // nothing but its background, so no text can cover the sampled pixels.
    const QImage shown = list->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(5, 5)), FMTheme::color(FMTheme::Color::SelectedRow)) << "the selected row";
    EXPECT_EQ(QColor(shown.pixel(5, 35)), FMTheme::color(FMTheme::Color::Background));

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(list->hasFocus()) << "Tab reaches the list";
}

TEST(ListLayer, BadgePaintFollowsTheBadgeRule) {
    // circle: 1 a circle, 0 a pill, -1 either (two digits are about as wide as high).
    struct Case { qint64 count; bool shown; int circle; } cases[] = {
        {0, false, -1}, {1, true, 1}, {9, true, 1}, {99, true, -1}, {100, true, 0}, {5000, true, 0}, {-3, true, 1},
    };
    for (const Case& c : cases) {
        QImage canvas(80, 40, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        // The returned rectangle is what was painted, and it is empty for a count of 0. A negative
        // count is still shown; zero is the one value in the table that hides the badge.
        const QRect at = FMRowPaint::badge(&p, QPointF(40, 20), c.count);
        p.end();
        EXPECT_EQ(!at.isEmpty(), c.shown) << c.count;
        if (!c.shown) continue;
        // badgeSize must agree with the painted result, or room set aside with it would not fit
        // the badge.
        EXPECT_EQ(at.size(), FMRowPaint::badgeSize(c.count)) << c.count;
        EXPECT_GE(at.height(), FMUnReadNumLabel::kMinSize) << c.count;
        // For 99 the shape depends on how wide the font draws two digits, so -1 skips this check
        // and the next one still bounds the width.
        if (c.circle >= 0) EXPECT_EQ(at.width() == at.height(), c.circle == 1) << c.count;
        EXPECT_GT(at.width(), at.height() - 1) << c.count << ": never narrower than high";
        // The rectangle has whole-number edges, so its centre can miss the asked point by a
        // fraction in each direction; 1.5 is the allowance for both together.
        EXPECT_LE((QRectF(at).center() - QPointF(40, 20)).manhattanLength(), 1.5) << c.count;
        // The badge colour above the text.
        EXPECT_EQ(QColor(canvas.pixel(at.center().x(), at.top() + 2)),
                  FMUnReadNumLabel::defaultBackColor())
            << c.count;
    }
}

namespace {

// Fills its content with the accent colour; ticked rows are the odd keys.
class TickedKind : public FMTableCellKind {
public:
    QSize naturalSize() const override { return {200, 40}; }

protected:
    bool isSelect(const QModelIndex& index) const override {
        return index.data(FMRowModel::RowValueRole).value<Note>().lines % 2 == 1;
    }
    // Filling the whole content rectangle makes its left edge visible as a colour change, which
    // the test reads pixel by pixel.
    void paintContent(QPainter* painter, const QStyleOptionViewItem&, const QRect& content,
                      const QModelIndex&) const override {
        painter->fillRect(content, FMTheme::color(FMTheme::Color::Accent));
    }
};

} // namespace

TEST(ListLayer, EditModeOpensTheTickColumnAndMovesTheContent) {
    KitFixture f;
    FMRowKinds::add<TickedKind>("TickedKind");
    Notes model("TickedKind");
    model.setRows({{"a", "", 1}, {"b", "", 2}});
    FMListView list;
    list.setModel(&model);
    list.resize(300, 100);
    list.show();
    KitFixture::spin();
    auto* kind = dynamic_cast<TickedKind*>(list.rowDelegate()->kindNamed("TickedKind"));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind, list.rowDelegate()->kindAt(model.index(1, 0))) << "one kind object per name and list";
    const QColor accent = FMTheme::color(FMTheme::Color::Accent);
    // Grabs anew on each call, so a change made between two calls is seen.
    const auto at = [&](int x, int y) { return QColor(list.viewport()->grab().toImage().pixel(x, y)); };
    EXPECT_EQ(at(5, 20), accent) << "no column outside edit mode";

    // The flag sits on the kind object, which this list's rows of that kind share, so one
    // assignment opens the column for both rows.
    kind->isEdit = true;
    list.viewport()->update();
    EXPECT_NE(at(5, 20), accent) << "the tick column";
    // 59 and 60 are the pixels on either side of the boundary, so a column one pixel wider or
    // narrower would fail.
    EXPECT_NE(at(59, 20), accent);
    EXPECT_EQ(at(60, 20), accent) << "the content starts 60 px in";
    // The ticks differ between a ticked and an unticked row.
    const QImage shown = list.viewport()->grab().toImage();
    // Rows are 40 px high, so the second square is the first one moved down by one row: the same
    // spot inside each tick column.
    EXPECT_NE(shown.copy(20, 10, 20, 20), shown.copy(20, 50, 20, 20));
}

TEST(ListLayer, APressOnAViewReachesWhatLiesUnderIt) {
    KitFixture f;
    FMRowKinds::add<PlainKind>("PlainKind");
    Notes model("PlainKind");
    model.setRows({{"a", "a"}, {"b", "b"}, {"c", "c"}});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new FMListView;
    layout->addWidget(list);
    list->setModel(&model);
    // A view lying over the rows (a note, an empty-state view).
    auto* over = FMView::make<FMView>(list->viewport());
    // The rows take 3 x 30 = 90 px, so the view covers all three and no click below can miss it.
    over->setGeometry(0, 0, 300, 90);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The cases run in order on one list. The second clicks row 2 but expects 1, the selection
    // left by the first case, because that press must not reach the rows.
    struct Case { const char* what; bool dragsWindow; int row; int selected; } cases[] = {
        {"a plain view lets the press through to the row", false, 1, 1},
        {"a view that drags its window keeps it", true, 2, 1},
    };
    for (const Case& c : cases) {
        over->isCanMoveWindowInMouse = c.dragsWindow;
        const QPoint at = list->viewport()->mapTo(&window, list->visualRect(model.index(c.row, 0)).center());
        // Sent to the window so that Qt itself looks up the widget under the point; a click sent
        // to the viewport would go round the view lying over it.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
        EXPECT_EQ(list->selectedRow(), c.selected) << c.what;
    }
}

// Told where the pointer rests, the list keeps the row under it in place
// while rows are inserted, removed or moved above it (it scrolls by them, as
// far as it can); when that row itself goes or moves, the rows below it
// stay. Told nothing, the rows slide.
TEST(ListLayer, TheRowUnderARestingPointerStaysPut) {
    KitFixture f;
    FMRowKinds::add<PlainKind>("PlainKind"); // 30 px rows
    QList<Note> rows;
    // Thirty rows make 900 px of content for a list 150 px high, so a scroll of 120 leaves room to
    // move both ways.
    for (int i = 0; i < 30; ++i) rows << Note{QStringLiteral("r%1").arg(i), QStringLiteral("r%1").arg(i)};
    Notes model("PlainKind");
    FMListView list;
    list.setModel(&model);
    list.resize(300, 150);
    list.show();
    // In viewport coordinates. With the list scrolled by 120, (120 + 45) / 30 falls in row 5; at
    // the top, 45 / 30 falls in row 1.
    const QPoint pointer(50, 45); // the second row in view

    struct Case {
        const char* name;
        int scrolled;                      // pixels; 120 shows r4 on top, r5 under the pointer
        bool rests;                        // the list is told where the pointer rests
        std::function<void()> change;
        QString under;                     // the row under the pointer afterwards
    };
    // A row inserted above moves r5 to row 6, so the scroll must grow from 120 to 150. When r5
    // itself is removed, r6 must stay put: the scroll drops to 90, and (90 + 45) / 30 falls in row
    // 4, r4. At the top the scroll cannot go below 0, so removing r0 lets the rest slide up and r2
    // arrives under the pointer.
    const Case cases[] = {
        {"a row inserted above", 120, true, [&] { model.insertRow(0, {"new", "new"}); }, "r5"},
        {"a row removed above", 120, true, [&] { model.removeRowAt(1); }, "r5"},
        {"a row from below moves above", 120, true, [&] { model.moveRowTo(20, 0); }, "r5"},
        {"a row from above moves below", 120, true, [&] { model.moveRowTo(0, 20); }, "r5"},
        {"a row inserted below", 120, true, [&] { model.insertRow(9, {"new", "new"}); }, "r5"},
        {"the row itself moves to the top", 120, true, [&] { model.moveRowTo(5, 0); }, "r4"},
        {"the row itself is removed", 120, true, [&] { model.removeRowAt(5); }, "r4"},
        {"at the top, a row inserted above", 0, true, [&] { model.insertRow(0, {"new", "new"}); }, "r1"},
        {"at the top, nothing above to show for a row removed", 0, true, [&] { model.removeRowAt(0); }, "r2"},
        {"the pointer rests elsewhere", 120, false, [&] { model.insertRow(0, {"new", "new"}); }, "r4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's pointer before the rows are replaced, so the reset starts
        // with nothing to hold in place.
        list.keepRowAt(std::nullopt);
        model.setRows(rows);
        // The scroll bar clamps values to its range, so the new rows must be laid out before it is
        // set to 120.
        KitFixture::spin();
        list.verticalScrollBar()->setValue(c.scrolled);
        // Told after scrolling, so the row to hold is the one now under the pointer.
        if (c.rests) list.keepRowAt(pointer);
        c.change();
        KitFixture::spin();
        EXPECT_EQ(list.indexAt(pointer).data(FMRowModel::RowKeyRole).toString(), c.under);
    }
}
