/*
 * Paints news items as cards and runs the screen around them: the list, a button announcing new
 * items, a settings panel and a copy menu. A row's height and its drawing come from the same text
 * layout, fold limit and rounding, so a change to one must be made in the other, and measured
 * heights are cached for all lists together. The screen holds no items of its own: gestures and
 * switches call the model, and the model's signals refresh the button and the switches. Items are
 * requested when the screen has appeared and dropped when it has disappeared.
 */
#include "ui/newsflash/FMQuickMsgViewController.h"

#include "foundation/FMCountText.h"

#include "foundation/versionManage.h"
#include "presentation/FMOfficialUiArticles.h"
#include "files/FMImageLoader.h"
#include "ui/kit/ProfilePhotoView.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMPopover.h"
#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSet>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

FMNewsFlashRow rowOf(const QModelIndex& index) { return index.data(FMRowModel::RowValueRole).value<FMNewsFlashRow>(); }

constexpr int kLineSpacing = 5;
const QColor kGreen(0, 187, 88);
const QColor kRed(255, 59, 48);
const QColor kLightGrey(161, 161, 161);

// Lays `text` out at the text width, breaking between words (inside a word
// only when it is longer than a line; Chinese breaks between characters),
// with the paragraph's extra line spacing; answers the height of at most
// `maxLines`.
qreal layText(QTextLayout& layout, const QFont& font, int maxLines) {
    // A limit of 0 means no limit. The lines stay in `layout`, so the caller can draw exactly what
    // was measured.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font);
    const QFontMetricsF metrics(font);
    qreal y = 0;
    int lines = 0;
    layout.beginLayout();
    // Past the limit nothing more is laid out (nor drawn).
    for (QTextLine line = layout.createLine(); line.isValid();
         line = (maxLines > 0 && lines == maxLines) ? QTextLine() : layout.createLine()) {
        line.setLineWidth(FMQuickMsgCell::kTextWidth);
        // The extra spacing goes between lines only, not before the first or after the last: three
        // lines of 18 give 3 * 18 + 2 * 5 = 64.
        if (lines > 0) y += kLineSpacing;
        line.setPosition(QPointF(0, y));
        y += metrics.lineSpacing();
        ++lines;
    }
    layout.endLayout();
    return y;
}

// QTextLayout does not start a new line at '\n' but does at the line separator. One character
// replaces one, so positions in the text stay the same.
QString withBreaks(QString text) { return text.replace(QLatin1Char('\n'), QChar::LineSeparator); }

// "Button_nav_more", or three dots drawn in its place.
QPixmap moreImage() {
    if (QPixmap shipped = FMKit::namedImage(QStringLiteral("Button_nav_more")); !shipped.isNull()) return shipped;
    // 40 pixels at a ratio of 2 make an image 20 points across; the dots sit at 4, 10 and 16,
    // halfway down.
    QPixmap pm(40, 40);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 80, 80));
    for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(4 + i * 6, 10), 1.8, 1.8);
    return pm;
}

// Draws a laid-out text; when more of it follows the last line drawn, that
// line ends in an ellipsis.
void drawLaid(QPainter* p, const QTextLayout& layout, const QString& text, const QFont& font, QPointF at) {
    // The text is complete when the last line laid out reaches its end, and the layout can then
    // draw itself. Otherwise, say when a text of 100 characters has its third and last line ending
    // at 78, the first two lines are drawn as laid out, and everything from the start of the third
    // is shortened to one line with an ellipsis.
    const int lines = layout.lineCount();
    if (lines == 0) return;
    const QTextLine last = layout.lineAt(lines - 1);
    const int end = last.textStart() + last.textLength();
    if (end >= text.size()) {
        layout.draw(p, at);
        return;
    }
    for (int i = 0; i < lines - 1; ++i) layout.lineAt(i).draw(p, at);
    QString rest = text.mid(last.textStart());
    // The rest is drawn as a single line, so breaks inside it become spaces.
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QFontMetricsF metrics(font);
    const QString elided = metrics.elidedText(rest, Qt::ElideRight, FMQuickMsgCell::kTextWidth);
    p->setFont(font);
    // drawText takes the baseline, while the layout gives the top of the line; the ascent is the
    // difference.
    p->drawText(QPointF(at.x(), at.y() + last.y() + metrics.ascent()), elided);
}

