/*
 * Paints the mention candidates as rows and floats them at a point the caller gives. The model is
 * the shared state: it supplies the rows and the size, takes a click through selectRow, and
 * reports a new highlight, which is then scrolled into view. Neither the view nor its list accepts
 * focus, so typing is not interrupted.
 */
#include "ui/chat/input/FMMentionListViewController.h"

#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTheme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

void FMMentionRowKind::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto row = index.data(FMRowModel::RowValueRole).value<FMMentionRow>();
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (row.selected) p->fillRect(r, highlightColor());
    const QRect avatar(r.left() + 5, r.top() + (r.height() - 25) / 2, 25, 25);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(248, 248, 248));
    p->drawEllipse(avatar);
    FMRowPaint::avatar(p, avatar, row.avatarId, row.user.isAll, 12.5, row.user.name);
    // QRect::right() is the last pixel inside. In a row 120 wide starting at 0, the avatar covers
    // 5 to 29 and the name 40 to 108.
    FMRowPaint::elidedText(p, QRect(avatar.right() + 11, r.top(), r.right() - avatar.right() - 21, r.height()),
                           row.user.name, FMTheme::fontOfSize(13), row.selected ? QColor(Qt::white) : QColor(40, 40, 40));
    p->restore();
}

QString FMMentionRowKind::avatarId(const QModelIndex& index) const {
    return index.data(FMRowModel::RowValueRole).value<FMMentionRow>().avatarId;
}

FMMentionListViewController::FMMentionListViewController(FMMentionListModel* model, QWidget* parent)
    : FMView(parent), m_model(model) {
    FMRowKinds::add<FMMentionRowKind>(QStringLiteral("FMMentionRowKind"));
    setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
    setCornerRadius(6);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(FMKit::localized(QStringLiteral("选择提醒的人")));
}

void FMMentionListViewController::initSubViews() {
    FMView::initSubViews();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new FMListView;
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setModel(m_model);
    layout->addWidget(m_list);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
}

void FMMentionListViewController::bindActions() {
    FMView::bindActions();
    // A click picks its row at once, highlighted or not.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { m_model->selectRow(i.row()); });
    connect(m_model, &FMMentionListModel::selectIndexChanged, this, [this](int row) {
        if (row >= 0) m_list->scrollTo(m_model->index(row));
    });
}

void FMMentionListViewController::showAt(QPoint anchor) {
    // The size is read from the model at this call, before the position, which depends on the
    // height.
    const QSize size(m_model->contentWidth(), m_model->contentHeight());
    resize(size);
    QPoint topLeft(anchor.x(), anchor.y() - size.height());
    if (QWidget* p = parentWidget()) {
        // With a height of 200 and an anchor at 150 the top would be -50, so the list goes to 170
        // instead.
        if (topLeft.y() < 0) topLeft.setY(anchor.y() + 20); // no room above the line: below it
        // The qMax keeps the range valid when the list is larger than its parent; it then starts
        // at the parent's edge and runs over the far side.
        topLeft.setX(qBound(0, topLeft.x(), qMax(0, p->width() - size.width())));
        topLeft.setY(qBound(0, topLeft.y(), qMax(0, p->height() - size.height())));
    }
    move(topLeft);
    show();
    raise();
}
