#include "ui/pickers/FMFriendPickerViews.h"

#include "foundation/FMCountText.h"
#include "api/FMGroupCreateAPI.h"
#include "foundation/FMIdentity.h"
#include "foundation/TimeUtil.h"
#include "storage/FMBaseModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMCardParts.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMSwitchButton.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }


FMButton* dialogButton(const QString& title, bool filled) {
    FMButton* b = filled ? FMCardParts::accentButton(title, 70, 35) : FMCardParts::plainButton(title, 70, 35);
    b->setContentInsets(QMarginsF(0, 0, 0, 0)); // the title has the whole 70 points
    b->setFixedSize(70, 35);
    return b;
}

FMListView* pickerList() {
    auto* list = new FMListView;
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

QWidget* searchBox(FMTextField** field, int radius) {
    auto* box = FMView::make<FMView>();
    box->setBackgroundColor(QColor(243, 243, 245));
    box->setCornerRadius(radius);
    box->setFixedHeight(30);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 15, 0);
    row->setSpacing(5);
    auto* icon = new QLabel;
    icon->setPixmap(FMKit::namedImage(QStringLiteral("icon_search")).scaled(15, 15, Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation));
    icon->setFixedSize(15, 15);
    row->addWidget(icon);
    *field = new FMTextField;
    (*field)->setFrame(false);
    (*field)->setBackgroundColor(Qt::transparent);
    (*field)->setFont(FMTheme::fontOfSize(15));
    (*field)->setAccessibleName(FMKit::localized(QStringLiteral("搜索")));
    row->addWidget(*field, 1);
    return box;
}

} // namespace

// --- rows ----------------------------------------------------------------------------------

QSize FMSelectFriendCell::naturalSize() const { return {300, FMMultipleFriendPick::kRowHeight}; }

void FMSelectFriendCell::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
    const auto row = i.data(FMRowModel::RowValueRole).value<FMPickRow>();
    FMRowPaint::background(p, o, Qt::white);
    const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 18, 36, 36);
    FMRowPaint::avatar(p, avatar, row.userId, false, 18, row.name);
    int right = o.rect.right() - 15;
    if (row.showTick) {
        const QRect tick(right - 15 + 1, o.rect.center().y() - 7, 15, 15);
        p->drawPixmap(tick, FMKit::namedImage(row.ticked ? QStringLiteral("icon_select_yes")
                                                         : QStringLiteral("icon_select_no")));
        right = tick.left() - 15;
    }
    const int left = avatar.right() + 16;
    FMRowPaint::elidedText(p, QRect(left, o.rect.top(), std::max(0, right - left), o.rect.height()), row.name,
                           FMTheme::font(FMTheme::Font::Large, true), QColor(38, 38, 38));
}

QString FMSelectFriendCell::avatarId(const QModelIndex& i) const {
    return i.data(FMRowModel::RowValueRole).value<FMPickRow>().userId;
}

// --- overlay -------------------------------------------------------------------------------

FMPickerOverlay::FMPickerOverlay(QWidget* host, const QColor& shade) : FMView(host), m_host(host), m_shade(shade) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    if (host) host->installEventFilter(this);
    hide();
}

void FMPickerOverlay::setPanel(QWidget* panel, const QSize& size) {
    m_panel = panel;
    panel->setFixedSize(size);
    static_cast<QGridLayout*>(layout())->addWidget(panel, 0, 0, Qt::AlignCenter);
}

void FMPickerOverlay::present() {
    if (m_host) setGeometry(m_host->rect());
    show();
    raise();
}

void FMPickerOverlay::dismiss() {
    if (!isVisible()) return;
    hide();
}

bool FMPickerOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize && m_host) setGeometry(m_host->rect());
    return FMView::eventFilter(watched, event);
}

void FMPickerOverlay::mousePressEvent(QMouseEvent* e) {
    if (closesOnOutsideClick && m_panel && !m_panel->geometry().contains(e->position().toPoint())) {
        dismiss();
        return;
    }
    e->accept();
}

