/*
 * Builds the settings window, where two tabs swap a privacy page and an about page in one scroll
 * view. The privacy boxes are made by walking FMPrivacySettings::rows(), and both the filling and
 * the click wiring walk that list again by index, so its order ties the three together. A click on
 * a box sends that one switch; the page is filled again from the held user record when an update
 * for the signed-in account arrives or the window is shown. The update button asks for the latest
 * version, and the reply ends in a short message or in an offer laid over a window.
 */
#include "ui/settings/FMSettingWindow.h"

#include "api/FMAPICommand.h"
#include "api/FMSetSettingAPI.h"
#include "foundation/FMChanges.h"
#include "foundation/FMIdentity.h"
#include "foundation/versionManage.h"
#include "presentation/FMAlternativeLayout.h"
#include "presentation/FMSettingsRules.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMScrollView.h"
#include "ui/kit/FMTheme.h"
#include "ui/settings/FMOverlay.h"
#include "ui/settings/FMVersionAlertViewController.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QColor kText(40, 40, 40);
const QColor kSecondary(136, 136, 136);
const QColor kAccent(72, 84, 223);

// Plain text format keeps QLabel from guessing that a string with markup in it is rich text. The
// label has no parent yet, so the caller must put it in a layout, which gives it an owner.
QLabel* plainLabel(const QString& text, const QColor& color, int size) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(FMTheme::fontOfSize(size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

} // namespace

// --- Privacy page --------------------------------------------------------------------

FMSettingPrivacyView::FMSettingPrivacyView(QWidget* parent) : FMView(parent) { setBackgroundColor(Qt::white); }

void FMSettingPrivacyView::initSubViews() {
    FMView::initSubViews();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 20, 0, 20);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(20);
    // The heading ends 80 left of the centre; the boxes start 25 right of it.
    grid->setColumnStretch(0, 1);
    // Columns 0 and 4 share the spare width equally, so the block of heading, gap and boxes stays
    // centred as the page widens.
    grid->setColumnStretch(4, 1);
    antiHarassmentTipsLabel = plainLabel(FMKit::localized(QStringLiteral("防骚扰:")), kText, 14);
    antiHarassmentTipsLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    antiHarassmentTipsLabel->setMaximumWidth(150);
    grid->addWidget(antiHarassmentTipsLabel, 0, 1, Qt::AlignRight | Qt::AlignTop);
    grid->setColumnMinimumWidth(2, 25);
    int row = 0;
    for (const FMPrivacySettings::Row& setting : FMPrivacySettings::rows()) {
        auto* box = new QCheckBox;
        box->setChecked(true);
        // The box has no text of its own, as its caption is a separate label, so a screen reader
        // needs the name set here.
        box->setAccessibleName(FMKit::localized(setting.text));
        auto* label = plainLabel(FMKit::localized(setting.text), kSecondary, 14);
        // 200 holds the Chinese texts; the longer translations get up to 260.
        label->setMaximumWidth(260);
        // A buddy does not pass on mouse clicks: pressing the caption leaves the box as it is.
        label->setBuddy(box);
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(box);
        line->addWidget(label);
        line->addStretch(1);
        grid->addLayout(line, row++, 3);
        buttons << box;
        labels << label;
    }
    // 285 in all: 260 for the widest caption and 25 for the box with its gap. The fixed minimum
    // keeps this column equally wide for short and long translations.
    grid->setColumnMinimumWidth(3, 260 + 25);
    // After the loop row is one past the last setting, so with three settings the empty row 3
    // takes the spare height and the boxes stay at the top.
    grid->setRowStretch(row, 1);
}

void FMSettingPrivacyView::updateDataSource(const FMUserModel* me) {
    const QList<FMPrivacySettings::Row>& rows = FMPrivacySettings::rows();
    // The second bound covers a call made before initSubViews, when there are no boxes yet.
    for (int i = 0; i < rows.size() && i < buttons.size(); ++i) {
        const bool on = me && me->value(rows.at(i).key.toLatin1().constData()).toBool();
        // setChecked() emits toggled but not clicked. The save hangs on clicked, so filling the
        // page from the record never sends the switches back.
        buttons.at(i)->setChecked(on);
    }
}

