#include "ui/official/FMOfficialProfile.h"

#include "files/FMImageLoader.h"
#include "foundation/FMChanges.h"
#include "presentation/FMOfficialUiArticles.h"
#include "session/FMAccountSession.h"
#include "storage/JXMessageObject.h"
#include "ui/articles/FMArticleHistory.h"
#include "ui/articles/FMOfficialArticleArt.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMFriendPicking.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMScrollView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QColor kTile(248, 248, 248);
QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

QWidget* separator() {
    auto* line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, kTile);
    line->setPalette(p);
    return line;
}

FMButton* iconButton(const QString& image, const QString& name) {
    auto* b = new FMButton;
    b->setImage(FMOfficialArt::image(image));
    b->setImageSize(QSizeF(15, 15));
    b->setFixedSize(20, 20);
    b->setAccessibleName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* icon(const QString& image, int side = 15) {
    auto* l = new QLabel;
    l->setFixedSize(side, side);
    l->setScaledContents(true);
    l->setPixmap(FMOfficialArt::image(image));
    return l;
}

} // namespace

// --- The view ----------------------------------------------------------------------------------

FMOfficialAccountsInfoView::FMOfficialAccountsInfoView(QWidget* parent) : FMView(parent) {
    setBackgroundColor(Qt::white);
    setCornerRadius(5);
}

void FMOfficialAccountsInfoView::initSubViews() {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    // The toolkit's scroll view (no frame, no horizontal bar), white here.
    m_scroll = new FMScrollView;
    m_scroll->setWidgetResizable(true);
    QPalette white = m_scroll->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_scroll->setPalette(white);
    fill->addWidget(m_scroll);

    m_document = new QWidget;
    m_document->setAutoFillBackground(true);
    m_document->setPalette(white);
    auto* column = new QVBoxLayout(m_document);
    column->setContentsMargins(0, 20, 0, 20);
    column->setSpacing(0);

    // Avatar, name, and the three buttons.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(15, 0, 15, 0);
    header->setSpacing(10);
    m_head = new FMImageView;
    m_head->setFixedSize(40, 40);
    m_head->setBackgroundColor(kTile);
    m_head->setCornerRadius(20);
    m_head->setImageMode(3);
    header->addWidget(m_head);
    m_title = new FMLabel;
    m_title->setFont(FMTheme::fontOfSize(16, true));
    m_title->setTextColor(Qt::black);
    m_title->setMinimumWidth(1);
    header->addWidget(m_title, 1);
    m_share = iconButton(QStringLiteral("icon_user_panel_share"), QStringLiteral("share"));
    m_history = iconButton(QStringLiteral("icon_user_panel_article"), QStringLiteral("history"));
    m_unfollow = iconButton(QStringLiteral("icon_user_panel_unfollow"), QStringLiteral("unfollow"));
    header->addWidget(m_share);
    header->addWidget(m_history);
    header->addWidget(m_unfollow);
    column->addLayout(header);
    column->addSpacing(20);
    auto* firstLine = new QHBoxLayout;
    firstLine->setContentsMargins(15, 0, 0, 0);
    firstLine->addWidget(separator());
    column->addLayout(firstLine);

    static const char* const kIcons[4] = {"official_accounts_intro", "official_accounts_owner",
                                          "official_accounts_company", "official_accounts_code"};
    static const char* const kTitles[4] = {"创作号简介", "所有者", "认证主体", "统一社会信用代码/组织机构代码"};
    for (int i = 0; i < 4; ++i) {
        column->addSpacing(15);
        auto* titleRow = new QHBoxLayout;
        titleRow->setContentsMargins(15, 0, 15, 0);
        titleRow->setSpacing(5);
        titleRow->addWidget(icon(QString::fromLatin1(kIcons[i])));
        m_sectionTitles[i] = new FMLabel(L(kTitles[i]));
        m_sectionTitles[i]->setFont(FMTheme::fontOfSize(15, true));
        m_sectionTitles[i]->setTextColor(QColor(80, 80, 80));
        // A long title is cut at the edge rather than widening the card.
        m_sectionTitles[i]->setMinimumWidth(1);
        titleRow->addWidget(m_sectionTitles[i], 1);
        column->addLayout(titleRow);
        column->addSpacing(15);

        auto* textRow = new QHBoxLayout;
        textRow->setContentsMargins(15, 0, 15, 0);
        textRow->setSpacing(5);
        m_sectionTexts[i] = new FMLabel;
        m_sectionTexts[i]->setFont(FMTheme::fontOfSize(15));
        m_sectionTexts[i]->setTextColor(QColor(136, 136, 136));
        if (i == 2) {
            // The organisation: as wide as its text, the badge right after it.
            m_sectionTexts[i]->setMinimumWidth(1);
            m_sectionTexts[i]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            textRow->addWidget(m_sectionTexts[i], 0);
            m_badge = icon(QStringLiteral("official_accounts_company_certification"));
            textRow->addWidget(m_badge, 0, Qt::AlignVCenter);
            textRow->addStretch(1);
        } else {
            m_sectionTexts[i]->setMinimumWidth(1);
            textRow->addWidget(m_sectionTexts[i], 1);
        }
        column->addLayout(textRow);
        if (i < 3) {
            column->addSpacing(20);
            auto* line = new QHBoxLayout;
            line->setContentsMargins(15, 0, 0, 0);
            line->addWidget(separator());
            column->addLayout(line);
        }
    }
    column->addStretch(1);
    m_scroll->setWidget(m_document);
}