void FMPickerOverlay::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(rect(), m_shade);
    FMView::paintEvent(e);
}

// --- multiple ------------------------------------------------------------------------------

void FMMultipleSelectFriendView::initSubViews() {
    FMView::initSubViews();
    setBackgroundColor(Qt::white);
    setCornerRadius(5);
    auto* panes = new QHBoxLayout(this);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);

    auto* left = new QWidget;
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 25, 0, 0);
    leftColumn->setSpacing(10);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(15, 0, 15, 0);
    searchRow->addWidget(searchBox(&searchField, 5));
    leftColumn->addLayout(searchRow);
    listTableView = pickerList();
    listTableView->setObjectName(QStringLiteral("pickerCandidates"));
    leftColumn->addWidget(listTableView, 1);
    panes->addWidget(left, 1);

    auto* line = FMView::make<FMView>();
    line->setBackgroundColor(QColor(229, 229, 229));
    line->setFixedWidth(1);
    panes->addWidget(line);

    auto* right = new QWidget;
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 25, 0, 15);
    rightColumn->setSpacing(10);
    selectedTipsLabel = new FMLabel;
    selectedTipsLabel->setFixedHeight(30);
    selectedTipsLabel->setTextColor(FMTheme::color(FMTheme::Color::SecondaryText));
    selectedTipsLabel->setFont(FMTheme::fontOfSize(14));
    selectedTipsLabel->setText(FMCountText::localized(QStringLiteral("已选择%zd个联系人"), 0));
    auto* tipsRow = new QHBoxLayout;
    tipsRow->setContentsMargins(15, 0, 15, 0);
    tipsRow->addWidget(selectedTipsLabel);
    rightColumn->addLayout(tipsRow);
    selectedTableView = pickerList();
    selectedTableView->setObjectName(QStringLiteral("pickerChosen"));
    rightColumn->addWidget(selectedTableView, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancelButton = dialogButton(L("取 消"), false);
    confirmButton = dialogButton(L("确 定"), true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirmButton);
    buttons->addStretch(1);
    rightColumn->addLayout(buttons);
    panes->addWidget(right, 1);
}

FMMultipleSelectFriendWindow::FMMultipleSelectFriendWindow(FMMultipleFriendPick::Options options) {
    FMFriendPickers::registerKinds();
    m_pick = new FMMultipleFriendPick(std::move(options), this);
    setWindowFlag(Qt::FramelessWindowHint);
    isCloseInResignKey = true;
}

void FMMultipleSelectFriendWindow::initSubViews() {
    FMWindow::initSubViews();
    m_view = FMView::make<FMMultipleSelectFriendView>();
    m_view->setFixedSize(600, 600);
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFixedSize(600, 600);
}

namespace {

// The two panes follow one pick: search, clicks, counter and refusals.
void wireMultiple(FMMultipleSelectFriendView* view, FMMultipleFriendPick* pick, QWidget* hudParent,
                  QObject* context) {
    view->listTableView->setModel(pick->listModel());
    view->selectedTableView->setModel(pick->chosenModel());
    view->searchField->textDidChangeSubject().subscribe(context, [pick](const QString& text) {
        pick->setSearchText(text);
    });
    QObject::connect(view->listTableView, &QAbstractItemView::clicked, context, [view, pick](const QModelIndex& index) {
        pick->clickRow(index.row());
        view->listTableView->clearSelection();
    });
    // A click on the chosen pane chooses or unchooses nothing.
    QObject::connect(view->selectedTableView, &QAbstractItemView::clicked, context,
                     [view] { view->selectedTableView->clearSelection(); });
    QObject::connect(pick, &FMMultipleFriendPick::changed, context,
                     [view, pick] { view->selectedTipsLabel->setText(pick->counterText()); });
    QObject::connect(pick, &FMMultipleFriendPick::refused, context,
                     [hudParent](const QString& text) { FMHUD::showText(text, hudParent); });
}

} // namespace