// The coin's icon from its address (loaded once, the row redrawn when it
// arrives); null until then, or when it cannot be loaded.
QPixmap coinIcon(const QString& address, const QWidget* view) {
    const QString key = FMOfficialUiArticles::loadableAddress(address);
    if (key.isEmpty()) return {};
    QPixmap cached = FMWebImage::cachedPixmap(key);
    // A picture already there is answered at once. An address that cannot be fetched gives the
    // null pixmap, and no load is started.
    if (!cached.isNull() || !FMImageLoader::isFetchable(key)) return cached;
    // Painting repeats often, and several rows may show the same coin, so addresses being loaded
    // are remembered across all rows and views, and each is requested once at a time.
    static QSet<QString> loading;
    if (loading.contains(key)) return {};
    // Marked before the load starts: if the callback ran within the call, a mark set afterwards
    // would never be taken off and the address would stay blocked.
    loading.insert(key);
    // The view may be destroyed before the bytes arrive, so the callback holds a guarded pointer.
    // The const is cast away because update is not a const method.
    QPointer<QWidget> target = const_cast<QWidget*>(view);
    FMWebImage::loader()->load(key, FMImageLoader::RetryFailed, [target](const QByteArray& data, const QString& k) {
        // The mark goes on failure too, so a later paint can try again. Only a load with data asks
        // for a repaint; repainting after a failure would start the next attempt at once, over and
        // over.
        loading.remove(k);
        if (target && !data.isEmpty()) target->update();
    });
    // Looks a second time, so a picture that arrived during the call is drawn in this same paint.
    return FMWebImage::cachedPixmap(key);
}

QHash<QString, int>& heightCache() {
    static QHash<QString, int> cache;
    return cache;
}

} // namespace

// --- row ------------------------------------------------------------------------------------

QFont FMQuickMsgCell::titleFont() {
    // The size is set in pixels, so heights come out in the same unit as the card's fixed
    // distances.
    QFont f = QApplication::font();
    f.setPixelSize(15);
    f.setBold(true);
    return f;
}

QFont FMQuickMsgCell::bodyFont() {
    QFont f = QApplication::font();
    f.setPixelSize(13);
    return f;
}

// An empty text takes no height at all and is not laid out. `maxLines` of 0 counts every line.
qreal FMQuickMsgCell::textHeight(const QString& text, const QFont& font, int maxLines) {
    if (text.isEmpty()) return 0;
    QTextLayout layout(withBreaks(text));
    return layText(layout, font, maxLines);
}

// Title and body are rounded up separately, as in paint: 40.2 and 50.5 count as 41 and 51. The
// cast to float drops tiny errors of the sum first; 36.0000000001 would otherwise become 37.
// kFixedPart has to cover the distances paint adds: 35 above the card, 15 to the title, 10 to the
// body, 20 to the capsule and 36 for it, 116 together, plus the space below.
int FMQuickMsgCell::measure(const FMQuickMsgModel& item) {
    const int title = int(std::ceil(float(textHeight(item.title, titleFont(), 2))));
    const int body = int(std::ceil(float(textHeight(item.content, bodyFont(), item.isFoldContent ? 3 : 0))));
    return title + body + kFixedPart;
}

// The key joins id, fold state, width and a hash of each text: a folded item 42 at width 600
// starts with "42|1|600|". Folding or a new text therefore leads to another entry, and the earlier
// one stays until clearCache.
int FMQuickMsgCell::cachedHeight(const FMQuickMsgModel& item, int width) {
    // The card is 410 wide whatever the list's width, but a key with the
    // width keeps the rule honest if that ever changes.
    // An item that comes back with other texts is measured anew.
    const QString key = item.msgId + QLatin1Char('|') + QLatin1Char(item.isFoldContent ? '1' : '0') +
                        QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
                        QString::number(qHash(item.title), 16) + QLatin1Char('|') +
                        QString::number(qHash(item.content), 16);
    auto& cache = heightCache();
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    const int h = measure(item);
    // Without an id only the text hashes would tell two items apart, so such a height is measured
    // each time and not kept.
    if (!item.msgId.isEmpty()) cache.insert(key, h);
    return h;
}

// The keys say nothing about the font, so heights measured with an earlier application font stay
// in use until this is called.
void FMQuickMsgCell::clearCache() { heightCache().clear(); }

int FMQuickMsgCell::heightForWidth(const QModelIndex& index, int width) const {
    return cachedHeight(rowOf(index).item, width);
}

