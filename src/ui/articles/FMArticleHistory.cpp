/*
 * Paints and drives a window listing one account's articles under a header about the account. The
 * window copies the account and the model's articles into plain row values, and two painter
 * classes, chosen per row by a registered name, read those values back and draw them directly,
 * without widgets per row. A change in the article model rebuilds the whole row list. Pictures are
 * fetched from inside painting: a missing one starts a load, and its arrival asks the view to
 * paint again. A click on an article row hands its address to a browser window that is created on
 * first use and belongs to this window.
 */
#include "ui/articles/FMArticleHistory.h"

#include "files/FMImageLoader.h"
#include "presentation/FMOfficialUiArticles.h"
#include "presentation/FMRowModel.h"
#include "session/FMAccountSession.h"
#include "ui/articles/FMArticleBrowser.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTableView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Fills the place of a picture that is not there yet, and also colours the thin separator lines in
// both kinds of row.
const QColor kTile(248, 248, 248);
QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// An index without a row value gives a default row: not a header, article -1 and empty texts.
FMArticleHistoryRow rowOf(const QModelIndex& index) {
    return index.data(FMRowModel::RowValueRole).value<FMArticleHistoryRow>();
}

// The picture of an address, or null while it loads (a failed one is
// asked again at the next paint).
QPixmap pictureOf(const QString& address, const QWidget* view) {
    const QString key = FMOfficialUiArticles::loadableAddress(address);
    if (address.isEmpty()) return {};
    QPixmap cached = FMWebImage::cachedPixmap(key);
    if (!cached.isNull() || !FMImageLoader::isFetchable(key)) return cached;
    // Keys being fetched, shared by every view that paints through here. Painting can happen many
    // times during one load, and without this set each paint would start another request.
    static QSet<QString> loading;
    if (loading.contains(key)) return {};
    // Entered before the load starts, so that a callback running before load() returns still finds
    // the key to remove.
    loading.insert(key);
    // The view may be destroyed before the data arrives; the guarded pointer then becomes null and
    // the callback skips the update.
    QPointer<QWidget> target = const_cast<QWidget*>(view);
    FMWebImage::loader()->load(key, FMImageLoader::RetryFailed, [target](const QByteArray& data, const QString& k) {
        loading.remove(k);
        // Only a load that brought data triggers a repaint. Repainting after a failure would ask
        // for the picture again at once and could loop for as long as the address fails.
        if (target && !data.isEmpty()) target->update();
    });
    // Looks once more, in case the load finished before returning.
    return FMWebImage::cachedPixmap(key);
}

// Draws the picture centred and scaled to cover the whole rectangle, cutting off what overhangs. A
// 200 x 100 picture in a 105 x 70 cover is scaled by 0.7 to 140 x 70 and loses 17.5 at each side.
// A radius of half the side, as for the 40 x 40 avatar with 20, makes a circle.
void drawPicture(QPainter* p, const QRectF& rect, qreal radius, const QString& address, const QWidget* view) {
    QPainterPath round;
    round.addRoundedRect(rect, radius, radius);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setClipPath(round);
    p->fillRect(rect, kTile);
    const QPixmap picture = pictureOf(address, view);
    if (!picture.isNull()) {
        // The target size is in device-independent units, while the source rectangle below is in
        // the pixmap's own pixels, so high-density pictures keep the right size.
        const QSizeF size = picture.deviceIndependentSize().scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        p->drawPixmap(QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2, size.width(),
                             size.height()),
                      picture, QRectF(picture.rect()));
    }
    p->restore();
}

// Lays out `text` wrapped in `width`, at most `maxLines` lines; the height.
qreal layoutText(QTextLayout& layout, qreal width, int maxLines, Qt::Alignment align = Qt::AlignLeft) {
    QTextOption option;
    // Falls back to breaking inside a word, so a long run without spaces still wraps within the
    // width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(align);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    int lines = 0;
    // Each counted line is placed at the sum of the heights before it; that sum is also the
    // result, and it includes at most maxLines lines.
    for (QTextLine line = layout.createLine(); line.isValid() && lines < maxLines; line = layout.createLine(), ++lines) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QFont introFont() { return FMTheme::fontOfSize(15); }

} // namespace

// --- Rows ------------------------------------------------------------------------------------

int FMOfficialAccountsHistoryHeaderView::getHeight(const QString& intr) {
    // Measures at a fixed 640, not at the row's real width. Painting wraps at the row's width less
    // 30, so any row at least 670 wide needs no more height than was measured here, and spare room
    // ends up below the heading.
    QTextLayout layout(intr, introFont());
    qreal h = layoutText(layout, kMeasureWidth, kMaxIntroLines);
    // An empty field still measures one line.
    h = std::max(h, QFontMetricsF(introFont()).height());
    // The small subtraction keeps floating-point noise from adding a pixel: 18.0000001 gives 18,
    // not 19. With the fixed parts, an 18 high introduction makes a 185 high row.
    return int(std::ceil(h - 1e-6)) + kFixedParts;
}