void FMMultipleSelectFriendWindow::bindActions() {
    FMWindow::bindActions();
    wireMultiple(m_view, m_pick, this, this);
    m_view->cancelButton->didClickEvent = [this](FMButton*) { closeWindow(); };
    m_view->confirmButton->didClickEvent = [this](FMButton*) { confirmButtonAction(); };
}

void FMMultipleSelectFriendWindow::showWindow() {
    m_pick->load();
    FMWindow::showWindow();
    m_view->searchField->setFocus();
}

void FMMultipleSelectFriendWindow::confirmButtonAction() {
    // The block runs while the window is still open, then it closes.
    const auto chosen = m_pick->chosen();
    if (didSelectFriendAction) {
        const auto action = didSelectFriendAction;
        action(chosen);
    }
    closeWindow();
}

FMMultipleSelectFriendViewController::FMMultipleSelectFriendViewController(QWidget* host,
                                                                           FMMultipleFriendPick::Options options)
    : QObject(host) {
    FMFriendPickers::registerKinds();
    m_pick = new FMMultipleFriendPick(std::move(options), this);
    m_overlay = FMView::make<FMPickerOverlay>(host, QColor(0, 0, 0, 51));
    m_overlay->setObjectName(QStringLiteral("multipleSelectFriendOverlay"));
    m_overlay->closesOnOutsideClick = false;
    m_view = FMView::make<FMMultipleSelectFriendView>();
    m_overlay->setPanel(m_view, QSize(600, 600));
    wireMultiple(m_view, m_pick, m_overlay, this);
    m_view->cancelButton->didClickEvent = [this](FMButton*) { dismissVC(); };
    m_view->confirmButton->didClickEvent = [this](FMButton*) { confirmButtonAction(); };
}

FMMultipleSelectFriendViewController::~FMMultipleSelectFriendViewController() {
    if (m_overlay) m_overlay->deleteLater();
}

void FMMultipleSelectFriendViewController::present() {
    if (!m_overlay) return;
    m_pick->load();
    m_overlay->present();
    m_view->searchField->setFocus();
}

bool FMMultipleSelectFriendViewController::isPresented() const { return m_overlay && m_overlay->isPresented(); }

void FMMultipleSelectFriendViewController::dismissVC() {
    if (m_overlay) m_overlay->dismiss();
    // One opening per controller: it goes with its overlay.
    deleteLater();
}

void FMMultipleSelectFriendViewController::confirmButtonAction() {
    // Closed first, then the choice is handed over.
    const auto chosen = m_pick->chosen();
    const auto action = didSelectFriendAction;
    dismissVC();
    if (action) action(chosen);
}

// --- single --------------------------------------------------------------------------------