// The 35 points above the card hold the time chip. In a row 600 wide, a card of 410 starts (600 -
// 410) / 2 = 95 from the left. Painting, clicks and the context menu share this rectangle, so what
// reacts is what is drawn.
QRect FMQuickMsgCell::cardRect(const QRect& row, const FMQuickMsgModel&) {
    const int left = row.left() + (row.width() - kCardWidth) / 2;
    return QRect(left, row.top() + 35, kCardWidth, row.height() - 35);
}

// `y` runs down the card and grows by the same rounded heights and gaps that measure counts. A
// step changed here without the other makes the capsule overrun the row or leaves a gap under it.
void FMQuickMsgCell::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const FMQuickMsgModel item = rowOf(index).item;
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->fillRect(r, QColor(248, 248, 248));

    // Time chip.
    const QFont small = bodyFont();
    const QString time = FMNewsFlashModel::timeText(item);
    // 10 points of padding on either side of the text, and never wider than the card.
    const int chipWidth = std::min(kCardWidth, int(QFontMetrics(small).horizontalAdvance(time)) + 20);
    const QRect chip(r.left() + (r.width() - chipWidth) / 2, r.top() + 5, chipWidth, 20);
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    p->drawRoundedRect(chip, 5, 5);
    p->setFont(small);
    p->setPen(kLightGrey);
    p->drawText(chip, Qt::AlignCenter, time);

    // Card.
    const QRect card = cardRect(r, item);
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    p->drawRoundedRect(card, 5, 5);
    const int textLeft = card.left() + 15;
    int y = card.top() + 15;
    const QString titleText = withBreaks(item.title);
    QTextLayout title(titleText);
    const qreal titleHeight = layText(title, titleFont(), 2);
    // A laid-out text is drawn in the painter's current pen, so the colour has to be set before
    // each drawLaid.
    p->setPen(Qt::black);
    drawLaid(p, title, titleText, titleFont(), QPointF(textLeft, y));
    y += int(std::ceil(float(titleHeight))) + 10;
    const QString bodyText = withBreaks(item.content);
    QTextLayout body(bodyText);
    const qreal bodyHeight = layText(body, bodyFont(), item.isFoldContent ? 3 : 0);
    p->setPen(QColor(102, 102, 102));
    // The clip keeps the body within its measured height. The matching restore lifts it again;
    // otherwise the capsule, which lies below the body, would be cut away.
    p->save();
    p->setClipRect(QRectF(textLeft, y, kTextWidth, bodyHeight));
    drawLaid(p, body, bodyText, bodyFont(), QPointF(textLeft, y));
    p->restore();
    y += int(std::ceil(float(bodyHeight))) + 20;

    // Coin capsule.
    const QRect capsule(card.left() + 15, y, kCardWidth - 30, 36);
    p->setPen(QPen(QColor::fromRgbF(0.9, 0.9, 0.9), 1));
    p->setBrush(QColor::fromRgbF(0.95, 0.95, 0.95));
    // Half a point inward puts the outline, 1 wide, wholly inside the capsule and on whole pixels.
    // The radius of 18 is half the height, which makes the ends round.
    p->drawRoundedRect(QRectF(capsule).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    // For an even height QRect::center falls on the upper of the two middle rows: with the
    // capsule's top at 100 it is 117, so the icon starts at 109 and has 9 points free above and
    // below.
    const QRect icon(capsule.left() + 8, capsule.center().y() - 8, 18, 18);
    // The list's widget goes along so that it can be repainted when the icon arrives; until then
    // the place stays empty and the text keeps its position.
    if (const QPixmap picture = coinIcon(item.currencyIcon, option.widget); !picture.isNull()) {
        // Round, the whole picture inside.
        QPainterPath round;
        round.addEllipse(QRectF(icon));
        p->save();
        p->setClipPath(round);
        // The picture is fitted whole: one of 64 by 32 becomes 18 by 9. Its size is taken in
        // points for the target, while the source rectangle below is in the picture's own pixels.
        const QSizeF size = picture.deviceIndependentSize().scaled(QSizeF(icon.size()), Qt::KeepAspectRatio);
        p->drawPixmap(QRectF(icon.center().x() + 0.5 - size.width() / 2, icon.center().y() + 0.5 - size.height() / 2,
                             size.width(), size.height()),
                      picture, QRectF(picture.rect()));
        p->restore();
    }
    p->setFont(small);
    const QString word = FMKit::localized(QStringLiteral("最新价"));
    const QString price = FMNewsFlashModel::priceText(item.currencyPrice);
    const QString name = item.currencyName;
    // QRect::right is the last column inside the icon, so 1 leads to its edge and 3 more make the
    // gap.
    int x = icon.right() + 1 + 3;
    const QFontMetrics fm(small);
    // Draws one piece and moves `x` on by its width, so consecutive calls form one line in several
    // colours. The order of the calls is the order on screen.
    auto drawPart = [&](const QString& text, const QColor& color) {
        p->setPen(color);
        p->drawText(QRect(x, capsule.top(), fm.horizontalAdvance(text) + 1, capsule.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, text);
        x += fm.horizontalAdvance(text);
    };
    drawPart(name + QLatin1Char(' '), QColor(51, 51, 51));
    drawPart(word, kLightGrey);
    drawPart(QStringLiteral(" $") + price, QColor(51, 51, 51));
    const QString change = FMNewsFlashModel::changeText(item.currencyChange);
    // The label is split at its placeholder so that only the number is coloured. Here `before` is
    // "24H涨跌幅 " and `after` is empty. A translation without the placeholder gets the number after
    // the label and a space.
    const QString label = FMKit::localized(QStringLiteral("24H涨跌幅 %@"));
    const int at = label.indexOf(QStringLiteral("%@"));
    const QString before = at < 0 ? label + QLatin1Char(' ') : label.left(at);
    const QString after = at < 0 ? QString() : label.mid(at + 2);
    // The width of the three pieces together is taken off the right edge, so this group ends about
    // 8 points inside the capsule however long the number is.
    const int changeWidth = fm.horizontalAdvance(before + change + after);
    x = capsule.right() - 8 - changeWidth;
    drawPart(before, kLightGrey);
    // No change, exactly 0, counts as a rise and is green.
    drawPart(change, item.currencyChange >= 0 ? kGreen : kRed);
    drawPart(after, kLightGrey);
    p->restore();
}

// --- screen ---------------------------------------------------------------------------------

FMQuickMsgViewController::FMQuickMsgViewController(FMQuickMsgManager* counter, QObject* parent)
    : FMViewController(parent), m_model(new FMNewsFlashModel(counter, this)) {
    // Registered once for all screens; the model's rows name this kind, which ties them to the
    // cell above.
    if (!FMRowKinds::contains(QString::fromLatin1(FMNewsFlashModel::kRowKind)))
        FMRowKinds::add<FMQuickMsgCell>(QString::fromLatin1(FMNewsFlashModel::kRowKind));
}

FMQuickMsgViewController::~FMQuickMsgViewController() = default;

// The list fills the area through its layout. The new-items button and the settings panel are
// children of the same area but outside the layout, so they float over the list and get their
// places from layoutOverlays.
void FMQuickMsgViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    auto* area = new QWidget;
    area->setAutoFillBackground(true);
    QPalette pal = area->palette();
    pal.setColor(QPalette::Window, QColor(248, 248, 248));
    area->setPalette(pal);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    m_list = new FMListView;
    m_list->setModel(m_model);
    // An item view receives its mouse and context menu events on the viewport, so the filter goes
    // there and not on the list itself.
    m_listViewport = m_list->viewport();
    m_listViewport->installEventFilter(this);
    column->addWidget(m_list);

    m_newMsg = new QPushButton(area);
    m_newMsg->setFixedSize(100, 40);
    m_newMsg->setFlat(true);
    m_newMsg->setCursor(Qt::PointingHandCursor);
    m_newMsg->setStyleSheet(QStringLiteral("QPushButton { background: white; border-radius: 20px; color: rgb(72, 84, 223); }"));
    auto* shadow = new QGraphicsDropShadowEffect(m_newMsg);
    shadow->setOffset(3, 3);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(200, 200, 200));
    m_newMsg->setGraphicsEffect(shadow);
    m_newMsg->hide();

    // The settings panel: 151 high, pinned to the top, 10 from the right.
    m_settings = new QWidget(area);
    m_settings->setObjectName(QStringLiteral("quickMsgSettings"));
    m_settings->setStyleSheet(QStringLiteral("#quickMsgSettings { background: white; border-radius: 5px; }"));
    // The height is the sum of the grid's rows: 50 + 50 + 1 + 50 = 151. Another row needs a
    // greater height here.
    m_settings->setFixedSize(220, 151);
    auto* grid = new QGridLayout(m_settings);
    grid->setContentsMargins(15, 0, 15, 0);
    grid->setSpacing(0);
    auto label = [](const QString& text, const QColor& color) {
        auto* l = new QLabel(FMKit::localized(text));
        QFont f = QApplication::font();
        f.setPixelSize(14);
        l->setFont(f);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        l->setFixedHeight(50);
        return l;
    };
    grid->addWidget(label(QStringLiteral("消息设置"), QColor(170, 170, 170)), 0, 0, 1, 2);
    grid->addWidget(label(QStringLiteral("置顶消息"), Qt::black), 1, 0);
    m_top = new FMSwitchButton;
    m_top->setFixedSize(40, 30);
    m_top->setTintColor(QColor(72, 84, 223));
    grid->addWidget(m_top, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgb(242, 242, 242);"));
    grid->addWidget(line, 2, 0, 1, 2);
    grid->addWidget(label(QStringLiteral("消息免打扰"), Qt::black), 3, 0);
    m_noPush = new FMSwitchButton;
    m_noPush->setFixedSize(40, 30);
    m_noPush->setTintColor(QColor(72, 84, 223));
    grid->addWidget(m_noPush, 3, 1, Qt::AlignRight | Qt::AlignVCenter);
    auto* panelShadow = new QGraphicsDropShadowEffect(m_settings);
    panelShadow->setOffset(3, 3);
    panelShadow->setBlurRadius(10);
    panelShadow->setColor(QColor(200, 200, 200));
    m_settings->setGraphicsEffect(panelShadow);
    m_settings->hide();
    m_listArea = area;
    area->installEventFilter(this);
    // A pop-over: a press anywhere outside it, or Escape, closes it; the
    // bar's right button toggles it itself.
    QPointer<FMQuickMsgViewController> self(this);
    // Both functions given to the pop-over check guarded pointers, since the panel or the
    // controller may already be gone when they are called.
    QPointer<QWidget> settings = m_settings;
    new FMPopover(
        m_settings, [settings] { if (settings) settings->hide(); },
        [self]() -> QWidget* {
            FMNavigationBar* bar = self ? self->navigationBar() : nullptr;
            return bar ? bar->rightButton() : nullptr;
        });

    // One menu serves all rows; it is filled at each request and goes with the area.
    m_menu = new QMenu(area);
    baseView()->addSubview(area);
}

