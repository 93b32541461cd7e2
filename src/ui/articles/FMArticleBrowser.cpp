/*
 * Shows an article page in a web window and offers to share it. The page calls handlers on the web
 * bridge: one stores the article's data, another raises a sheet of buttons from the bottom. A
 * button's tag comes back to the window, which sends the stored article to a friend, saves it as a
 * favourite or copies the page's address. A sent message is remembered until the change hub
 * reports it as sent, and only then is success shown. The sheet moves from Hidden to Shown to
 * Hiding and back to Hidden, and ignores requests that do not suit its state.
 */
#include "ui/articles/FMArticleBrowser.h"

#include "api/FMCollectAPIs.h"
#include "foundation/FMLog.h"
#include "foundation/FMChanges.h"
#include "presentation/FMSettingsRules.h"
#include "session/FMAccountSession.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"
#include "ui/articles/FMOfficialArticleArt.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/web/FMWebCalls.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <climits>

namespace {

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

// Keeps the sheet over the whole content view.
class FillParent : public QObject {
public:
    // The child owns the filter, so both go together and m_child cannot dangle. It acts on later
    // resizes only; the caller sets the first geometry.
    FillParent(QWidget* child, QWidget* parent) : QObject(child), m_child(child) { parent->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Resize) m_child->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is never consumed, so the parent still handles its own resize.
        return false;
    }

private:
    QWidget* m_child;
};

} // namespace

// --- The share sheet ---------------------------------------------------------------------

FMShareMenuView::FMShareMenuView(QWidget* parent) : FMView(parent) {
    // The sheet paints only its translucent dimming, so the page has to stay visible behind it.
    setAttribute(Qt::WA_NoSystemBackground);
    // Hidden explicitly to match the initial Hidden state; a child that was hidden this way does
    // not appear when its parent is shown.
    QWidget::hide();
}

void FMShareMenuView::initSubViews() {
    m_panel = new QWidget(this);
    m_panel->setAutoFillBackground(true);
    QPalette white = m_panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_panel->setPalette(white);

    m_scroll = new QScrollArea(m_panel);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setPalette(white);
    m_scroll->setAutoFillBackground(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The document keeps the width addButtonIcon gives it, so a row wider than the sheet scrolls
    // instead of being squeezed.
    m_scroll->setWidgetResizable(false);
    m_document = new QWidget;
    m_document->setAutoFillBackground(true);
    m_document->setPalette(white);
    m_document->setGeometry(0, 0, 0, kRowHeight);
    m_scroll->setWidget(m_document);

    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(int(kHideDuration * 1000));
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    // One value running from 1 to 0 drives both effects: at 0.5 the dimming is at half strength
    // and the panel stands at half its raise.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // A value arriving in any other state must not move a sheet that is fully shown or already
        // hidden.
        if (m_state != State::Hiding) return;
        const double left = v.toDouble();
        m_alpha = kDimAlpha * left;
        placePanel(kPanelRaise * left);
        update();
    });
    placePanel(0);
}

FMButton* FMShareMenuView::addButtonIcon(const QPixmap& icon, const QString& title, qint64 tag) {
    // Makes sure m_document exists before the button is parented to it.
    setUp();
    // Positions follow the order of adding: the third button, with a count of 2, stands at
    // kButtonLeft plus two steps.
    const int x = kButtonLeft + kButtonStep * int(m_buttonCount);
    // On the row's white ground; no fill of its own.
    auto* b = new FMButton(m_document);
    b->setImagePosition(FMButton::ImageTop);
    b->setImageSize(QSizeF(kImageSide, kImageSide));
    b->setImagetextSpace(kTitleSpace);
    b->setImage(icon);
    b->setTextColor(FMTheme::color(FMTheme::Color::Text));
    // A title containing markup characters is shown as written, not rendered as rich text.
    b->textLabel()->setTextFormat(Qt::PlainText);
    b->customTag = tag;
    b->setGeometry(x, 0, kButtonWidth, kRowHeight);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QAbstractButton::clicked, this, [this, tag] { didClickButton(tag); });
    m_titles.append({b, title});
    // Every title is fitted again, because one long newcomer can lower the font size of the whole
    // row.
    fitTitles();
    // A child added to a parent that is already visible stays hidden until it is shown itself.
    b->show();
    ++m_buttonCount;
    m_document->setGeometry(0, 0, x + kButtonWidth + kButtonLeft, kRowHeight);
    return b;
}