int FMOfficialAccountsHistoryHeaderView::heightForWidth(const QModelIndex& index, int) const {
    return getHeight(rowOf(index).intr);
}

void FMOfficialAccountsHistoryHeaderView::paint(QPainter* p, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const {
    const FMArticleHistoryRow v = rowOf(index);
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, Qt::white);
    // Avatar and name as one centred group.
    const QFont nameFont = FMTheme::fontOfSize(16, true);
    // Caps the name so the group leaves at least 20 free at each side: in an 800 wide row the name
    // gets at most 705, and 40 + 15 + 705 is 760. A longer name is elided below.
    const qreal nameWidth = std::min<qreal>(QFontMetricsF(nameFont).horizontalAdvance(v.title), r.width() - 40 - 55);
    const qreal group = 40 + 15 + nameWidth;
    // For a name 100 wide in an 800 wide row the group is 155, so the avatar starts at 322.5 and
    // the name at 377.5.
    const qreal left = r.left() + (r.width() - group) / 2;
    drawPicture(p, QRectF(left, r.top() + 30, 40, 40), 20, v.image, option.widget);
    p->setFont(nameFont);
    p->setPen(Qt::black);
    p->drawText(QRectF(left + 55, r.top() + 30, nameWidth, 40), Qt::AlignVCenter | Qt::AlignLeft,
                QFontMetricsF(nameFont).elidedText(v.title, Qt::ElideRight, nameWidth));
    // The introduction, centred, at most ten lines.
    QTextLayout intro(v.intr, introFont());
    const qreal introHeight = std::max(layoutText(intro, r.width() - 30, kMaxIntroLines, Qt::AlignHCenter),
                                       QFontMetricsF(introFont()).height());
    p->setPen(QColor(80, 80, 80));
    intro.draw(p, QPointF(r.left() + 15, r.top() + 95));
    // The offsets here must add up to kFixedParts, or the heading no longer fits the measured row.
    // With an 18 high introduction the line is at 95 + 18 + 25 = 138, the heading spans 154 to
    // 170, and 15 below it gives 185.
    const int lineY = r.top() + 95 + int(std::ceil(introHeight)) + 25;
    p->fillRect(QRect(r.left(), lineY, r.width(), 1), kTile);
    p->setFont(FMTheme::fontOfSize(15, true));
    p->setPen(Qt::black);
    p->drawText(QRectF(r.left() + 15, lineY + 16, r.width() - 30, 16), Qt::AlignVCenter | Qt::AlignLeft, L("历史消息"));
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kTile);
    p->restore();
}

// The cover is as high as the row less 15 above and below, and one and a half times as wide. A row
// 800 x 100 at the origin gives 105 x 70 at x = 680, ending 15 short of the right edge; the + 1 is
// there because QRect::right() is the last pixel inside the rectangle.
QRect FMOfficialAccountsHistoryCell::coverRect(const QRect& row) {
    const int h = row.height() - 30;
    const int w = h * 3 / 2;
    return {row.right() + 1 - 15 - w, row.top() + 15, w, h};
}

void FMOfficialAccountsHistoryCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FMArticleHistoryRow v = rowOf(index);
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, (option.state & QStyle::State_MouseOver) ? QColor(250, 250, 250) : QColor(Qt::white));
    const QRect cover = coverRect(r);
    // The title takes what the cover leaves, with 15 between them: 650 wide in an 800 wide row.
    const QRectF title(r.left() + 15, r.top() + 15, cover.left() - 15 - (r.left() + 15), r.height() - 30);
    QTextLayout layout(v.title, FMTheme::fontOfSize(16, true));
    layoutText(layout, title.width(), 3);
    p->setPen(Qt::black);
    p->setClipRect(title);
    layout.draw(p, title.topLeft());
    // The line along the bottom lies outside the title's rectangle and would not appear with the
    // clip still set.
    p->setClipping(false);
    drawPicture(p, cover, 5, v.image, option.widget);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), kTile);
    p->restore();
}

// --- The view ----------------------------------------------------------------------------------

FMOfficialAccountsHistoryView::FMOfficialAccountsHistoryView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(Qt::white);
}

void FMOfficialAccountsHistoryView::initSubViews() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_nav = FMView::make<FMView>();
    m_nav->setBackgroundColor(Qt::white);
    m_nav->isCanMoveWindowInMouse = true;
    m_nav->setFixedHeight(50);
    auto* bar = new QHBoxLayout(m_nav);
    bar->setContentsMargins(50, 0, 50, 0);
    m_title = new FMLabel;
    m_title->setTextColor(QColor(170, 170, 170));
    m_title->setFont(FMTheme::fontOfSize(16, true));
    m_title->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_title);
    column->addWidget(m_nav);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    // A plain QWidget paints its palette's window colour only with this on; otherwise the line
    // would not show.
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.9, 0.9, 0.9));
    line->setPalette(pal);
    column->addWidget(line);
    m_table = new FMTableView;
    // The stretch gives the list all the height left by the fixed bar and line.
    column->addWidget(m_table->scrollView(), 1);
}

// --- The window --------------------------------------------------------------------------------