// Expects the views from viewInitSubViews. The two refresh callbacks are plain functions stored in
// the list and guard themselves; the signal connections end with this object.
void FMQuickMsgViewController::bindActions() {
    FMViewController::bindActions();
    QPointer<FMQuickMsgViewController> self(this);
    m_list->headerRefreshEvent = [self] {
        if (self) self->m_model->headerRefresh();
    };
    m_list->footerRefreshEvent = [self] {
        if (self) self->m_model->footerRefresh();
    };
    connect(m_model, &FMNewsFlashModel::buttonChanged, this, [this] {
        // Takes the count back out of the model's title so that it can be put into the localized
        // one: "12条新快讯" leaves "12", which is worded as a number. A count that does not parse,
        // such as "99+", is put into the text as it stands.
        const QString count = m_model->newMsgButtonTitle().remove(QStringLiteral("条新快讯"));
        bool isNumber = false;
        const qint64 n = count.toLongLong(&isNumber);
        m_newMsg->setText(isNumber ? FMCountText::localized(QStringLiteral("%@条新快讯"), n)
                                   : FMKit::localized(QStringLiteral("%@条新快讯")).replace(QStringLiteral("%@"), count));
        m_newMsg->setVisible(m_model->newMsgButtonShown());
        layoutOverlays();
    });
    connect(m_model, &FMNewsFlashModel::switchesChanged, this, &FMQuickMsgViewController::updateDataSource);
    connect(m_newMsg, &QPushButton::clicked, this, &FMQuickMsgViewController::newMsgButtonClicked);
    // The click writes the switch's state to the model. The other direction, from model to switch,
    // is updateDataSource.
    connect(m_top, &FMSwitchButton::clicked, this, [this] { m_model->setPinned(m_top->state() == FMSwitchButton::On); });
    connect(m_noPush, &FMSwitchButton::clicked, this,
            [this] { m_model->setMuted(m_noPush->state() == FMSwitchButton::On); });
    navigationItem()->setBackHeading(FMKit::localized(QStringLiteral("奎布快讯")));
    navigationItem()->setRightButton(QString(), moreImage(),
                                     FMKit::localized(QStringLiteral("消息设置")));
    navigationItem()->setBarHidden(false);
    connect(navigationItem(), &FMNavigationItem::rightTriggered, this,
            &FMQuickMsgViewController::settingButtonClickEvent);
}