namespace {

// The size of `text` (lines joined by "\n") as the button measures it,
// the glyphs' overhang included.
QSize blockSize(const QFontMetrics& m, const QString& text) {
    // No word-wrap flag is given, so lines break only at "\n"; the large rectangle is just room to
    // measure in.
    return m.boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignCenter, text).size();
}
int blockHeight(const QFontMetrics& m, const QString& text) { return blockSize(m, text).height(); }
int lineWidth(const QFontMetrics& m, const QString& line) { return blockSize(m, line).width(); }

QFont withPixels(QFont f, int pixels) {
    f.setPixelSize(pixels);
    return f;
}

} // namespace

// Returns the text to draw and whether it holds the whole title. One line is tried first, then the
// best two lines, and last a version cut with an ellipsis, which reports false.
FMShareMenuView::FittedTitle FMShareMenuView::fitTitle(const QString& title, const QFont& font, int width,
                                                       int height) {
    const QFontMetrics m(font);
    // Collapses all white space, line breaks included, so any "\n" in the result was put there by
    // this method.
    const QString one = title.simplified();
    const auto fitsIn = [&](const QString& text) {
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (lineWidth(m, line) > width) return false;
        return blockHeight(m, text) <= height;
    };
    if (fitsIn(one)) return {one, true};
    // Two lines, broken where the script allows (between words, or between
    // Chinese characters); the most even break that fits wins.
    QString best;
    int bestWidest = INT_MAX;
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, one);
    // The end of the text also counts as a boundary and is left out, as it would give an empty
    // second line.
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && at < one.size(); at = breaks.toNextBoundary()) {
        const QString first = one.left(at).trimmed();
        const QString second = one.mid(at).trimmed();
        if (first.isEmpty() || second.isEmpty()) continue;
        // The break with the narrowest widest line wins. If each character were 6 wide, "Send to
        // friends" would give 60 for "Send" over "to friends" and 42 for "Send to" over "friends",
        // so the second is kept. On a tie the earlier break stays.
        const int widest = std::max(lineWidth(m, first), lineWidth(m, second));
        if (widest < bestWidest) {
            bestWidest = widest;
            best = first + QLatin1Char('\n') + second;
        }
    }
    if (!best.isEmpty() && fitsIn(best)) return {best, true};
    // Nothing fits: the most even lines, each cut with an ellipsis; one
    // line when two are too high.
    QStringList lines = best.isEmpty() ? QStringList{one} : best.split(QLatin1Char('\n'));
    if (lines.size() > 1 && blockHeight(m, lines.join(QLatin1Char('\n'))) > height) lines = {one};
    for (QString& line : lines) {
        // The ellipsis' own overhang may still poke out: cut until it is in.
        for (int room = width; room > 0; --room) {
            const QString cut = m.elidedText(line, Qt::ElideRight, room);
            // At a room of 1 the cut is taken whatever its width, so the line is always replaced
            // before the loop runs out.
            if (lineWidth(m, cut) <= width || room == 1) {
                line = cut;
                break;
            }
        }
    }
    return {lines.join(QLatin1Char('\n')), false};
}

// Tries sizes from the largest down. The smallest is returned without a test, so a title may still
// be cut at that size.
int FMShareMenuView::titlePixelSize(const QString& title, const QFont& font) {
    for (int pixels = kTitlePixels; pixels > kMinTitlePixels; --pixels)
        if (fitTitle(title, withPixels(font, pixels), kButtonWidth, kTitleHeight).fits)
            return pixels;
    return kMinTitlePixels;
}