void FMSelectFriendView::initSubViews() {
    FMView::initSubViews();
    setBackgroundColor(Qt::white);
    setCornerRadius(5);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 25, 0, 10);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(15, 0, 15, 0);
    top->setSpacing(15);
    titleLabel = new FMLabel(L("选择好友"));
    titleLabel->setFont(FMTheme::fontOfSize(16));
    titleLabel->setTextColor(QColor(170, 170, 170));
    // The title takes what the search box leaves; the box, 200 wide, gives
    // up what a longer title (a translation) needs.
    titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(titleLabel, 1);
    QWidget* box = searchBox(&searchField, 15);
    const int titleWidth = titleLabel->fontMetrics().horizontalAdvance(titleLabel->text()) + 2;
    box->setFixedWidth(std::clamp(kWidth - 3 * 15 - titleWidth, 120, 200));
    top->addWidget(box);
    column->addLayout(top);
    tableView = pickerList();
    tableView->setObjectName(QStringLiteral("pickerFriends"));
    column->addWidget(tableView, 1);
    auto* line = FMView::make<FMView>();
    line->setBackgroundColor(QColor(248, 248, 248));
    line->setFixedHeight(1);
    column->addWidget(line);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(15, 0, 15, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    cancelButton = dialogButton(L("取 消"), false);
    shareButton = dialogButton(L("确 定"), true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(shareButton);
    column->addLayout(buttons);
}

namespace {

void wireSingle(FMSelectFriendView* view, FMSingleFriendPick* pick, QObject* context) {
    view->tableView->setModel(pick->model());
    view->searchField->textDidChangeSubject().subscribe(context, [pick](const QString& text) {
        pick->setSearchText(text);
    });
    QObject::connect(view->tableView, &QAbstractItemView::clicked, context,
                     [pick](const QModelIndex& index) { pick->selectRow(index.row()); });
}

} // namespace

FMSelectFriendViewController::FMSelectFriendViewController(QWidget* host) : QObject(host) {
    FMFriendPickers::registerKinds();
    m_pick = new FMSingleFriendPick(this);
    m_overlay = FMView::make<FMPickerOverlay>(host, QColor(0, 0, 0, 51));
    m_overlay->setObjectName(QStringLiteral("selectFriendOverlay"));
    m_view = FMView::make<FMSelectFriendView>();
    m_overlay->setPanel(m_view, QSize(FMSelectFriendView::kWidth, FMSelectFriendView::kHeight));
    wireSingle(m_view, m_pick, this);
    m_view->cancelButton->didClickEvent = [this](FMButton*) { dismissVC(); };
    m_view->shareButton->didClickEvent = [this](FMButton*) { shareButtonEvent(); };
}

FMSelectFriendViewController::~FMSelectFriendViewController() {
    if (m_overlay) m_overlay->deleteLater();
}

void FMSelectFriendViewController::present() {
    if (!m_overlay) return;
    m_pick->reload();
    m_overlay->present();
    m_view->searchField->setFocus();
}

bool FMSelectFriendViewController::isPresented() const { return m_overlay && m_overlay->isPresented(); }

void FMSelectFriendViewController::dismissVC() {
    if (m_overlay) m_overlay->dismiss();
}

void FMSelectFriendViewController::shareButtonEvent() {
    QString refusal;
    const auto chosen = m_pick->confirm(&refusal);
    if (!chosen) {
        FMHUD::showError(refusal);
        return;
    }
    if (!didSelectFriendEvent) return;
    const auto handler = didSelectFriendEvent;
    handler(chosen);
    dismissVC();
}

FMSelectFriendWindow::FMSelectFriendWindow() {
    FMFriendPickers::registerKinds();
    m_pick = new FMSingleFriendPick(this);
    setWindowFlag(Qt::FramelessWindowHint);
    isCloseInResignKey = true;
}

void FMSelectFriendWindow::initSubViews() {
    FMWindow::initSubViews();
    m_view = FMView::make<FMSelectFriendView>();
    m_view->setFixedSize(FMSelectFriendView::kWidth, FMSelectFriendView::kHeight);
    auto* layout = new QGridLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 0, 0, Qt::AlignCenter);
    setFixedSize(FMSelectFriendView::kWidth, FMSelectFriendView::kHeight);
}

void FMSelectFriendWindow::bindActions() {
    FMWindow::bindActions();
    wireSingle(m_view, m_pick, this);
    m_view->cancelButton->didClickEvent = [this](FMButton*) { closeWindow(); };
    m_view->shareButton->didClickEvent = [this](FMButton*) { shareButtonEvent(); };
    m_pick->reload();
}

void FMSelectFriendWindow::shareButtonEvent() {
    QString refusal;
    const auto chosen = m_pick->confirm(&refusal);
    if (!chosen) {
        FMHUD::showError(refusal, this);
        return;
    }
    if (!didSelectFriendEvent) return;
    const auto handler = didSelectFriendEvent;
    handler(chosen);
    closeWindow();
}

// --- older member picker ----------------------------------------------------------------

