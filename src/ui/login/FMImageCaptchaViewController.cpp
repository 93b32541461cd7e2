/*
 * Shows a slider puzzle, turns the knob's travel into a position of the piece in the picture, and
 * has that position checked. The knob passes its mouse events to blocks set in bindActions: a
 * press starts a slide, a move goes through dragTo, and a release calls check. The view keeps the
 * knob offset and piece position as fractional numbers and derives the widget geometry from them
 * in layoutPanel. The controller takes puzzles from m_reactor; a failed check loads a new one, a
 * passed check delivers the verification text after a delay. Callbacks hold the controller weakly,
 * since it may be closed while they are pending.
 */
#include "ui/login/FMImageCaptchaViewController.h"

#include "api/FMImageCaptchaReactor.h"
#include "foundation/FMLog.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/login/FMSignInForm.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace {

// A rounded box with an optional border, for the panel and the track.
class FMCaptchaBox : public FMView {
public:
    using FMView::FMView;
    QColor border;
    double borderWidth = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
        p.setBrush(backgroundColor());
        // A stroke is centred on its path, so the shape is drawn in by half the border width (0.25
        // for a border of 0.5); otherwise the widget's edge would cut off the outer half.
        const double inset = borderWidth / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5, 5);
    }
};

// The cast is unchecked: pass only widgets created as FMCaptchaBox, as slideBackView and
// slideProgressView are in initSubViews.
FMCaptchaBox* box(QWidget* w) { return static_cast<FMCaptchaBox*>(w); }

} // namespace

// --- Knob -------------------------------------------------------------------------

void FMImageCaptchaMoveView::mousePressEvent(QMouseEvent* e) {
    // Accepting keeps the event from travelling on to the panel and the view behind it. Qt sends
    // the moves and the release to the widget that took the press, so a drag continues when the
    // pointer leaves the knob.
    e->accept();
    if (mouseDownBlock) mouseDownBlock(e);
}

void FMImageCaptchaMoveView::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (mouseDraggedBlock) mouseDraggedBlock(e);
}

void FMImageCaptchaMoveView::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (mouseUpBlock) mouseUpBlock(e);
}

// --- View -------------------------------------------------------------------------

FMImageCaptchaView::FMImageCaptchaView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(FMTheme::color(FMTheme::Color::Shade));
}

void FMImageCaptchaView::initSubViews() {
    FMView::initSubViews();
    auto* panel = new FMCaptchaBox(this);
    panel->setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
    contentView = panel;

    titleLabel = new FMLabel(FMKit::localized(QStringLiteral("请完成安全验证")), panel);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true); // up to two lines
    titleLabel->setTextColor(FMSignInForm::textGrey());
    titleLabel->setFont(FMTheme::font(FMTheme::Font::Large));

    closeButton = new QPushButton(panel);
    closeButton->setFlat(true);
    closeButton->setIcon(FMSignInForm::image(QStringLiteral("Close")));
    closeButton->setIconSize(QSize(30, 30));
    closeButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));

    captchaBackImgView = new FMImageView(panel);
    captchaBackImgView->setBackgroundColor(FMTheme::color(FMTheme::Color::SecondaryBackground));
    captchaBackImgView->setImageMode(FMImageView::FixedSize);
    // The piece is a child of the picture, so its x is directly the position in the picture, and
    // it is clipped at the picture's edges.
    captchaMoveImgView = new FMImageView(captchaBackImgView);
    captchaMoveImgView->setBackgroundColor(Qt::transparent);
    captchaMoveImgView->setImageMode(FMImageView::FixedSize);

    auto* track = new FMCaptchaBox(panel);
    track->setBackgroundColor(FMTheme::color(FMTheme::Color::SecondaryBackground));
    track->borderWidth = 0.5;
    slideBackView = track;
    auto* progress = new FMCaptchaBox(panel);
    progress->borderWidth = 0.5;
    progress->hide();
    slideProgressView = progress;

    slideMoveButton = new FMImageCaptchaMoveView(panel);
    slideMoveButton->setBackgroundColor(Qt::transparent);
    slideMoveButton->setImageMode(FMImageView::AspectFit);
    slideMoveButton->setImage(FMSignInForm::image(QStringLiteral("Captcha_Slide_Default")));
    // Has to come last: it styles the track, progress and knob and lays out the whole panel, so
    // all of them must exist by now.
    updateCapchaState(Default);
}