void FMShareMenuView::fitTitles() {
    if (m_titles.isEmpty()) return;
    // One size for the row, the largest at which every title fits.
    const QFont base = m_titles.first().first->font();
    int pixels = kTitlePixels;
    // The most demanding title decides: if three titles fitted at 14, 12 and 13 pixels, the row
    // would use 12.
    for (const auto& [button, title] : m_titles) pixels = std::min(pixels, titlePixelSize(title, base));
    const QFont font = withPixels(base, pixels);
    const QFontMetrics metrics(font);
    QList<FittedTitle> fitted;
    int tallest = 0;
    for (const auto& [button, title] : m_titles) {
        // Fitted again at the common size, since a title that needed two lines at a larger size
        // may now fit on one.
        fitted << fitTitle(title, font, kButtonWidth, kTitleHeight);
        tallest = std::max(tallest, blockHeight(metrics, fitted.last().text));
    }
    // The pictures stand on one line, the row's tallest title under them,
    // the whole centred in the row.
    const int space = std::clamp(kRowHeight - kImageSide - tallest, int(kMinTitleSpace), int(kTitleSpace));
    // Were the row 100 high, the picture 50, the space 8 and the tallest title 30, the 12 left
    // over would put the pictures 6 from the top.
    const int top = std::max(0, (kRowHeight - kImageSide - space - tallest) / 2);
    for (int i = 0; i < m_titles.size(); ++i) {
        FMButton* button = m_titles[i].first;
        const QString& title = m_titles[i].second;
        const int own = kImageSide + space + blockHeight(metrics, fitted[i].text);
        button->setFont(font);
        button->setText(fitted[i].text);
        button->setImagetextSpace(space);
        // The bottom inset takes up what this button's own title leaves free, so a shorter title
        // does not lower its picture. With the same figures and a title 15 high, own is 73 and the
        // inset 100 - 6 - 73 = 21.
        button->setContentInsets(QMarginsF(0, top, 0, std::max(0, kRowHeight - top - own)));
        // The button is named by its whole title, and shows it on hover
        // when the picture had to cut it.
        button->setAccessibleName(title);
        button->setToolTip(fitted[i].fits ? QString() : title);
    }
}

// Gives null before the subviews exist or when no button has the tag; if two share a tag, the
// first one found is returned.
FMButton* FMShareMenuView::buttonWithTag(qint64 tag) const {
    if (!m_document) return nullptr;
    for (FMButton* b : m_document->findChildren<FMButton*>())
        if (b->customTag == tag) return b;
    return nullptr;
}

// Here raised is how far the panel's top stands above the sheet's bottom edge: in a sheet 600
// high, 150 puts it at y 450, and 0 puts it just out of sight.
void FMShareMenuView::placePanel(double raised) {
    // Stored even before the panel exists, so that resizeEvent can keep the panel at the same
    // height above the bottom.
    m_raised = raised;
    if (!m_panel) return;
    m_panel->setGeometry(0, height() - int(std::lround(raised)), width(), kPanelHeight);
    m_scroll->setGeometry(0, kRowTop, width(), kRowHeight);
}

void FMShareMenuView::showSheet() {
    // A request during the fade is ignored as well; the sheet can be shown again once the hiding
    // has ended.
    if (m_state != State::Hidden) return;
    setUp();
    m_state = State::Shown;
    m_alpha = kDimAlpha;
    // No layout manages the sheet, so it takes the parent's current size each time it is shown.
    if (parentWidget()) setGeometry(parentWidget()->rect());
    placePanel(kPanelRaise);
    QWidget::show();
    raise();
    update();
}

void FMShareMenuView::hideSheet() {
    // A second call during the fade neither restarts nor prolongs it.
    if (m_state != State::Shown) return;
    m_state = State::Hiding;
    m_fade->stop();
    m_fade->start();
    // The end of the hiding follows the toolkit's clock, so it is the same
    // second whether or not the animation frames come.
    m_hidden.start(kHideDuration, [this] {
        if (m_state != State::Hiding) return;
        m_fade->stop();
        m_state = State::Hidden;
        m_alpha = 0;
        placePanel(0);
        QWidget::hide();
    });
}

void FMShareMenuView::didClickButton(qint64 tag) {
    // With no handler set the sheet stays open; otherwise the action runs first and the sheet
    // fades afterwards.
    if (!didClickButtonEvent) return;
    didClickButtonEvent(tag);
    hideSheet();
}

void FMShareMenuView::paintEvent(QPaintEvent*) {
    if (m_alpha <= 0) return;
    QPainter p(this);
    // The share of black becomes an alpha of 0 to 255; 0.4, for example, gives 102.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * m_alpha))));
}

