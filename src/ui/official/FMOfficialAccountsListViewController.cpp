/*
 * Draws the rows of followed accounts and runs the screen that lists them. The rows live in the
 * model: it is asked for data each time the screen has appeared and emptied when the screen has
 * disappeared, and its empty-state signal shows or hides the no-data view. A click passes the row
 * number to openAccount, which builds a new conversation screen for that account and pushes it on
 * the navigation stack.
 */
#include "ui/official/FMOfficialAccountsListViewController.h"
#include "ui/official/FMOfficialInputBarAttach.h"

#include "session/FMAccountSession.h"

#include "presentation/FMOfficialAccountsList.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTheme.h"
#include "ui/official/FMOfficialAccountsViewController.h"

#include <QPainter>

namespace {

constexpr quint64 kNoArticlesStyle = 5;

FMOfficialAccountsRow rowOf(const QModelIndex& index) {
    return index.data(FMRowModel::RowValueRole).value<FMOfficialAccountsRow>();
}

} // namespace

void FMOfficialAccountsListCell::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const {
    const FMOfficialAccountsRow row = rowOf(index);
    FMRowPaint::background(p, o, Qt::white);
    const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 25, 50, 50);
    // The round grey tile shows until the avatar is loaded.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(248, 248, 248));
    p->drawEllipse(QRectF(avatar));
    p->restore();
    FMRowPaint::avatar(p, avatar, row.account.serviceUserId, false, 25, row.account.name);
    // QRect::right() is the last pixel inside the rectangle. In a row starting at x = 0 the avatar
    // covers 15 to 64, so adding 11 starts the name at 75, with ten free pixels between.
    const int left = avatar.right() + 11;
    // The account's name as the server gives it: plain text.
    FMRowPaint::elidedText(p, QRect(left, o.rect.top(), o.rect.right() - 15 - left, o.rect.height()),
                           row.account.name, FMTheme::fontOfSize(16, true), QColor(0, 0, 0));
    // The line fills the row's last pixel row. The width needs the + 1 because both ends are
    // inclusive; without it the line would stop one pixel short.
    p->fillRect(QRect(left, o.rect.bottom(), o.rect.right() - left + 1, 1), QColor(248, 248, 248));
}

QString FMOfficialAccountsListCell::avatarId(const QModelIndex& index) const {
    return rowOf(index).account.serviceUserId;
}

FMOfficialAccountsListViewController::FMOfficialAccountsListViewController(QObject* parent)
    : FMViewController(parent), m_model(new FMOfficialAccountsListModel(this)) {
    // The registry is keyed by name and outlives this screen, so the check keeps a second instance
    // from adding the same kind again.
    if (!FMRowKinds::contains(QString::fromLatin1(FMOfficialAccountsListModel::kRowKind)))
        FMRowKinds::add<FMOfficialAccountsListCell>(QString::fromLatin1(FMOfficialAccountsListModel::kRowKind));
}

FMOfficialAccountsListViewController::~FMOfficialAccountsListViewController() = default;

void FMOfficialAccountsListViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    setNoDataStyle(kNoArticlesStyle);
    m_list = new FMListView;
    m_list->setObjectName(QStringLiteral("officialAccountsTable"));
    m_list->setModel(m_model);
    QPalette white = m_list->palette();
    white.setColor(QPalette::Base, Qt::white);
    m_list->setPalette(white);
    baseView()->addSubview(m_list);
}

void FMOfficialAccountsListViewController::bindActions() {
    FMViewController::bindActions();
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        openAccount(index.row());
        // The same row can be chosen again.
        m_list->clearSelection();
    });
    connect(m_model, &FMOfficialAccountsListModel::emptyStateChanged, this, [this](bool empty) {
        if (empty) showNoDataView();
        else hideNoDataView();
    });
    navigationItem()->setBackHeading(FMKit::localized(QStringLiteral("创作号")));
    navigationItem()->setBarHidden(false);
}

void FMOfficialAccountsListViewController::viewWillAppear() {
    FMViewController::viewWillAppear();
    view();
}

void FMOfficialAccountsListViewController::viewDidAppear() {
    FMViewController::viewDidAppear();
    // Needed on every appearance, because viewDidDisappear empties the model. Without a session
    // the model is handed a null pointer.
    m_model->requestDataSource(session() ? session()->queries() : nullptr);
}

void FMOfficialAccountsListViewController::viewDidDisappear() {
    FMViewController::viewDidDisappear();
    m_model->clear();
}

// A row outside the model, such as the -1 of an invalid index, gives null. Otherwise the new
// screen is returned, even when there is no navigation controller to push it on.
FMOfficialAccountsViewController* FMOfficialAccountsListViewController::openAccount(int row) {
    if (row < 0 || row >= m_model->rowCount()) return nullptr;
    auto* chat = new FMOfficialAccountsViewController(m_model->valueAt(row).account, session());
    // The parts are attached before the push, so the conversation has them by the time it appears.
    FMOfficialConversationParts::attach(chat);
    if (FMNavigationController* stack = navigationController()) stack->pushViewController(chat, true);
    return chat;
}