// Each dimension falls back on its own: a picture of 300 x 0 becomes 300 x 155. A picture that
// failed to load has size 0 x 0 and so still leaves a panel of normal size.
void FMImageCaptchaView::setPuzzleSizes(const QSizeF& back, const QSizeF& piece) {
    m_back = QSizeF(back.width() > 0 ? back.width() : kDefaultBackWidth,
                    back.height() > 0 ? back.height() : kDefaultBackHeight);
    m_piece = QSizeF(piece.width() > 0 ? piece.width() : kDefaultPiece, piece.height() > 0 ? piece.height() : kDefaultPiece);
    layoutPanel();
}

void FMImageCaptchaView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutPanel();
}

void FMImageCaptchaView::layoutPanel() {
    // A resize may arrive before initSubViews has created the panel.
    if (!contentView) return;
    const int backW = int(std::ceil(m_back.width())), backH = int(std::ceil(m_back.height()));
    const int panelW = backW + 2 * kMargin;
    // The 70 points are the 35 left free on either side of the title, which also keeps it clear of
    // the close button. With the default picture the panel is 340 wide, the title 270, and the
    // height is 255 plus the title.
    const int titleHeight = std::min(titleLabel->heightForWidth(panelW - 70), 2 * titleLabel->fontMetrics().lineSpacing());
    const int panelH = kMargin + titleHeight + kMargin + backH + kMargin + kTrackHeight + kMargin;
    contentView->setGeometry((width() - panelW) / 2, (height() - panelH) / 2, panelW, panelH);
    titleLabel->setGeometry(35, kMargin, panelW - 70, titleHeight);
    closeButton->setGeometry(panelW - 5 - 30, 5, 30, 30);
    captchaBackImgView->setGeometry(kMargin, kMargin + titleHeight + kMargin, backW, backH);
    captchaBackImgView->setImageSize(m_back);
    captchaMoveImgView->setImageSize(m_piece);
    // The offset and piece position are members, so a resize in the middle of a slide puts knob
    // and piece back where they were in the panel. Positions are rounded here only for display.
    captchaMoveImgView->setGeometry(int(std::lround(m_pieceLeft)), 0, int(std::ceil(m_piece.width())),
                                    int(std::ceil(m_piece.height())));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the margin.
    const int trackTop = captchaBackImgView->geometry().bottom() + 1 + kMargin;
    slideBackView->setGeometry(kMargin, trackTop, backW, kTrackHeight);
    slideMoveButton->setGeometry(int(std::lround(kMargin + m_offset - 1)), trackTop - 1, kKnob, kKnob);
    placeProgress();
}

void FMImageCaptchaView::placeProgress() {
    const QRect track = slideBackView->geometry();
    // Its right edge one point left of the knob's right edge.
    const int right = slideMoveButton->geometry().right() - 1;
    // At offset 0 the knob covers x 14 to 55 in the panel and the track starts at 15, so the
    // progress is 40 wide and lies wholly under the knob. The raise keeps the knob above it.
    slideProgressView->setGeometry(track.left(), track.top(), std::max(0, right - track.left() + 1), track.height());
    slideMoveButton->raise();
}

// Example with the default sizes: track at 15 and 310 wide, knob 42, piece 30. The knob can travel
// 268 and the piece 280. Pointer 158 with grab 10 gives offset 158 - 10 + 1 - 15 = 134, half the
// travel, so the knob's left edge is at 148 and the piece at 140. Pointers beyond either end are
// clamped to 0 or 268.
FMImageCaptchaView::DragPosition FMImageCaptchaView::dragPosition(double pointerX, double grab, double trackLeft,
                                                                  double trackWidth, double knobWidth,
                                                                  double backWidth, double pieceWidth) {
    DragPosition d;
    const double travel = trackWidth - knobWidth;
    if (travel <= 0) {
        // A picture no wider than the knob: nothing to slide.
        d.knobLeft = trackLeft - 1;
        return d;
    }
    // The knob rests 1 point left of the track: its left edge is at
    // trackLeft + offset - 1.
    d.offset = std::min(travel, std::max(0.0, pointerX - grab + 1 - trackLeft));
    d.knobLeft = trackLeft + d.offset - 1;
    // The lower bound matters when the piece is wider than the picture, where the product would be
    // negative.
    d.pieceLeft = std::max(0.0, d.offset / travel * (backWidth - pieceWidth));
    return d;
}