void FMShareMenuView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    placePanel(m_raised);
}

// Accepted so that the press does not travel on to the page below, and so that the matching
// release comes to this widget.
void FMShareMenuView::mousePressEvent(QMouseEvent* e) { e->accept(); }

void FMShareMenuView::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    QWidget* w = window();
    const QPoint inWindow = mapTo(w, e->position().toPoint());
    // Clicks on bare parts of the panel can reach the sheet too, so the height above the window's
    // bottom decides: only a release more than kDismissAbove from it closes the sheet.
    if (w->height() - inWindow.y() > kDismissAbove) hideSheet();
}

// --- The browser ------------------------------------------------------------------------

FMOfficialAccountsBrowser::FMOfficialAccountsBrowser(FMAccountSession* session, QWidget* parent)
    : FMWebViewWindow(parent) {
    setSession(session);
}

FMOfficialAccountsBrowser::~FMOfficialAccountsBrowser() = default;


// Made on first use, so initSubViews, bindActions and the page's share call all get the same
// sheet.
FMShareMenuView* FMOfficialAccountsBrowser::shareMenuView() {
    if (!m_sheet) {
        m_sheet = FMView::make<FMShareMenuView>(contentView());
        // The sheet owns the filter, so the pointer need not be kept.
        new FillParent(m_sheet, contentView());
        m_sheet->setGeometry(contentView()->rect());
        m_sheet->addButtonIcon(FMOfficialArt::image(QStringLiteral("share_icon_mssage")), L("私信朋友"), SendToFriend);
        m_sheet->addButtonIcon(FMOfficialArt::image(QStringLiteral("share_icon_collection")), L("收藏"), Collect);
        m_sheet->addButtonIcon(FMOfficialArt::image(QStringLiteral("share_copyURL_icon")), L("复制链接"), CopyLink);
    }
    return m_sheet;
}

void FMOfficialAccountsBrowser::initSubViews() {
    FMWebViewWindow::initSubViews();
    shareMenuView();
}

void FMOfficialAccountsBrowser::resizeEvent(QResizeEvent* e) {
    FMWebViewWindow::resizeEvent(e);
    if (m_sheet) m_sheet->setGeometry(contentView()->rect());
}

void FMOfficialAccountsBrowser::bindActions() {
    FMWebViewWindow::bindActions();
    // The callbacks below are held by the bridge, the sheet and the hub, so each one capturing
    // this pointer checks that the window still exists.
    QPointer<FMOfficialAccountsBrowser> self(this);
    FMWebBridge* b = bridge();
    b->registerHandler(QStringLiteral("getUserInfo"), [self](const QString&, const FMWebBridge::Respond& respond) {
        if (self) self->answerUserInfo(respond);
    });
    // The article and its share sheet are the article pages' alone: another
    // site's page could set what "send to friend" and "save" use.
    b->registerHandler(QStringLiteral("articleInfo"), [self](const QString& data, const FMWebBridge::Respond&) {
        if (self && self->fromArticleOrigin()) self->articleInfo(data);
    });
    b->registerHandler(QStringLiteral("share"), [self](const QString&, const FMWebBridge::Respond&) {
        if (self && self->fromArticleOrigin()) self->shareMenuView()->showSheet();
    });
    // The page may announce its title; the window keeps the opener's.
    b->registerHandler(QStringLiteral("showTitle"), [](const QString&, const FMWebBridge::Respond&) {});

    shareMenuView()->didClickButtonEvent = [self](qint64 tag) {
        if (!self) return;
        switch (tag) {
        case SendToFriend: self->showSelectFriendAlert(); break;
        case Collect: self->collectArticle(); break;
        case CopyLink: self->copyLink(); break;
        default: break;
        }
    };

    FMChangeHub::shared().messages().subscribe(this, [self](const FMMessageUpdate& u) {
        // The hub reports other message changes too; only a completed sending that carries its
        // record matters here.
        if (!self || !u.has(FMMessageUpdate::Sent) || !u.record.isValid()) return;
        const auto msg = u.record.value<std::shared_ptr<JXMessageObject>>();
        self->newReceipt(msg.get());
    });
}