FMOfficialAccountsHistoryWindow::FMOfficialAccountsHistoryWindow(FMAccountSession* session, QWidget* parent)
    : FMWindow(parent), m_model(new FMOfficialHistoryModel(session ? session->http() : nullptr, this)) {
    setSession(session);
    m_background = Qt::white;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
    isCloseInResignKey = false;
    setMinimumSize(kWidth, kMinHeight);
    resize(kWidth, kHeight);
    registerKinds();
    // Rows are keyed by "header" or by the article's index, so a key names a position in the list,
    // not a particular article.
    m_rows = new FMRowListModel<FMArticleHistoryRow>(
        QStringLiteral("FMOfficialAccountsHistoryCell"),
        [](const FMArticleHistoryRow& r) { return r.isHeader ? QStringLiteral("header") : QString::number(r.article); },
        [](const FMArticleHistoryRow& r) { return r.title; }, this);
    // These names must match the ones given in registerKinds, which tie each of them to the class
    // that measures and paints the row.
    m_rows->setKindOf([](const FMArticleHistoryRow& r) {
        return r.isHeader ? QStringLiteral("FMOfficialAccountsHistoryHeaderView")
                          : QStringLiteral("FMOfficialAccountsHistoryCell");
    });
    connect(m_model, &FMOfficialHistoryModel::loadingStarted, this, [] { FMHUD::showLoading(); });
    connect(m_model, &FMOfficialHistoryModel::loadingEnded, this, [] { FMHUD::hideLoading(); });
    connect(m_model, &FMOfficialHistoryModel::articlesChanged, this, [this] { reloadRows(); });
}

FMOfficialAccountsHistoryWindow::~FMOfficialAccountsHistoryWindow() {
    // The browser is created without a parent, so this window has to delete it. The guarded
    // pointer is null if it was never made or is already gone.
    if (m_browser) delete m_browser.data();
}

void FMOfficialAccountsHistoryWindow::registerKinds() {
    // The static initialiser runs once per process, so opening more history windows does not
    // register the kinds again.
    static const bool once = [] {
        FMRowKinds::add<FMOfficialAccountsHistoryHeaderView>(QStringLiteral("FMOfficialAccountsHistoryHeaderView"));
        FMRowKinds::add<FMOfficialAccountsHistoryCell>(QStringLiteral("FMOfficialAccountsHistoryCell"));
        return true;
    }();
    (void)once;
}

void FMOfficialAccountsHistoryWindow::initSubViews() {
    FMWindow::initSubViews();
    m_view = FMView::make<FMOfficialAccountsHistoryView>();
    auto* fill = new QVBoxLayout(contentView());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_view);
    FMTableView* table = m_view->tableView();
    table->setModel(m_rows);
    connect(table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    // Fills the list from what the model holds now; with no articles yet, that is the header
    // alone.
    reloadRows();
}

FMOfficialAccountsBrowser* FMOfficialAccountsHistoryWindow::browser() {
    // Also true after an earlier browser was destroyed, in which case a new one is made.
    if (!m_browser) {
        auto* b = FMWindow::make<FMOfficialAccountsBrowser>(session());
        m_browser = b;
    }
    return m_browser;
}

void FMOfficialAccountsHistoryWindow::showWindow() {
    setUp();
    FMWindow::showWindow();
    requestDataSource();
}

// Shows the account's name and header before asking for articles, so they do not wait for the
// answer. The account should be set before this call. setUp comes first because the next line
// needs m_view, which initSubViews assigns.
void FMOfficialAccountsHistoryWindow::requestDataSource() {
    setUp();
    m_view->navTitleLabel()->setText(officialModel().name);
    reloadRows();
    m_model->requestArticles();
}

void FMOfficialAccountsHistoryWindow::reloadRows() {
    const FMOfficialAccountsModel& a = officialModel();
    QList<FMArticleHistoryRow> rows;
    // The header takes row 0, so article i is shown in row i + 1; selectRow relies on this shift.
    rows << FMArticleHistoryRow{true, -1, a.name, a.headImg, a.intr};
    const auto& articles = m_model->articles();
    for (int i = 0; i < articles.size(); ++i) {
        const auto& article = articles.at(i);
        // An article without a cover gets an empty address, for which nothing is loaded and the
        // plain tile stays.
        rows << FMArticleHistoryRow{false, i, article.title,
                                    article.coverUrlList.isEmpty() ? QString() : article.coverUrlList.first(), {}};
    }
    m_rows->setRows(rows);
}

void FMOfficialAccountsHistoryWindow::selectRow(int row) {
    // Ignores the header and rows beyond the current articles. With 20 articles, rows 1 to 20 open
    // articles 0 to 19, and row 21 is refused.
    if (row < 1 || row - 1 >= m_model->articles().size()) return;
    FMOfficialAccountsBrowser* b = browser();
    b->setWindowTitle(officialModel().name);
    b->setUrl(m_model->articleAddress(row - 1));
    b->showWindow();
    // The same article may be chosen again.
    if (m_view) m_view->tableView()->clearSelection();
}