// pointerX must be in panel coordinates, the same as the track's geometry, and grabKnob must have
// stored where the knob is held.
void FMImageCaptchaView::dragTo(double pointerX) {
    const QRect track = slideBackView->geometry();
    const DragPosition d = dragPosition(pointerX, m_grab, track.left(), track.width(), slideMoveButton->width(),
                                        m_back.width(), m_piece.width());
    m_offset = d.offset;
    m_pieceLeft = d.pieceLeft;
    layoutPanel();
}

// Returns the unrounded value, which is what check sends. At offset 100 with default sizes the
// piece is drawn at 104, but this gives about 104.48.
double FMImageCaptchaView::pieceLeft() const { return m_pieceLeft; }

void FMImageCaptchaView::updateCapchaState(quint64 state) {
    m_state = state;
    // The state indexes the looks table below, whose rows must stay in the order of the State
    // values. A larger number is stored but leaves the appearance as it was.
    if (state > Failed) return;
    struct Look {
        QColor track, fill, fillBorder;
        bool filled;
        const char* knob;
    };
    using FMTheme::Color;
    const auto c = [](Color token) { return FMTheme::color(token); };
    const Look looks[] = {
        {c(Color::Accent), c(Color::PositiveSoft), c(Color::Positive), false, "Captcha_Slide_Default"},
        {c(Color::Separator), c(Color::AccentSoft), c(Color::Accent), true, "Captcha_Slide_Default"},
        {c(Color::Separator), c(Color::PositiveSoft), c(Color::Positive), true, "Captcha_Slide_Success"},
        {c(Color::Separator), c(Color::NegativeSoft), c(Color::Negative), true, "Captcha_Slide_Failed"},
    };
    const Look& look = looks[state];
    box(slideBackView)->border = look.track;
    box(slideProgressView)->border = look.fillBorder;
    slideProgressView->setBackgroundColor(look.fill);
    slideProgressView->setVisible(look.filled);
    slideMoveButton->setImage(FMSignInForm::image(QString::fromLatin1(look.knob)));
    // Only Default moves knob and piece back to the start; the other states leave them where the
    // drag put them, so a failed attempt stays visible until the reset.
    if (state == Default) {
        m_offset = 0;
        m_pieceLeft = 0;
        layoutPanel();
    }
    slideBackView->update();
    slideProgressView->update();
}

void FMImageCaptchaView::mousePressEvent(QMouseEvent* e) {
    FMView::mousePressEvent(e);
    // The panel is a direct child, so its geometry and the event position share this view's
    // coordinates. The test is needed because Qt also passes presses up to the parent when a child
    // ignores them.
    if (contentView && !contentView->geometry().contains(e->position().toPoint()) && didClickBackBlock)
        didClickBackBlock(e);
}

// --- Screen -----------------------------------------------------------------------

FMImageCaptchaViewController::FMImageCaptchaViewController(QObject* parent)
    : FMViewController(parent), m_reactor(std::make_shared<FMImageCaptchaReactor>()) {}

FMImageCaptchaViewController::~FMImageCaptchaViewController() = default;

FMImageCaptchaView* FMImageCaptchaViewController::mainView() {
    if (!m_view) m_view = FMView::make<FMImageCaptchaView>();
    return m_view;
}

void FMImageCaptchaViewController::viewDidLoad() {
    FMViewController::viewDidLoad();
    baseView()->setBackgroundColor(Qt::transparent);
    requestData();
}

void FMImageCaptchaViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    FMSignInForm::fillContent(this, mainView());
}

void FMImageCaptchaViewController::bindActions() {
    FMViewController::bindActions();
    QPointer<FMImageCaptchaViewController> weak(this);
    connect(mainView()->closeButton, &QPushButton::clicked, this, &FMImageCaptchaViewController::hide);
    mainView()->didClickBackBlock = [weak](QMouseEvent*) {
        if (weak) weak->hide();
    };
    FMImageCaptchaMoveView* knob = mainView()->slideMoveButton;
    // The knob can be captured as a plain pointer because the block is a member of that same knob;
    // the controller is captured weakly.
    knob->mouseDownBlock = [weak, knob](QMouseEvent* e) {
        if (!weak) return;
        knob->isCanDragged = knob->rect().contains(e->position().toPoint());
        if (!knob->isCanDragged) return;
        weak->mainView()->grabKnob(e->position().x());
        weak->mainView()->updateCapchaState(FMImageCaptchaView::Sliding);
    };
    knob->mouseDraggedBlock = [weak, knob](QMouseEvent* e) {
        if (!weak || !knob->isCanDragged) return;
        FMImageCaptchaView* v = weak->mainView();
        // The global position is mapped to the panel because the knob itself moves during the
        // drag: a position relative to the knob would shift with every step.
        v->dragTo(v->contentView->mapFromGlobal(e->globalPosition()).x());
    };
    knob->mouseUpBlock = [weak](QMouseEvent*) {
        if (weak) weak->check();
    };
}

