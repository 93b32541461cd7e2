/*
 * Shows a version offer as a panel centred on a dimmed overlay, and acts on the answer. The
 * controller holds the offer and one view, which it makes when first needed and fills again on
 * each showing, so the offer must be set before showOver(). The button and backdrop callbacks lead
 * back into the controller and read the offer at the moment of the click. While shown the view
 * belongs to its host window and may be destroyed with it, so the controller keeps only a guarded
 * pointer and makes a new view when that has become null.
 */
#include "ui/settings/FMVersionAlertViewController.h"

#include "foundation/FMLog.h"
#include "presentation/FMSettingsRules.h"
#include "ui/kit/FMDesktopOpening.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The version's pill: white, outlined in the accent, round ends.
class FMOutlinedPill : public QWidget {
public:
    explicit FMOutlinedPill(const QColor& outline, QWidget* parent = nullptr) : QWidget(parent), m_outline(outline) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(m_outline, 1));
        p.setBrush(Qt::white);
        // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole outline
        // inside the widget and sharp. At a height of 25 the box is 24 high and the radius 12,
        // which makes the ends half circles.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }

private:
    QColor m_outline;
};
const QColor kAccent(72, 84, 223);
const QColor kText(40, 40, 40);
const QColor kLine(248, 248, 248);
} // namespace

FMVersionAlertView::FMVersionAlertView(QWidget* parent) : FMOverlay(parent) {}

void FMVersionAlertView::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // An alpha of 51 out of 255 is one fifth, so the window behind stays readable through the
    // black.
    p.fillRect(rect(), QColor(0, 0, 0, 51));
    FMOverlay::paintEvent(e);
}