void FMQuickMsgViewController::viewWillAppear() { FMViewController::viewWillAppear(); }

void FMQuickMsgViewController::viewDidAppear() {
    FMViewController::viewDidAppear();
    m_model->requestDataSource();
}

// Emptying the list here means the next appearance starts without old rows and fills again from
// its own request.
void FMQuickMsgViewController::viewDidDisappear() {
    FMViewController::viewDidDisappear();
    m_model->setRows({});
}

// The switches do not exist until the view is built. Both are made in the same method, so checking
// one covers the other.
void FMQuickMsgViewController::updateDataSource() {
    if (!m_top) return;
    m_top->setState(m_model->isPinned() ? FMSwitchButton::On : FMSwitchButton::Off);
    m_noPush->setState(m_model->isMuted() ? FMSwitchButton::On : FMSwitchButton::Off);
}

// view() is called for its effect, not its result, before the panel is touched. The switches are
// brought up to date before the panel shows, so it opens with the model's current state.
void FMQuickMsgViewController::settingButtonClickEvent() {
    view();
    updateDataSource();
    m_settings->setVisible(!m_settings->isVisible());
    layoutOverlays();
    if (m_settings->isVisible()) m_settings->raise();
}

void FMQuickMsgViewController::newMsgButtonClicked() {
    // An empty list has no first row to scroll to; the refresh is requested in both cases.
    if (m_model->rowCount() > 0) m_list->scrollTo(m_model->index(0), QAbstractItemView::PositionAtTop);
    m_model->headerRefresh();
}