// --- About page ----------------------------------------------------------------------

FMAboutUsView::FMAboutUsView(QWidget* parent) : FMView(parent) { setBackgroundColor(Qt::white); }

// Looks in the same two places, in the same order, as FMSettingWindow::runningVersion(), so the
// page and the version check agree unless setRunningVersion() has put another version in.
QString FMAboutUsView::versionText() {
    const QString name = QGuiApplication::applicationDisplayName();
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty()) version = versionManage::sharedInstance()->version();
    return name + QLatin1Char(' ') + version;
}

void FMAboutUsView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(60, 40, 60, 20);
    column->setSpacing(0);
    iconImgView = new FMImageView;
    iconImgView->setFixedSize(120, 120);
    iconImgView->setImageMode(2);
    iconImgView->setImage(FMKit::namedImage(QStringLiteral("Icon_corner")));
    column->addWidget(iconImgView, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    versionLabel = plainLabel(versionText(), kText, 14);
    versionLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(versionLabel);
    column->addSpacing(25);
    auto* check = new FMBoxButton(FMKit::localized(QStringLiteral("检查更新")), kAccent, Qt::white);
    // The font is set first because the width below is measured with it. Text 60 wide asks for 80
    // and gets 90; text 100 wide gets 120.
    check->setFont(FMTheme::fontOfSize(13));
    // 90 wide; a longer translation widens it.
    check->setFixedSize(std::max(90, check->fontMetrics().horizontalAdvance(check->text()) + 20), 35);
    checkButton = check;
    column->addWidget(checkButton, 0, Qt::AlignHCenter);
    column->addSpacing(30);
    alternativeLayoutBox = new QCheckBox(FMKit::localized(QStringLiteral("使用备用布局（下次登录时生效）")));
    alternativeLayoutBox->setObjectName(QStringLiteral("alternativeLayoutBox"));
    alternativeLayoutBox->setFont(FMTheme::fontOfSize(13));
    alternativeLayoutBox->setChecked(FMAlternativeLayout::isOn());
    // Connected after setChecked(), so showing the stored choice does not store it again. A toggle
    // by the user is stored at once.
    connect(alternativeLayoutBox, &QCheckBox::toggled, this, [](bool on) { FMAlternativeLayout::setOn(on); });
    column->addWidget(alternativeLayoutBox, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// --- Settings view -------------------------------------------------------------------

FMSettingView::FMSettingView(QWidget* parent) : FMView(parent) { setBackgroundColor(QColor(248, 248, 248)); }

void FMSettingView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(0);
    titleLabel = plainLabel(FMKit::localized(QStringLiteral("设置")), kText, 14);
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setContentsMargins(20, 0, 20, 0);
    column->addWidget(titleLabel);
    column->addSpacing(15);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(40);
    tabs->addStretch(1);
    // Text, image size and font are set before sizeHint() is read, so that the hint can count
    // them. A hint of 30 gives a minimum width of 50, one of 60 gives 64.
    const auto makeTab = [](const QString& text) {
        auto* tab = new FMButton;
        tab->setText(FMKit::localized(text));
        tab->setAccessibleName(tab->text());
        tab->setImagePosition(FMButton::ImageTop);
        tab->setImageSize(QSizeF(20, 20));
        tab->setImagetextSpace(5);
        tab->setFont(FMTheme::fontOfSize(13));
        // At least 50 wide; a longer translation widens its tab.
        tab->setFixedHeight(40);
        tab->setMinimumWidth(std::max(50, tab->sizeHint().width() + 4));
        return tab;
    };
    privacyButton = makeTab(QStringLiteral("隐私"));
    aboutUsButton = makeTab(QStringLiteral("关于我们"));
    tabs->addWidget(privacyButton);
    tabs->addWidget(aboutUsButton);
    tabs->addStretch(1);
    column->addLayout(tabs);
    column->addSpacing(10);

    // The toolkit's scroll view (no frame, no horizontal bar), white here.
    scrollView = new FMScrollView;
    QPalette white = scrollView->palette();
    white.setColor(QPalette::Window, Qt::white);
    scrollView->setPalette(white);
    scrollView->setAutoFillBackground(true);
    column->addWidget(scrollView, 1);

    // Both pages are the view's own from the start: the one never shown goes
    // with the view instead of outliving it.
    privacyView = FMView::make<FMSettingPrivacyView>(this);
    privacyView->hide();
    aboutUsView = FMView::make<FMAboutUsView>(this);
    aboutUsView->hide();
    // Comes last because it touches both tabs, the scroll view and both pages. m_pageType starts
    // as PrivacyPage, so that page goes in first.
    updateView();
}

void FMSettingView::bindActions() {
    FMView::bindActions();
    QPointer<FMSettingView> self(this);
    connect(privacyButton, &QAbstractButton::clicked, this, [this] { switchToPage(PrivacyPage); });
    connect(aboutUsButton, &QAbstractButton::clicked, this, [this] { switchToPage(AboutPage); });
}

// The new type is stored before updateView(), which takes no argument and reads the page from
// m_pageType.
void FMSettingView::switchToPage(quint64 page) {
    if (page == m_pageType) return;
    m_pageType = page;
    updateView();
}

QWidget* FMSettingView::currentPage() const { return scrollView ? scrollView->widget() : nullptr; }

// The artwork name is put together from tab and state: the selected privacy tab uses
// "icon_setting_privacy_yes", the other tab then "icon_setting_about_us_no".
void FMSettingView::setTabLook(FMButton* tab, bool selected) {
    const bool privacy = tab == privacyButton;
    const QString base = privacy ? QStringLiteral("icon_setting_privacy_") : QStringLiteral("icon_setting_about_us_");
    tab->setImage(FMKit::namedImage(base + (selected ? QStringLiteral("yes") : QStringLiteral("no"))));
    tab->setTextColor(selected ? kAccent : kText);
    tab->setChecked(selected);
}

// Both tabs are reset before one is marked, so there is no need to know which was selected before.
void FMSettingView::updateView() {
    setTabLook(privacyButton, false);
    setTabLook(aboutUsButton, false);
    // Any value other than AboutPage shows the privacy page.
    const bool about = m_pageType == AboutPage;
    setTabLook(about ? aboutUsButton : privacyButton, true);
    QWidget* page = about ? static_cast<QWidget*>(aboutUsView) : privacyView;
    // When the right page is already in place it is left alone, scroll position included. On the
    // first call the scroll view is empty, so takeWidget() below returns null and there is no old
    // page to put away.
    if (scrollView->widget() == page) return;
    // The page shown before is kept, not deleted with the scroll view's hold.
    if (QWidget* old = scrollView->takeWidget()) old->setParent(this), old->hide();
    scrollView->setWidget(page);
    // Needed because the page was hidden explicitly, at creation or when it was last taken out,
    // and setWidget() does not undo that.
    page->show();
}

// --- Window --------------------------------------------------------------------------

FMSettingWindow::FMSettingWindow(QWidget* parent) : FMWindow(parent) {
    m_background = Qt::white;
    isCloseInResignKey = true;
    // Closing leaves the object alive, so the chosen tab and the version controller carry over to
    // the next showing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(FMKit::localized(QStringLiteral("设置")));
    setFixedSize(kSize, kSize);
}

// Nothing is released by hand: the version controller is a child object of the window, and
// m_profile gives up its share of the record.
FMSettingWindow::~FMSettingWindow() = default;

// Made on first use and then kept, so a later offer replaces the one the same controller holds.
FMVersionAlertViewController* FMSettingWindow::versionAlertVC() {
    if (!m_versionAlert) m_versionAlert = new FMVersionAlertViewController(this);
    return m_versionAlert;
}

void FMSettingWindow::initSubViews() {
    FMWindow::initSubViews();
    auto* fill = new QVBoxLayout(contentView());
    fill->setContentsMargins(0, 0, 0, 0);
    // Made without a parent; adding it to the layout of contentView() hands it over. bindActions()
    // goes through m_main without a check, so this must have run before it.
    m_main = FMView::make<FMSettingView>();
    fill->addWidget(m_main);
}

void FMSettingWindow::bindActions() {
    FMWindow::bindActions();
    // A saved switch refreshes the page from the record.
    // The account's own record (its switches) changed.
    FMChangeHub::shared().contacts().subscribe(this, [this](const FMContactUpdate& u) {
        // The first test keeps two empty ids from counting as a match.
        if (!u.userId.isEmpty() && u.userId == FMAccount::get().userId()) requestDataSource();
    });
    const QList<FMPrivacySettings::Row>& rows = FMPrivacySettings::rows();
    for (int i = 0; i < rows.size() && i < m_main->privacyView->buttons.size(); ++i) {
        // Copied into the lambda by value, since the connection lives on after this loop has
        // ended.
        const quint64 setType = rows.at(i).setType;
        QCheckBox* box = m_main->privacyView->buttons.at(i);
        // The box has its new state when the save starts; every click saves.
        connect(box, &QCheckBox::clicked, this, [setType](bool on) {
            auto api = std::make_shared<FMSetSettingAPI>();
            api->setType = setType;
            api->isOpen = on;
            api->request()();
        });
    }
    connect(m_main->aboutUsView->checkButton, &QAbstractButton::clicked, this, [this] {
        // The reply comes later, when the window may be gone. The callback therefore holds this
        // guarded pointer and not the bare window.
        QPointer<FMSettingWindow> self(this);
        FMAPIConfigServer::sharedInstance()->checkVersionCommand().requestWithParams(
            QVariantMap(), [self](const FMAPIResult& result) {
                // A refused request gets no message from here. Other failures are reported only
                // while the window is still visible, whereas a successful reply is presented even
                // if the window has been closed meanwhile.
                if (!self || result.error.kind == FMError::Kind::Refused) return;
                if (result.isSuccess()) self->presentVersionReply(result.data);
                // A check that could not be made says so (the user pressed the button).
                else if (self->isVisible()) FMHUD::showText(FMKit::localized(QStringLiteral("检查更新失败")));
            });
    });
}

// setProfile() only stores the record and does not touch the page, so a record handed over since
// the last showing appears through this refill.
void FMSettingWindow::showWindow() {
    FMWindow::showWindow();
    requestDataSource();
}

// m_main is null until initSubViews() has run, so an earlier update is ignored. Without a profile,
// get() passes null and every box is cleared.
void FMSettingWindow::requestDataSource() {
    if (m_main) m_main->privacyView->updateDataSource(m_profile.get());
}

// Tests for null, not for empty: an empty but non-null string set from outside still counts as an
// override, while setting QString() brings back the application's own version.
QString FMSettingWindow::runningVersion() const {
    if (!m_runningVersion.isNull()) return m_runningVersion;
    const QString app = QCoreApplication::applicationVersion();
    return app.isEmpty() ? versionManage::sharedInstance()->version() : app;
}

void FMSettingWindow::presentVersionReply(const QVariant& reply) {
    if (reply.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap offer = reply.toMap();
    // This test comes before any look at the forced flag, so an offer that is not newer ends with
    // the message even when it is marked as forced.
    if (FMVersionOffer::isLatest(runningVersion(), offer.value(QStringLiteral("versionNo")).toString())) {
        FMHUD::showText(FMKit::localized(QStringLiteral("已经是最新版本了")));
        return;
    }
    // The host is the active window's content, which need not be this window. With no host the
    // offer is dropped.
    QWidget* host = fmKeyWindowContent();
    if (!host) return;
    // The model must be set before showOver(), which fills the panel from the offer the controller
    // holds.
    versionAlertVC()->setVersionModel(offer);
    versionAlertVC()->showOver(host);
}