void FMImageCaptchaViewController::requestData() {
    QPointer<FMImageCaptchaViewController> weak(this);
    // The result flag is ignored: updateView reads whatever puzzle the reactor holds now, and
    // copes with none.
    m_reactor->requestCaptcha(0, [weak](bool, std::shared_ptr<FMCaptchaModel>) {
        if (weak) weak->updateView();
    });
}

void FMImageCaptchaViewController::updateView() {
    const std::shared_ptr<FMCaptchaModel> model = m_reactor->captchaModel();
    QPixmap back, piece;
    if (model) {
        // The pixmaps stay null when there is no model or the data can't be decoded, which clears
        // the old pictures and selects the default sizes. The picture is laid out at its own pixel
        // size, so the piece's x needs no scaling before it is checked.
        back.loadFromData(FMImageCaptchaReactor::base64ImageData(model->originalImageBase64));
        piece.loadFromData(FMImageCaptchaReactor::base64ImageData(model->jigsawImageBase64));
    }
    FMImageCaptchaView* v = mainView();
    v->captchaBackImgView->setImage(back);
    v->captchaMoveImgView->setImage(piece);
    v->setPuzzleSizes(back.size(), piece.size());
}

void FMImageCaptchaViewController::check() {
    // A solved puzzle answers once: its text is already on the way.
    if (mainView()->state() == FMImageCaptchaView::Passed) return;
    const std::shared_ptr<FMCaptchaModel> shown = m_reactor->captchaModel();
    if (!shown || shown->token.isEmpty()) {
        // Nothing to answer: fetch a puzzle rather than send a check without a token.
        mainView()->updateCapchaState(FMImageCaptchaView::Default);
        requestData();
        return;
    }
    // Token and point are copied now and carried into the callback, so the verification text is
    // built from the puzzle that was answered even if the reactor has loaded another by then.
    const QString token = shown->token;
    const QString point = FMImageCaptchaReactor::pointJson(mainView()->pieceLeft());
    qCDebug(lcApp) << "captcha point" << point;
    QPointer<FMImageCaptchaViewController> weak(this);
    m_reactor->checkCaptcha(0, FMImageCaptchaReactor::encipher(point, shown->secretKey), token,
                            [weak, token, point](bool success, std::shared_ptr<FMCaptchaModel> model) {
        // With the screen gone, nothing is shown or delivered. Once a success has been handled
        // here, though, the delayed block below works without the screen.
        if (!weak) return;
        FMImageCaptchaViewController* self = weak;
        if (success) {
            const QString verification =
                FMImageCaptchaReactor::verificationText(token, point, model ? model->secretKey : QString());
            self->mainView()->updateCapchaState(FMImageCaptchaView::Passed);
            // The opener hears the text even when the screen was closed in
            // the meantime; the screen is popped only while it is on top.
            auto complete = self->completeBlock;
            FMKit::clock().schedule(kResultDelay, false, [weak, complete, verification] {
                if (complete) complete(verification);
                if (!weak) return;
                FMNavigationController* nav = weak->navigationController();
                if (nav && nav->topViewController() == weak.data()) weak->hide();
            });
            return;
        }
        FMHUD::showError(FMKit::localized(QStringLiteral("验证失败: 再试一下吧~")));
        self->mainView()->updateCapchaState(FMImageCaptchaView::Failed);
        // The new puzzle is requested at once, while knob and piece keep their place in the failed
        // look; one second later Default returns them to the start.
        self->requestData();
        FMKit::clock().schedule(kResultDelay, false, [weak] {
            if (weak) weak->mainView()->updateCapchaState(FMImageCaptchaView::Default);
        });
    });
}

// Pops whatever screen is on top, so a delayed caller has to make sure first that it is this one,
// as check does. Outside a navigation controller it does nothing.
void FMImageCaptchaViewController::hide() {
    if (FMNavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}