JXSelectUserViewController::JXSelectUserViewController(QWidget* host, bool isShowMySelf) : QObject(host) {
    FMFriendPickers::registerKinds();
    m_overlay = FMView::make<FMPickerOverlay>(host, QColor(0, 0, 0, 128));
    m_overlay->setObjectName(QStringLiteral("selectUserOverlay"));
    m_overlay->closesOnOutsideClick = false; // the dimmed area does nothing here
    auto* panel = FMView::make<FMView>();
    panel->setBackgroundColor(Qt::white);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 15, 0, 15);
    auto* title = new FMLabel(L("选择联系人"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    m_list = pickerList();
    m_list->setObjectName(QStringLiteral("selectUsers"));
    m_model = new FMRowListModel<FMPickRow>(
        QStringLiteral("FMSelectFriendCell"), [](const FMPickRow& r) { return r.userId; },
        [](const FMPickRow& r) { return r.name; }, this);
    m_model->setSizeOf([](const FMPickRow&) { return QSize(300, 70); });
    m_list->setModel(m_model);
    column->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* cancel = dialogButton(L("取 消"), false);
    auto* ok = dialogButton(L("确 定"), true);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_overlay->setPanel(panel, QSize(360, 480));
    cancel->didClickEvent = [this](FMButton*) { cancelBtnAction(); };
    ok->didClickEvent = [this](FMButton*) { okBtnAction(); };
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const int row = index.row();
        if (row < 0 || row >= m_users.size()) return;
        selectUserCell(row, !m_ticks.isTicked(m_users.at(row)->userId));
        m_list->clearSelection();
    });

    // Ordinary friends, newest first; the signed-in user on top when asked.
    if (auto stored = JXUserObject::sharedInstance()->fetchNormalFriendListFromLocal())
        for (const auto& u : *stored) {
            auto user = std::make_shared<FMUserModel>();
            user->userId = u->userId;
            user->setUserNickname(u->userNickname());
            m_users << user;
        }
    if (isShowMySelf) {
        auto me = std::make_shared<FMUserModel>();
        me->userId = FMAccount::get().userId();
        me->setUserNickname(FMAccount::get().nickname());
        m_users.prepend(me);
    }
    refreshRows();
}

JXSelectUserViewController::~JXSelectUserViewController() {
    if (m_overlay) m_overlay->deleteLater();
}

void JXSelectUserViewController::present() {
    refreshRows();
    if (m_overlay) m_overlay->present();
}

void JXSelectUserViewController::selectUserCell(int row, bool isSelect) {
    if (row < 0 || row >= m_users.size()) return;
    m_ticks.setTicked(m_users.at(row)->userId, isSelect, m_users.at(row));
    refreshRows();
}

void JXSelectUserViewController::refreshRows() {
    QList<FMPickRow> rows;
    // The nickname, never the remark.
    for (const auto& u : m_users) rows << FMPickRow{u->userId, u->userNickname(), m_ticks.isTicked(u->userId), true};
    if (rows != m_model->rows()) m_model->setRows(rows);
}

void JXSelectUserViewController::okBtnAction() {
    if (m_overlay) m_overlay->dismiss();
    if (didSelect) {
        const auto handler = didSelect;
        handler(m_ticks.ticked());
    }
}

void JXSelectUserViewController::cancelBtnAction() {
    if (m_overlay) m_overlay->dismiss();
}

// --- group creation -------------------------------------------------------------------------

FMCreatGroupWindow::FMCreatGroupWindow() {
    setWindowTitle(L("创建群组"));
    isCloseInResignKey = true;
}