// Asked at each call and not once at registration, because the window may have moved to another
// page in between.
bool FMOfficialAccountsBrowser::fromArticleOrigin() const {
    if (pageIsFrom(FMWebPages::articleBases())) return true;
    qCInfo(lcApp) << "article bridge refused to a page of another origin";
    return false;
}

void FMOfficialAccountsBrowser::articleInfo(const QString& json) {
    // Other data leaves the article as it was.
    if (auto article = FMSharedArticle::fromPage(json)) m_article = std::move(article);
}

QString FMOfficialAccountsBrowser::currentAddress() const {
    // webView() is not const, hence the cast; nothing is changed through it here.
    auto* self = const_cast<FMOfficialAccountsBrowser*>(this);
    // The page's present address comes first, since links or redirects may have led away from the
    // one loaded; that one serves as the fallback. Full encoding keeps the text plain ASCII in
    // path and query: "文" becomes %E6%96%87.
    if (FMWebPageHost* host = self->webView(); host && host->currentUrl().isValid())
        return host->currentUrl().toString(QUrl::FullyEncoded);
    return loadedAddress().toString(QUrl::FullyEncoded);
}

void FMOfficialAccountsBrowser::showWindow() {
    // Pages of the server may name any address; only web pages open here.
    if (!FMOfficialUiShare::browsableAddress(url()).isValid()) {
        if (!url().isEmpty()) qCInfo(lcApp) << "article browser refused an address that is not a web page";
        // The address is emptied, yet the window still opens, just without that page.
        setUrl(QString());
    }
    FMWebViewWindow::showWindow();
}

void FMOfficialAccountsBrowser::showSelectFriendAlert() {
    FMFriendPickRequest request;
    request.multiple = false;
    QPointer<FMOfficialAccountsBrowser> self(this);
    FMFriendPicking::pick(this, session(), request,
                          [self](const QStringList& ids) {
                              // An empty choice sends nothing, and the window may have closed
                              // while the picker was open.
                              if (self && !ids.isEmpty()) self->sendArticleTo(ids.first());
                          });
}

std::shared_ptr<JXMessageObject> FMOfficialAccountsBrowser::sendArticleTo(const QString& friendId) {
    auto msg = FMOfficialUiShare::sendArticleTo(friendId, articleModel());
    if (!msg) return nullptr;
    // Remembered so that newReceipt can tell this message from others the account sends; a message
    // that could not be made is not waited for.
    m_sent.expect(msg);
    return msg;
}

void FMOfficialAccountsBrowser::newReceipt(const JXMessageObject* msg) {
    // Success is shown only for a message that sendArticleTo registered and that has the link
    // type.
    if (m_sent.acknowledge(msg, FMOfficialUiShare::kLinkType)) FMHUD::showSuccess(L("发送成功"));
}

void FMOfficialAccountsBrowser::collectArticle() {
    const QString me = session() ? session()->userId() : QString();
    auto api = std::make_shared<FMAddCollectsAPI>();
    api->collects = {FMOfficialUiShare::articleFavourite(articleModel(), currentAddress(), me)};
    QPointer<FMOfficialAccountsBrowser> self(this);
    api->completion = [self](const FMAPIResult& result) {
        // A failed request shows no success note and leaves the sheet as it is.
        if (!result.isSuccess()) return;
        if (!self) return;
        FMHUD::showSuccess(L("收藏成功"), self->contentView());
        // After a click didClickButton has already started the hiding, and this call then does
        // nothing; it closes a sheet that is still shown when collectArticle was started another
        // way.
        self->shareMenuView()->hideSheet();
    };
    api->request()();
}

void FMOfficialAccountsBrowser::copyLink() {
    QClipboard* board = QApplication::clipboard();
    const QString address = currentAddress();
    // Cleared first so that the same address left from an earlier copy cannot pass for a
    // successful write.
    board->clear();
    board->setText(address);
    // Reading the text back shows whether the clipboard took it. The empty address is ruled out
    // separately, as it would match an empty clipboard.
    const bool written = !address.isEmpty() && board->text() == address;
    FMHUD::showText(written ? L("复制成功") : L("复制失败"), contentView());
}