void FMVersionAlertView::initSubViews() {
    FMOverlay::initSubViews();
    contentView = FMView::make<FMView>(this);
    contentView->setBackgroundColor(Qt::white);
    contentView->setCornerRadius(5);
    contentView->setFixedSize(kPanelWidth, kPanelHeight);
    // Marks the white box as the part whose presses do not count as a press on the backdrop.
    setPanel(contentView);
    auto* centre = new QGridLayout(this);
    centre->addWidget(contentView, 0, 0, Qt::AlignCenter);

    auto* column = new QVBoxLayout(contentView);
    column->setContentsMargins(20, 20, 20, 15);
    column->setSpacing(10);
    iconImgView = new FMImageView;
    iconImgView->setFixedSize(50, 50);
    iconImgView->setImageMode(2);
    iconImgView->setImage(FMKit::namedImage(QStringLiteral("Icon_corner")));
    column->addWidget(iconImgView, 0, Qt::AlignHCenter);
    tipsLabel = new QLabel;
    tipsLabel->setTextFormat(Qt::PlainText);
    tipsLabel->setAlignment(Qt::AlignCenter);
    tipsLabel->setFont(FMTheme::fontOfSize(15, true));
    tipsLabel->setWordWrap(true);
    QPalette tips = tipsLabel->palette();
    tips.setColor(QPalette::WindowText, kText);
    tipsLabel->setPalette(tips);
    column->addWidget(tipsLabel);

    auto* pill = new FMOutlinedPill(kAccent);
    pill->setFixedHeight(25);
    // The label sits in the pill's own layout, so the pill follows the length of the version text
    // plus 10 on either side.
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(10, 0, 10, 0);
    versionLabel = new QLabel;
    versionLabel->setTextFormat(Qt::PlainText);
    versionLabel->setAlignment(Qt::AlignCenter);
    versionLabel->setFont(FMTheme::fontOfSize(13));
    QPalette accent = versionLabel->palette();
    accent.setColor(QPalette::WindowText, kAccent);
    versionLabel->setPalette(accent);
    pillRow->addWidget(versionLabel);
    column->addWidget(pill, 0, Qt::AlignHCenter);

    updateTipsLabel = new QLabel(FMKit::localized(QStringLiteral("更新说明")));
    updateTipsLabel->setTextFormat(Qt::PlainText);
    updateTipsLabel->setFont(FMTheme::fontOfSize(13));
    column->addWidget(updateTipsLabel);

    introTextView = new QTextEdit;
    introTextView->setReadOnly(true);
    introTextView->setAcceptRichText(false);
    introTextView->setFont(FMTheme::fontOfSize(15));
    // The notes take whatever height the other rows leave in the fixed panel, and longer notes
    // scroll inside it.
    column->addWidget(introTextView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancelButton = new FMBoxButton(FMKit::localized(QStringLiteral("此次忽略")), Qt::white,
                                   FMTheme::color(FMTheme::Color::SecondaryText), kLine);
    updateButton = new FMBoxButton(FMKit::localized(QStringLiteral("立即更新")), kAccent, Qt::white);
    for (QAbstractButton* b : {cancelButton, updateButton}) {
        b->setFixedSize(100, 35);
        b->setFont(FMTheme::fontOfSize(13));
    }
    buttons->addWidget(cancelButton);
    buttons->addWidget(updateButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Gives the tips label a text from the start; requestDataSource() sets the look again for the
    // actual offer.
    setupIsForceUpdate(false);
}

// Only the look changes here. Hiding the cancel button does not cover a press on the backdrop,
// which dismissVC() turns down by itself. With the button hidden, the stretches on both sides
// centre the one that is left.
void FMVersionAlertView::setupIsForceUpdate(bool forced) {
    tipsLabel->setText(FMKit::localized(forced ? QStringLiteral("检测到新版本") : QStringLiteral("检测到新版本，是否更新?")));
    cancelButton->setVisible(!forced);
}

// --- Controller ---------------------------------------------------------------------

FMVersionAlertViewController::FMVersionAlertViewController(QObject* parent) : QObject(parent) {
    openAddress = [](const QUrl& url) { return FMDesktopOpening::openLink(url); };
}

// didClickBackView is a plain std::function holding this controller, which Qt does not disconnect,
// so the view must not outlive it. If the host has already destroyed the view, m_view reads null
// and the delete does nothing.
FMVersionAlertViewController::~FMVersionAlertViewController() {
    // A view still over a window goes with the controller.
    delete m_view.data();
}

// An offer without the key reads as false, so it counts as optional.
bool FMVersionAlertViewController::isForced() const {
    return m_model.value(QStringLiteral("isForceUpdate")).toBool();
}

FMVersionAlertView* FMVersionAlertViewController::mainView() {
    if (m_view) return m_view;
    // The buttons are used right below, so make() has to return a view whose initSubViews() has
    // already run.
    m_view = FMView::make<FMVersionAlertView>();
    m_view->didClickBackView = [this] { dismissVC(); };
    connect(m_view->cancelButton, &QAbstractButton::clicked, this, [this] { dismissVC(); });
    connect(m_view->updateButton, &QAbstractButton::clicked, this, [this] {
        const QUrl url = FMVersionOffer::downloadAddress(m_model.value(QStringLiteral("address")).toString());
        // An unusable address is logged and reported to the user. The panel stays up in this case
        // as well as after an address has been opened.
        if (!url.isValid()) {
            qCInfo(lcApp) << "the offered download address is not a web address; not opened";
            FMDesktopOpening::linkNotOpened(m_model.value(QStringLiteral("address")).toString());
            return;
        }
        if (openAddress) openAddress(url);
    });
    return m_view;
}

void FMVersionAlertViewController::showOver(QWidget* host) {
    if (!host) return;
    FMVersionAlertView* view = mainView();
    // Taking the view off first means it is laid over the host anew, even when it was already
    // there or on another window. The refill after it replaces the texts of the previous offer.
    view->removeFromSuperview();
    view->showOver(host);
    requestDataSource();
}

// The cancel button and the backdrop both end here, so this one test keeps a forced offer up. The
// view is only detached and stays ready for the next showing.
void FMVersionAlertViewController::dismissVC() {
    if (isForced() || !m_view) return;
    m_view->removeFromSuperview();
}

QStringList FMVersionAlertViewController::preferredLanguages() { return QLocale::system().uiLanguages(); }

void FMVersionAlertViewController::requestDataSource() {
    FMVersionAlertView* view = mainView();
    // The text is translated with its placeholder still in it, so a translation can put the number
    // elsewhere. A versionNo of 2.5 turns the Chinese text into "新版本V2.5".
    view->versionLabel->setText(
        FMKit::localized(QStringLiteral("新版本V%@")).replace(QStringLiteral("%@"), m_model.value(QStringLiteral("versionNo")).toString()));
    view->introTextView->clear();
    QTextCursor cursor(view->introTextView->document());
    QTextBlockFormat indent;
    indent.setLeftMargin(5);
    indent.setRightMargin(5);
    indent.setTextIndent(0);
    // Set before the text goes in: each line break in insertText() starts a block that takes over
    // the current block's format, so all the notes get the same margins.
    cursor.setBlockFormat(indent);
    // The line breaks around the notes leave an empty line above and below them.
    cursor.insertText(QStringLiteral("\n%1\n").arg(FMVersionOffer::notes(m_model, preferredLanguages())));
    view->setupIsForceUpdate(isForced());
}