void FMQuickMsgViewController::copyItem(const FMQuickMsgModel& item) {
    const QString website = versionManage::sharedInstance()->website();
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(FMNewsFlashModel::copyText(item, website));
    FMHUD::showText(FMKit::localized(QStringLiteral("复制成功")), view());
}

void FMQuickMsgViewController::clickAt(const QPoint& point) {
    // The point is in viewport coordinates, as are indexAt and visualRect. A click on the grey
    // beside the card or in the 35 points above it does nothing; one on the card folds or unfolds
    // the item.
    const QModelIndex index = m_list->indexAt(point);
    if (!index.isValid()) return;
    const QRect card = FMQuickMsgCell::cardRect(m_list->visualRect(index), m_model->valueAt(index.row()).item);
    if (card.contains(point)) m_model->toggleFold(index.row());
}

// Runs when the area is resized, the new-items button changes or the panel is toggled. In an area
// 800 wide the button goes to (800 - 100) / 2 = 350 and the panel to 800 - 10 - 220 = 570. The
// panel is raised after the button, so an open panel covers it where they overlap.
void FMQuickMsgViewController::layoutOverlays() {
    QWidget* area = m_newMsg ? m_newMsg->parentWidget() : nullptr;
    if (!area) return;
    m_newMsg->move((area->width() - m_newMsg->width()) / 2, 30);
    m_newMsg->raise();
    m_settings->move(area->width() - 10 - m_settings->width(), 0);
    if (m_settings->isVisible()) m_settings->raise();
}

bool FMQuickMsgViewController::eventFilter(QObject* watched, QEvent* event) {
    // Comparisons first: while the view is destroyed Qt still sends the area
    // and the list's viewport events, and then they are no longer what they were.
    if (watched && watched == m_listArea && event->type() == QEvent::Resize) layoutOverlays();
    if (watched && watched == m_listViewport) {
        // The release is acted on but not consumed; it goes on to the base class.
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() == Qt::LeftButton) clickAt(e->position().toPoint());
        } else if (event->type() == QEvent::ContextMenu) {
            auto* e = static_cast<QContextMenuEvent*>(event);
            const QModelIndex index = m_list->indexAt(e->pos());
            if (index.isValid()) {
                // The item is copied into the action, so a refresh while the menu is open cannot
                // change which text gets copied.
                const FMQuickMsgModel item = m_model->valueAt(index.row()).item;
                if (FMQuickMsgCell::cardRect(m_list->visualRect(index), item).contains(e->pos())) {
                    // Clearing deletes the previous action along with its connection and the item
                    // it held, leaving one copy entry for the row just pressed.
                    m_menu->clear();
                    QAction* copy = m_menu->addAction(FMKit::localized(QStringLiteral("复制")));
                    connect(copy, &QAction::triggered, this, [this, item] { copyItem(item); });
                    m_menu->popup(e->globalPos());
                }
            }
            // A context menu request ends here even when it missed every card, so nothing else
            // answers it.
            return true;
        }
    }
    return FMViewController::eventFilter(watched, event);
}