void FMCreatGroupWindow::initSubViews() {
    FMWindow::initSubViews();
    auto* form = FMView::make<FMView>();
    form->setBackgroundColor(Qt::white);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(20, 40, 20, 40);
    grid->setHorizontalSpacing(15);
    grid->setVerticalSpacing(30);
    const QColor text(40, 40, 40);
    auto label = [&](const char* key) {
        auto* l = new FMLabel(L(key));
        l->setTextColor(text);
        l->setFont(FMTheme::fontOfSize(14));
        // As wide as its text (a translation may be longer), at least 60.
        l->setMinimumWidth(std::max(60, l->sizeHint().width()));
        return l;
    };
    auto field = [&](const char* placeholder) {
        auto* f = new FMTextField;
        f->setAlignment(Qt::AlignRight);
        f->setTextColor(text);
        f->setFont(FMTheme::fontOfSize(14));
        f->setPlaceholderText(L(placeholder));
        f->setFrame(false);
        return f;
    };
    auto* nameLabel = label("群组名称");
    nameField = field("请输入群组名称");
    nameField->setMaxLenght(16);
    nameField->tellsWhenCut = true;
    nameField->setAccessibleName(nameLabel->text());
    auto* desLabel = label("群组简介");
    desField = field("请输入群组简介");
    desField->setAccessibleName(desLabel->text());
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(nameField, 0, 1);
    grid->addWidget(desLabel, 1, 0);
    grid->addWidget(desField, 1, 1);
    confirmButton = FMCardParts::accentButton(L("创建"), 100, 35);
    grid->addWidget(confirmButton, 2, 0, 1, 2);
    // 300 wide, wider when a label and its field's hint need it (English):
    // a hint is never cut.
    // The labels share a column, and so do the fields.
    const int labels = std::max(nameLabel->minimumWidth(), desLabel->minimumWidth());
    int hints = 0;
    for (const FMTextField* f : {nameField, desField})
        hints = std::max(hints, f->fontMetrics().horizontalAdvance(f->placeholderText()) + 12);
    form->setFixedWidth(std::max(300, 20 + labels + 15 + hints + 20));
    grid->setColumnStretch(1, 1); // what is left goes to the fields
    // Read only: groups made here are ordinary ones.
    switchButton = new FMSwitchButton(form);
    switchButton->hide();
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void FMCreatGroupWindow::bindActions() {
    FMWindow::bindActions();
    confirmButton->didClickEvent = [this](FMButton*) { confirm(); };
}

void FMCreatGroupWindow::confirm() {
    const QString name = nameField->text();
    if (name.isEmpty()) {
        FMHUD::showError(L("群名称不能为空"), this);
        return;
    }
    // Taken now: the request must not read a window the user may close.
    const QString desc = desField->text();
    const bool secret = switchButton->state() == FMSwitchButton::On;
    FMMultipleFriendPick::Options options;
    options.secret = secret;
    auto* picker = FMWindow::make<FMMultipleSelectFriendWindow>(options);
    m_picker = picker;
    // The picker takes the focus; the form stays open behind it.
    isCloseInResignKey = false;
    QPointer<FMCreatGroupWindow> self(this);
    const auto handOver = didSuccessCreatAction;
    picker->didSelectFriendAction = [self, name, desc, secret, handOver](const QList<std::shared_ptr<FMUserModel>>& chosen) {
        create(self, chosen, name, desc, secret, handOver);
    };
    connect(picker, &QObject::destroyed, this, [self] {
        if (self) self->isCloseInResignKey = true;
    });
    picker->showWindow();
}

void FMCreatGroupWindow::picked(const QList<std::shared_ptr<FMUserModel>>& chosen, const QString& name,
                                const QString& desc, bool secret) {
    create(this, chosen, name, desc, secret, didSuccessCreatAction);
}

void FMCreatGroupWindow::create(QPointer<FMCreatGroupWindow> window, const QList<std::shared_ptr<FMUserModel>>& chosen,
                                const QString& name, const QString& desc, bool secret,
                                std::function<void(const std::shared_ptr<FMUserModel>&)> handOver) {
    if (chosen.isEmpty()) {
        if (window) window->closeWindow();
        return;
    }
    auto api = std::make_shared<FMCreatGroupAPI>();
    api->name = name;
    api->desc = desc;
    api->isSecretGroup = secret;
    for (const auto& user : chosen) api->inviteUserIdArr << user->userId;
    api->completion = [window, handOver](const FMAPIResult& result) {
        if (!result.isSuccess()) return;
        const QVariant& data = result.data;
        if (const auto group = groupFromReply(data); group && handOver) handOver(group);
        if (window) window->closeWindow();
    };
    api->request()();
}

std::shared_ptr<FMUserModel> FMCreatGroupWindow::groupFromReply(const QVariant& data) {
    if (data.typeId() != QMetaType::QVariantMap || data.toMap().isEmpty()) return nullptr;
    const QVariantMap d = data.toMap();
    const QVariant jidValue = d.value(QStringLiteral("jid"));
    const QString jid = jidValue.typeId() == QMetaType::QString ? jidValue.toString() : QString();
    std::shared_ptr<FMUserModel> group = jid.isEmpty() ? nullptr : FDBModel::FDB_read<FMUserModel>(jid);
    if (group)
        group->yy_modelSetWithDictionary(FMBaseModel::fm_processJsonBeforeToModel(d, QStringLiteral("room/add")),
                                         QStringLiteral("room/add"));
    else
        group = FMBaseModel::yy_modelWithDictionary<FMUserModel>(d, QStringLiteral("room/add"));
    if (group->timeSend() <= 0) group->setTimeSend(TimeUtil::now());
    if (group->content.isEmpty()) group->content = QStringLiteral(" ");
    return group;
}

// --- installing ---------------------------------------------------------------------------

namespace FMFriendPickers {

void registerKinds() {
    static const bool once = [] {
        FMRowKinds::add<FMSelectFriendCell>(QStringLiteral("FMSelectFriendCell"));
        return true;
    }();
    (void)once;
}

void install() {
    FMFriendPicking::install([](QWidget* parent, FMAccountSession*, const FMFriendPickRequest& request,
                                FMFriendPickDone done) {
        if (request.meeting) {
            // Over the main window, a new picker at each opening; the
            // signed-in user is not listed.
            QWidget* host = FMKit::mainWindow();
            if (!host && parent) host = parent->window();
            if (!host) return;
            for (auto* old : host->findChildren<JXSelectUserViewController*>(QString(), Qt::FindDirectChildrenOnly))
                old->deleteLater();
            auto* picker = new JXSelectUserViewController(host, false);
            picker->didSelect = [done](const QList<std::shared_ptr<FMUserModel>>& ticked) {
                QStringList ids;
                for (const auto& user : ticked) ids << user->userId;
                if (done) done(ids);
            };
            picker->present();
            return;
        }
        if (!request.multiple) {
            // One picker per host window, kept and presented again.
            QWidget* host = parent ? parent->window() : FMKit::mainWindow();
            if (!host) return;
            auto* picker = host->findChild<FMSelectFriendViewController*>(QString(), Qt::FindDirectChildrenOnly);
            if (!picker) picker = new FMSelectFriendViewController(host);
            picker->didSelectFriendEvent = [done](const std::shared_ptr<FMUserModel>& user) {
                if (done) done({user->userId});
            };
            picker->present();
            return;
        }
        auto handOver = [done](const QList<std::shared_ptr<FMUserModel>>& chosen) {
            QStringList ids;
            for (const auto& user : chosen) ids << user->userId;
            if (done) done(ids);
        };
        FMMultipleFriendPick::Options options;
        options.required = request.requiredIds;
        options.ignored = request.ignoredIds;
        options.defaults = request.preselectedIds;
        options.candidates = request.candidates;
        options.inGroup = request.inGroup;
        options.secret = request.secret;
        if (request.overMainWindow) {
            QWidget* host = FMKit::mainWindow();
            if (!host && parent) host = parent->window();
            if (!host) return;
            for (auto* old :
                 host->findChildren<FMMultipleSelectFriendViewController*>(QString(), Qt::FindDirectChildrenOnly))
                old->dismissVC();
            auto* picker = new FMMultipleSelectFriendViewController(host, options);
            picker->didSelectFriendAction = handOver;
            picker->present();
            return;
        }
        auto* window = FMWindow::make<FMMultipleSelectFriendWindow>(options);
        window->didSelectFriendAction = handOver;
        window->showWindow();
    });
}

void uninstall() { FMFriendPicking::install({}); }

} // namespace FMFriendPickers