void FMOfficialAccountsInfoView::setHeadImage(const QString& address) {
    m_head->setImage(QPixmap());
    const QString key = FMOfficialUiArticles::loadableAddress(address);
    if (address.isEmpty() || !FMImageLoader::isFetchable(key)) return;
    if (QPixmap cached = FMWebImage::cachedPixmap(key); !cached.isNull()) {
        m_head->setImage(cached);
        return;
    }
    QPointer<FMImageView> head = m_head;
    FMWebImage::loader()->load(key, FMImageLoader::RetryFailed, [head](const QByteArray& data, const QString& k) {
        if (head && !data.isEmpty()) head->setImage(FMWebImage::decode(k, data));
    });
}

void FMOfficialAccountsInfoView::setTexts(const QString& name, const QString& intr, const QString& owner,
                                          const QString& org, const QString& code) {
    m_title->setText(name);
    const QString texts[4] = {intr, owner, org, code};
    for (int i = 0; i < 4; ++i) m_sectionTexts[i]->setText(texts[i]);
    m_scroll->verticalScrollBar()->setValue(0);
}

// --- The controller ----------------------------------------------------------------------------

FMOfficialAccountsInfoViewController::FMOfficialAccountsInfoViewController(FMAccountSession* session, QWidget* parent)
    : FMPanel(parent), m_model(new FMOfficialProfileModel(session ? session->http() : nullptr, this)) {
    setSession(session);
    m_background = Qt::white;
    setFixedSize(FMOfficialAccountsInfoView::kSide, FMOfficialAccountsInfoView::kSide);
    preferredSpace = 5;
}

FMOfficialAccountsInfoViewController::~FMOfficialAccountsInfoViewController() {
    if (m_history) delete m_history.data();
}

void FMOfficialAccountsInfoViewController::initSubViews() {
    FMPanel::initSubViews();
    m_view = FMView::make<FMOfficialAccountsInfoView>();
    auto* fill = new QVBoxLayout(contentView());
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_view);
}

void FMOfficialAccountsInfoViewController::bindActions() {
    FMPanel::bindActions();
    connect(m_view->shareButton(), &QAbstractButton::clicked, this, [this] {
        showSelectFriendAlert();
        closePanel();
    });
    connect(m_view->historyButton(), &QAbstractButton::clicked, this, [this] {
        showHistoryVC();
        closePanel();
    });
    connect(m_view->unfollowButton(), &QAbstractButton::clicked, this, [this] { unFollow(); });
    connect(m_model, &FMOfficialProfileModel::loadingStarted, this, [] { FMHUD::showLoading(); });
    connect(m_model, &FMOfficialProfileModel::loadingEnded, this, [] { FMHUD::hideLoading(); });
    connect(m_model, &FMOfficialProfileModel::infoChanged, this, [this] { fill(); });
    QPointer<FMOfficialAccountsInfoViewController> self(this);
    FMChangeHub::shared().messages().subscribe(this, [self](const FMMessageUpdate& u) {
        if (self && u.has(FMMessageUpdate::Sent) && u.record.isValid())
            self->newReceipt(u.record.value<std::shared_ptr<JXMessageObject>>().get());
    });
}

FMOfficialAccountsHistoryWindow* FMOfficialAccountsInfoViewController::historyWindow() {
    if (!m_history) {
        auto* w = FMWindow::make<FMOfficialAccountsHistoryWindow>(session());
        // Kept for every history click of this profile.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        m_history = w;
    }
    return m_history;
}

void FMOfficialAccountsInfoViewController::presentAt(QWidget* anchor) {
    setUp();
    if (anchor) showPanelToView(anchor, 1);
    else showPanelIsCenter(true);
}

void FMOfficialAccountsInfoViewController::showEvent(QShowEvent* e) {
    FMPanel::showEvent(e);
    requestDataSource();
}

bool FMOfficialAccountsInfoViewController::event(QEvent* e) {
    // A transient pop-over: it goes as soon as the user works elsewhere.
    if (e->type() == QEvent::WindowDeactivate && isVisible()) closePanel();
    return FMPanel::event(e);
}

void FMOfficialAccountsInfoViewController::requestDataSource() {
    m_view->setHeadImage(officialModel().headImg);
    m_model->requestInfo();
}

void FMOfficialAccountsInfoViewController::fill() {
    // The avatar stays the opener's; the texts are the reply's.
    const FMOfficialAccountsModel* info = m_model->info();
    if (!info) {
        m_view->setTexts({}, {}, {}, {}, {});
        return;
    }
    m_view->setTexts(info->name, info->intr, info->owner, info->orgName, info->companyBusinessLicense);
}

void FMOfficialAccountsInfoViewController::showSelectFriendAlert() {
    FMFriendPickRequest request;
    request.multiple = false;
    QPointer<FMOfficialProfileModel> model = m_model;
    // Over the main window: the pop-over closes right after.
    FMFriendPicking::pick(FMKit::mainWindow(), session(), request,
                          [model](const QStringList& ids) {
                              if (model && !ids.isEmpty()) model->shareCardTo(ids.first());
                          });
}

void FMOfficialAccountsInfoViewController::showHistoryVC() {
    FMOfficialAccountsHistoryWindow* w = historyWindow();
    w->setOfficialModel(officialModel());
    w->showWindow();
}

void FMOfficialAccountsInfoViewController::unFollow() {
    if (unfollowAction) unfollowAction(officialModel().mpId);
}

void FMOfficialAccountsInfoViewController::unfollowSucceeded() { closePanel(); }

void FMOfficialAccountsInfoViewController::newReceipt(const JXMessageObject* msg) {
    if (!m_model->cardAcknowledged(msg)) return;
    closePanel();
    if (didClickShareButtonEvent) didClickShareButtonEvent();
    FMHUD::showSuccess(L("分享成功"));
}
