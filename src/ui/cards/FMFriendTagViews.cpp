/*
 * Draws and drives the friend tags pages: a folding list of tags with their members, a dialog that
 * creates or renames a tag, and a window that chooses the tags of one friend. Row kinds paint the
 * list rows and chips, and share their rectangles and widths with the code that handles clicks and
 * sizes. Edits go to FMFriendTagManager and no list is changed by hand: the views read the stored
 * tags again when FMChangeHub reports a tag change. The dialog and the window close on the
 * manager's success subjects, not on the confirm press.
 */
#include "ui/cards/FMFriendTagViews.h"

#include "api/FMFriendTagManager.h"
#include "foundation/FMChanges.h"
#include "session/FMAccountSession.h"
#include "storage/FMFriendTagModel.h"
#include "storage/FMUserModel.h"
#include "ui/cards/FMUserInfoPanel.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMCardParts.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/pickers/FMFriendPickerViews.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <QVBoxLayout>

namespace {

// The keys are the Chinese texts themselves, so they must be decoded as UTF-8; read as Latin-1
// they would turn into other strings and the lookup would not match.
QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

const QColor kPage(248, 248, 248);

// Shared by the header row's painting and by editButtonRect, which measures the title with it. A
// font changed in just one of the two would move the edit mark away from the end of the title.
QFont titleFont() { return FMTheme::fontOfSize(15); }

// The fold chevron: pointing right while folded, down while open.
void chevron(QPainter* p, const QRect& r, bool folded) {
    // The painter is shared with whatever the row draws next, so each mark restores the pen and
    // antialiasing it sets; otherwise they would leak into the separator drawn afterwards.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 1.6));
    // The centre is taken in floating point: a 25 wide rectangle starting at x 260 has its centre
    // at 272.5, so the folded chevron runs from 270 to 275. QRect::center would round to a whole
    // pixel.
    const QPointF c = QRectF(r).center();
    if (folded)
        p->drawPolyline(QPolygonF{c + QPointF(-2.5, -5), c + QPointF(2.5, 0), c + QPointF(-2.5, 5)});
    else
        p->drawPolyline(QPolygonF{c + QPointF(-5, -2.5), c + QPointF(0, 2.5), c + QPointF(5, -2.5)});
    p->restore();
}

// A pencil-like edit mark and a cross for removing.
void editMark(QPainter* p, const QRect& r) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 1.4));
    // The 20 x 20 edit rectangle shrinks to a 14 x 14 box for the stroke, while the whole
    // rectangle still takes the click.
    const QRectF box = QRectF(r).adjusted(3, 3, -3, -3);
    p->drawLine(box.bottomLeft(), box.topRight());
    p->drawLine(box.bottomLeft(), box.bottomLeft() + QPointF(4, 0));
    p->restore();
}

// In the 25 x 25 remove rectangle the 5 pixel inset leaves a 15 x 15 cross; the click area stays
// the full rectangle.
void crossMark(QPainter* p, const QRect& r) {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 1.4));
    const QRectF box = QRectF(r).adjusted(5, 5, -5, -5);
    p->drawLine(box.topLeft(), box.bottomRight());
    p->drawLine(box.topRight(), box.bottomLeft());
    p->restore();
}

// A tag's row: title, edit mark right behind it, fold chevron at the right edge. The mark's place
// comes from editButtonRect, the same function the page's click handler asks, so what is drawn and
// what reacts stay together.
class TagHeaderKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, FMFriendTagsModel::kRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = i.data(FMRowModel::RowValueRole).value<FMTagPageRow>();
        p->fillRect(o.rect, kPage);
        // The title gets what is left before the mark. With a row starting at 0 and a title 60
        // wide, the mark is at 84 and the text has 84 - 5 - 15 = 64, exactly the measured width
        // with its 4 spare pixels, so a short title is not elided.
        const QRect edit = FMFriendTagViewController::editButtonRect(o.rect, row.title);
        FMRowPaint::elidedText(p, QRect(o.rect.left() + 15, o.rect.top(), edit.left() - 5 - o.rect.left() - 15,
                                        o.rect.height()),
                               row.title, titleFont(), QColor(64, 64, 64));
        editMark(p, edit);
        chevron(p, QRect(o.rect.right() - 15 - 25 + 1, o.rect.center().y() - 12, 25, 25), row.folded);
        FMRowPaint::separator(p, o.rect, 0, QColor(230, 230, 230));
    }
};

// A member's row under its tag: avatar, name, remove cross. The cross sits in removeButtonRect,
// which the click handler tests as well.
class TagMemberKind : public FMRowKind {
public:
    QSize naturalSize() const override { return {300, FMFriendTagsModel::kRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = i.data(FMRowModel::RowValueRole).value<FMTagPageRow>();
        FMRowPaint::background(p, o, kPage);
        const QRect avatar(o.rect.left() + 15, o.rect.center().y() - 20, 40, 40);
        FMRowPaint::avatar(p, avatar, row.member.userId, false, 20, row.member.name);
        const QRect remove = FMFriendTagViewController::removeButtonRect(o.rect);
        // In a row 300 wide the avatar covers 15 to 54, the name starts at 70 and is 260 - 15 - 54
        // - 16 = 175 wide, which leaves 15 pixels free before the cross at 260.
        FMRowPaint::elidedText(p, QRect(avatar.right() + 16, o.rect.top(), remove.left() - 15 - avatar.right() - 16,
                                        o.rect.height()),
                               row.member.name, FMTheme::font(FMTheme::Font::Large, true), Qt::black);
        crossMark(p, remove);
        FMRowPaint::separator(p, o.rect, 15, QColor(230, 230, 230));
    }
    QString avatarId(const QModelIndex& i) const override {
        return i.data(FMRowModel::RowValueRole).value<FMTagPageRow>().member.userId;
    }
};

// A tag of the tags-of-a-friend window: a grey capsule 30 high, 80 wide
// or as wide as its name needs (up to 200), 15 from the next.
QFont chipFont() { return FMTheme::fontOfSize(14); }
// The name's width plus 10 padding on each side and 2 spare pixels, held between 80 and 200: a
// name 30 wide gives 52 and so 80, one 100 wide gives 122, one 300 wide gives 322 and so 200,
// where the painter elides it.
int capsuleWidth(const QString& name) {
    return std::clamp(QFontMetrics(chipFont()).horizontalAdvance(name) + 2 * 10 + 2, 80, 200);
}
// The cell is the capsule plus its gaps: painted 5 in from the left, it leaves 10 on the right, so
// two neighbours are 15 apart. The height is 5 + 30 + 5. The delegate and both chip models take
// their size from here and must go on agreeing.
QSize chipCell(const QString& name) { return {capsuleWidth(name) + 15, 40}; }

// Paints one capsule at its own width inside the cell. It calls capsuleWidth again instead of
// filling the cell, since the cell also holds the spacing to the next chip.
class TagChipKind : public FMRowKind {
public:
    // The smallest cell: an 80 wide capsule with its 15 of spacing.
    QSize naturalSize() const override { return {95, 40}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto chip = i.data(FMRowModel::RowValueRole).value<FMTagChip>();
        const QRect capsule(o.rect.left() + 5, o.rect.top() + 5, capsuleWidth(chip.name), 30);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(242, 242, 242));
        p->drawRoundedRect(capsule, 15, 15);
        p->restore();
        FMRowPaint::elidedText(p, capsule.adjusted(10, 5, -10, -5), chip.name, chipFont(), QColor(64, 64, 64),
                               Qt::AlignHCenter);
    }
};

// The chips' delegate: each tag keeps its own cell (the capsule with its
// spacing) instead of the list's full width, so the chips stand side by
// side along the line.
class TagChipDelegate : public FMItemDelegate {
public:
    using FMItemDelegate::FMItemDelegate;
    // Called for each index, so every chip is measured by its own name; the style option, with the
    // list's width in it, is ignored on purpose.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& i) const override {
        return chipCell(i.data(FMRowModel::RowValueRole).value<FMTagChip>().name);
    }
};

// A chip line scrolls sideways; a plain wheel turn moves it too.
class ChipWheel : public QObject {
public:
    using QObject::QObject;
    // Installed on the list's viewport, because that is the widget that gets the wheel events; the
    // list itself is the viewport's parent. Other events pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* list = qobject_cast<QAbstractItemView*>(watched->parent());
        if (!list) return false;
        const auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint d = wheel->angleDelta();
        // The stronger axis wins, so a touchpad's sideways swipe and a mouse's vertical wheel both
        // work.
        const int step = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
        QScrollBar* bar = list->horizontalScrollBar();
        // Half the delta in pixels: one usual notch of 120 moves the line by 60, towards the start
        // when the wheel turns up. The scroll bar clamps the value at both ends, even though it is
        // hidden.
        bar->setValue(bar->value() - step / 2);
        return true;
    }
};

// The dialogs' closing row: "取 消" and "确 定", 70 x 35, at the right.
void addCancelConfirmRow(QVBoxLayout* column, int sideMargin, FMButton** cancel, FMButton** confirm) {
    // The created buttons are handed back through the two pointers, so callers can set their click
    // handlers only after this call. The stretch in front pushes both to the right, cancel first.
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(sideMargin, 0, sideMargin, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    for (auto [button, accent] : {std::pair{cancel, false}, std::pair{confirm, true}}) {
        *button = accent ? FMCardParts::accentButton(L("确 定"), 70, 35) : FMCardParts::plainButton(L("取 消"), 70, 35);
        (*button)->setFixedWidth(70);
        (*button)->setContentInsets(QMarginsF(0, 0, 0, 0));
        buttons->addWidget(*button);
    }
    column->addLayout(buttons);
}

} // namespace

namespace FMFriendTagViews {
void registerKinds() {
    // The static initialiser runs once per process, so both the tags page and the tag window can
    // call this from their constructors, whichever is opened first.
    static const bool once = [] {
        FMRowKinds::add<TagHeaderKind>(QStringLiteral("FMFriendTagHeaderCell"));
        FMRowKinds::add<TagMemberKind>(QStringLiteral("FMFriendTagCell"));
        FMRowKinds::add<TagChipKind>(QStringLiteral("FMTagItem"));
        return true;
    }();
    (void)once;
}
} // namespace FMFriendTagViews

// --- create or rename ------------------------------------------------------------------------

FMAddFriendTagViewController::FMAddFriendTagViewController(QWidget* host, std::shared_ptr<FMFriendTagManager> tags)
    : QObject(host), m_tags(std::move(tags)) {
    m_overlay = FMView::make<FMPickerOverlay>(host, QColor(0, 0, 0, 0));
    m_overlay->setObjectName(QStringLiteral("addFriendTagOverlay"));
    auto* dialog = FMView::make<FMView>();
    dialog->setBackgroundColor(Qt::white);
    dialog->setCornerRadius(5);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 15, 0, 10);
    column->setSpacing(0);
    auto* titleRow = new QHBoxLayout;
    // The left margin balances the right side, which is 20 of spacing, the 20 wide button and a
    // margin of 20, so the title is centred in the dialog and not merely in the space beside the
    // button.
    titleRow->setContentsMargins(60, 0, 20, 0);
    titleLabel = new FMLabel(L("创建标签"));
    auto* title = titleLabel;
    title->setFont(FMTheme::fontOfSize(15));
    title->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(title, 1);
    closeButton = new FMButton;
    closeButton->setImage(FMKit::namedImage(QStringLiteral("button_close")));
    closeButton->setImageSize(QSizeF(15, 15));
    closeButton->setFixedSize(20, 20);
    closeButton->setAccessibleName(L("关闭"));
    titleRow->addSpacing(20);
    titleRow->addWidget(closeButton);
    column->addLayout(titleRow);
    column->addSpacing(15);
    auto line = [] {
        auto* l = FMView::make<FMView>();
        l->setBackgroundColor(QColor(242, 242, 242));
        l->setFixedHeight(1);
        return l;
    };
    column->addWidget(line());
    auto* body = new QVBoxLayout;
    body->setContentsMargins(20, 20, 20, 0);
    body->setSpacing(10);
    auto* caption = new FMLabel(L("标签名称"));
    caption->setFont(FMTheme::fontOfSize(14));
    body->addWidget(caption);
    tagTextField = new FMTextField;
    tagTextField->setPlaceholderText(L("请输入"));
    tagTextField->setFixedHeight(30);
    tagTextField->setAccessibleName(caption->text());
    body->addWidget(tagTextField);
    column->addLayout(body);
    column->addSpacing(30);
    column->addWidget(line());
    column->addSpacing(10);
    addCancelConfirmRow(column, 20, &cancelButton, &confirmButton);
    m_overlay->setPanel(dialog, QSize(400, 200));

    closeButton->didClickEvent = [this](FMButton*) { dismissVC(); };
    cancelButton->didClickEvent = [this](FMButton*) { dismissVC(); };
    confirmButton->didClickEvent = [this](FMButton*) { confirm(); };
    // Return takes the same way as the button, but does not care whether the button is enabled;
    // that is why confirm checks it again.
    connect(tagTextField, &QLineEdit::returnPressed, this, &FMAddFriendTagViewController::confirm);
    if (m_tags) {
        // Success closes the dialog here, whereas the request's own callback just enables the
        // button again. After a failure the dialog therefore stays open with the typed name. The
        // payload is ignored: whichever addition or rename the manager announces closes it.
        m_added = m_tags->addFriendTagSubject().subscribe([this](const QVariant&) { dismissVC(); });
        m_renamed = m_tags->updateFriendTagNameSubject().subscribe([this](const QVariant&) { dismissVC(); });
    }
}

FMAddFriendTagViewController::~FMAddFriendTagViewController() {
    // The overlay was made on the host window and not as this object's child, so it is removed
    // here; deleteLater lets an event still being handled in it finish first.
    if (m_overlay) m_overlay->deleteLater();
}

// Null means a new tag, otherwise a rename. The tag is copied, so the dialog keeps the id and name
// it was opened with even if the caller's object changes later. The button is enabled anew because
// a request from an earlier showing may have left it disabled.
void FMAddFriendTagViewController::present(const std::shared_ptr<FMFriendTagModel>& tag) {
    m_tag = tag ? std::make_shared<FMFriendTagModel>(*tag) : nullptr;
    // A rename says so: its title is not the new tag's.
    titleLabel->setText(m_tag ? L("重命名标签") : L("创建标签"));
    tagTextField->setText(m_tag ? m_tag->groupName : QString());
    confirmButton->setEnabled(true);
    if (!m_overlay) return;
    m_overlay->present();
    tagTextField->setFocus();
}

bool FMAddFriendTagViewController::isPresented() const { return m_overlay && m_overlay->isPresented(); }

void FMAddFriendTagViewController::dismissVC() {
    if (m_overlay) m_overlay->dismiss();
}

void FMAddFriendTagViewController::confirm() {
    // A disabled button means a request is still running, and this also stops a second Return
    // press. The name is tested as typed, without trimming, so a name of blanks counts as not
    // empty.
    if (!confirmButton->isEnabled() || !isPresented()) return;
    const QString name = tagTextField->text();
    if (name.isEmpty()) {
        FMHUD::showError(L("名称不能为空！"));
        return;
    }
    // Tested before the button is disabled: without a manager no callback would come to enable it
    // again.
    if (!m_tags) return;
    // One request at a time: a second press while it runs would make a
    // second tag.
    confirmButton->setEnabled(false);
    // The answer can arrive after this dialog is gone, for instance when showEditTagVC replaces it
    // for another host window, so the callback holds a guarded pointer instead of this.
    QPointer<FMAddFriendTagViewController> self(this);
    auto ended = [self](bool) {
        if (self) self->confirmButton->setEnabled(true);
    };
    if (m_tag)
        m_tags->friendTagUpdate(m_tag->groupId, name, ended); // sent as typed
    else
        m_tags->friendTagAdd(name, ended);
}

// --- tags page -------------------------------------------------------------------------------

FMFriendTagViewController::FMFriendTagViewController(QObject* parent) : FMViewController(parent) {
    // The kinds are registered before the model is made, so the names it hands out for its rows
    // can already be resolved when the list first paints.
    FMFriendTagViews::registerKinds();
    m_model = new FMFriendTagsModel(this);
}

FMFriendTagViewController::~FMFriendTagViewController() = default;

// Null while there is no session. The result is asked for anew at each use, and users of it have
// to test it.
std::shared_ptr<FMFriendTagManager> FMFriendTagViewController::tags() const {
    return session() ? session()->friendTags() : nullptr;
}

QRect FMFriendTagViewController::editButtonRect(const QRect& row, const QString& title) {
    // In row coordinates 0 to 299, a title 60 wide puts the mark at 15 + 64 + 5 = 84. A long title
    // is stopped at 299 - 75 = 224, so the mark ends at 243 and keeps clear of the chevron at 260.
    // The 4 extra pixels keep the title from being elided by rounding.
    const int titleWidth = QFontMetrics(titleFont()).horizontalAdvance(title) + 4;
    const int left = std::min(row.left() + 15 + titleWidth + 5, row.right() - 15 - 25 - 15 - 20);
    return QRect(left, row.center().y() - 10, 20, 20);
}

QRect FMFriendTagViewController::removeButtonRect(const QRect& row) {
    // QRect::right is the last pixel inside, hence the + 1: for a row of 0 to 299 the button
    // covers 260 to 284 and leaves 15 free. The header's chevron uses the same horizontal place.
    return QRect(row.right() - 15 - 25 + 1, row.center().y() - 12, 25, 25);
}

void FMFriendTagViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    baseView()->setBackgroundColor(kPage);
    m_list = new FMListView;
    m_list->setObjectName(QStringLiteral("friendTags"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_model);
    // Without this policy the list would not emit customContextMenuRequested, which bindActions
    // relies on for the delete menu.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    baseView()->addSubview(m_list);
    navigationItem()->setBackHeading(L("好友标签"));
    navigationItem()->setRightButton(QStringLiteral(" %1").arg(L("创建")), FMCardParts::image(QStringLiteral("friend_list_tag_add")), L("创建"));
}

void FMFriendTagViewController::bindActions() {
    FMViewController::bindActions();
    connect(navigationItem(), &FMNavigationItem::rightTriggered, this, [this] { showEditTagVC(nullptr); });
    // The stored tags, read again whenever they change.
    FMChangeHub::shared().tags().subscribe(this, [this](const FMTagUpdate&) {
        const auto manager = tags();
        m_model->setTags(manager ? manager->getFriendTagListFromSQL() : QList<std::shared_ptr<FMFriendTagModel>>());
        showEmptyState();
    });
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const int row = index.row();
        // The clicked signal carries an index but no position, so the cursor is mapped into the
        // viewport, the coordinates visualRect uses, and compared with the rectangles the row was
        // painted with.
        const QPoint at = m_list->viewport()->mapFromGlobal(QCursor::pos());
        const QRect rect = m_list->visualRect(index);
        if (row >= 0 && row < m_model->rowCount()) {
            // The row is taken by value, since the actions below may change the model. On a tag
            // the edit mark goes first and the rest of the row folds; on a member the cross goes
            // first and the rest opens the card.
            const FMTagPageRow value = m_model->valueAt(row);
            if (value.isTag && editButtonRect(rect, value.title).contains(at)) {
                showEditTagVC(m_model->tagOf(value.groupId));
            } else if (!value.isTag && removeButtonRect(rect).contains(at)) {
                removeMemberAtRow(row);
            } else {
                clickRow(row);
            }
        }
        // A click here is an action and not a choice, so no row keeps the selected look
        // afterwards.
        m_list->clearSelection();
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Below the last row indexAt gives an invalid index with row -1, for which menuTitles is
        // empty and no menu opens.
        const int row = m_list->indexAt(pos).row();
        const QStringList titles = menuTitles(row);
        if (titles.isEmpty()) return; // an empty menu is not shown
        QMenu menu(m_list);
        QAction* remove = menu.addAction(titles.first());
        // exec waits until the menu closes and returns null if it was dismissed, which never
        // equals the delete action.
        if (menu.exec(m_list->viewport()->mapToGlobal(pos)) == remove) deleteTagAtRow(row);
    });
}

void FMFriendTagViewController::viewWillAppear() {
    FMViewController::viewWillAppear();
}

void FMFriendTagViewController::viewDidAppear() {
    FMViewController::viewDidAppear();
    // Each time the page appears the manager is asked to refresh. The rows are not set here: they
    // arrive through the tags subscription in bindActions, which reads the stored list.
    requestDataSource();
}

void FMFriendTagViewController::viewDidDisappear() {
    FMViewController::viewDidDisappear();
    // The tags and folds stay; the rows come back with the next list.
    m_model->clearRows();
}

void FMFriendTagViewController::requestDataSource() {
    if (auto manager = tags()) manager->refresh();
}

void FMFriendTagViewController::showEmptyState() {
    if (m_model->isEmpty())
        showNoDataView();
    else
        hideNoDataView();
}

void FMFriendTagViewController::clickRow(int row) {
    // Callers may pass a stale or negative row, so it is checked before the model is asked. A tag
    // row only folds or unfolds; the rest shows the member's card at the cursor.
    if (row < 0 || row >= m_model->rowCount()) return;
    const FMTagPageRow value = m_model->valueAt(row);
    if (value.isTag) {
        m_model->toggleRow(row);
        return;
    }
    if (!m_card) {
        // One card is made on first use and then reused, so closing must not delete it. It is not
        // given this page as parent, so the destroyed signal takes care of removing it together
        // with the page.
        m_card = new FMUserInfoPanel(session());
        m_card->setAttribute(Qt::WA_DeleteOnClose, false);
        connect(this, &QObject::destroyed, m_card.data(), &QObject::deleteLater);
    }
    // The stored record fills the card at once; a member without one, who need not be a stored
    // contact, is shown by id alone.
    if (const auto stored = FDBModel::FDB_read<FMUserModel>(value.member.userId))
        m_card->setUser(*stored);
    else
        m_card->setUserId(value.member.userId);
    m_card->showPanelToRect(QRectF(QCursor::pos(), QSizeF(1, 1)), 7);
}

void FMFriendTagViewController::showEditTagVC(const std::shared_ptr<FMFriendTagModel>& tag) {
    // The dialog covers the main window if there is one, else the window this page is in. It is a
    // child of that host, so another host needs a new dialog; with the same host it is reused and
    // present fills it again.
    QWidget* host = FMKit::mainWindow() ? FMKit::mainWindow() : view()->window();
    if (!m_addTag || m_addTag->parent() != host) {
        delete m_addTag;
        m_addTag = new FMAddFriendTagViewController(host, tags());
    }
    m_addTag->present(tag);
}

void FMFriendTagViewController::removeMemberAtRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const FMTagPageRow value = m_model->valueAt(row);
    const auto tag = m_model->tagOf(value.groupId);
    auto manager = tags();
    // The row may be a tag, or its tag may no longer be in the model; either way nothing is sent.
    // The request carries the tag's whole member list without this user, not the id to remove.
    if (value.isTag || !tag || !manager) return;
    // No question; the row stays until the refetched list arrives.
    manager->friendTagUpdateTagUserList(tag->groupId, FMFriendTagRules::withoutMember(tag->userIdList, value.member.userId));
}

QStringList FMFriendTagViewController::menuTitles(int row) const {
    // Members have no menu. An empty answer also covers a row out of range, so deleteTagAtRow uses
    // it as its test before it reads the row.
    if (row < 0 || row >= m_model->rowCount() || !m_model->valueAt(row).isTag) return {};
    return {L("删除")};
}

void FMFriendTagViewController::deleteTagAtRow(int row) {
    if (menuTitles(row).isEmpty()) return;
    if (auto manager = tags()) manager->friendTagDelete(m_model->valueAt(row).groupId);
}

// --- tags of one friend -------------------------------------------------------------------

FMEditTagWindow::FMEditTagWindow(const QString& userId, std::shared_ptr<FMFriendTagManager> tags)
    : m_userId(userId), m_tags(std::move(tags)), m_working(userId) {
    // The remark as it was at opening. bindActions compares later contact changes with it, to tell
    // a saved remark from other updates of the same friend.
    if (const auto stored = FDBModel::FDB_read<FMUserModel>(userId)) m_remark = stored->remarkName;
    FMFriendTagViews::registerKinds();
    setWindowTitle(L("设置标签"));
    isCloseInResignKey = true;
    auto key = [](const FMTagChip& c) { return c.groupId; };
    auto text = [](const FMTagChip& c) { return c.name; };
    m_selectModel = new FMRowListModel<FMTagChip>(QStringLiteral("FMTagItem"), key, text, this);
    m_otherModel = new FMRowListModel<FMTagChip>(QStringLiteral("FMTagItem"), key, text, this);
    // Chips side by side, each with its spacing, not a full-width row.
    m_selectModel->setSizeOf([](const FMTagChip& c) { return chipCell(c.name); });
    m_otherModel->setSizeOf([](const FMTagChip& c) { return chipCell(c.name); });
}

void FMEditTagWindow::initSubViews() {
    FMWindow::initSubViews();
    auto* form = FMView::make<FMView>();
    form->setBackgroundColor(Qt::white);
    form->setFixedWidth(400);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(15, 15, 20, 10);
    column->setSpacing(10);
    auto* title = new FMLabel(L("设置标签"));
    title->setFont(FMTheme::font(FMTheme::Font::Large, true));
    title->setAlignment(Qt::AlignCenter);
    closeButton = new FMButton;
    closeButton->setImage(FMCardParts::image(QStringLiteral("friend_list_tag_del")));
    closeButton->setImageSize(QSizeF(15, 15));
    closeButton->setFixedSize(20, 20);
    closeButton->setAccessibleName(L("关闭"));
    auto* titleRow = new QHBoxLayout;
    // The title is centred again: 15 + 35 on the left against 10 of spacing, the 20 wide button
    // and a margin of 20 on the right. The row has no spacing of its own and takes the column's
    // 10.
    titleRow->setContentsMargins(35, 0, 0, 0);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(closeButton);
    column->addLayout(titleRow);
    addTagField = new FMTextField;
    addTagField->setPlaceholderText(L("请输入备注，回车确认"));
    addTagField->setFixedHeight(30);
    addTagField->setAccessibleName(title->text());
    column->addWidget(addTagField);
    auto chipList = [](const char* name) {
        auto* list = new FMListView;
        list->setObjectName(QString::fromLatin1(name));
        list->setFrameShape(QFrame::NoFrame);
        list->setFlow(QListView::LeftToRight);
        list->setWrapping(false);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // ChipWheel moves the bar by pixels. In per-item mode the bar would count chips, and one
        // notch would jump 60 of them.
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Neither call takes ownership, so the delegate and the wheel filter are made children of
        // the list and go with it.
        list->setItemDelegate(new TagChipDelegate(list));
        list->viewport()->installEventFilter(new ChipWheel(list));
        list->setFixedHeight(60);
        return list;
    };
    selectList = chipList("selectedTags");
    selectList->setModel(m_selectModel);
    column->addWidget(selectList);
    auto* other = new FMLabel(L("其他标签"));
    other->setFont(FMTheme::fontOfSize(14));
    column->addWidget(other);
    otherList = chipList("otherTags");
    otherList->setModel(m_otherModel);
    column->addWidget(otherList);
    addCancelConfirmRow(column, 0, &cancelButton, &confirmButton);
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    // Ties the content to the form's size hint, so it follows the 400 wide form and cannot be
    // stretched.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void FMEditTagWindow::bindActions() {
    FMWindow::bindActions();
    cancelButton->didClickEvent = [this](FMButton*) { closeWindow(); };
    closeButton->didClickEvent = [this](FMButton*) { closeWindow(); };
    // A remark saved for the friend (the editor's confirmation) ends the
    // tag choice too.
    FMChangeHub::shared().contacts().subscribe(this, [this](const FMContactUpdate& u) {
        // Only this friend's changes count, and of those only one that leaves a different stored
        // remark; a new photo, for example, keeps the window open.
        if (u.userId != m_userId || !u.has(FMContactUpdate::Changed)) return;
        const auto stored = FDBModel::FDB_read<FMUserModel>(m_userId);
        if (!stored || stored->remarkName == m_remark) return;
        // Queued, so the hub has finished delivering before the window closes. With this as
        // context the call is dropped if the window is gone by then.
        QMetaObject::invokeMethod(this, [this] { closeWindow(); }, Qt::QueuedConnection);
    });
    confirmButton->didClickEvent = [this](FMButton*) { confirm(); };
    connect(addTagField, &QLineEdit::returnPressed, this, &FMEditTagWindow::addTagFromField);
    connect(selectList, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { clickSelected(i.row()); });
    connect(otherList, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) { clickOther(i.row()); });
    FMChangeHub::shared().tags().subscribe(this, [this](const FMTagUpdate&) { requestDataSource(); });
    if (m_tags) {
        // The field is cleared only now that the tag exists, and keeps the focus so that several
        // tags can be typed in a row.
        m_subscriptions[0] = m_tags->addFriendTagSubject().subscribe([this](const QVariant&) {
            requestDataSource();
            addTagField->clear();
            addTagField->setFocus();
        });
        // Closed on the next turn: closing may delete the window, which must
        // not happen inside the subject's delivery.
        m_subscriptions[1] = m_tags->updateTagsListToUserSubject().subscribe([this](const QVariant&) {
            QMetaObject::invokeMethod(this, [this] { closeWindow(); }, Qt::QueuedConnection);
        });
    }
    // The first fill; the subscriptions above react to later changes.
    requestDataSource();
}

void FMEditTagWindow::requestDataSource() {
    // The stored tags again, with the moves clicked here laid over them.
    m_working.setTags(m_tags ? m_tags->getFriendTagListFromSQL() : QList<std::shared_ptr<FMFriendTagModel>>());
    updateDataSource();
}

void FMEditTagWindow::updateDataSource() {
    auto chips = [](const QList<std::shared_ptr<FMFriendTagModel>>& tags) {
        QList<FMTagChip> out;
        for (const auto& t : tags) out << FMTagChip{t->groupId, t->groupName};
        return out;
    };
    // Both lists are rebuilt in the order m_working gives, one chip per tag, so a row number can
    // be handed back to it as an index.
    m_selectModel->setRows(chips(m_working.selected()));
    m_otherModel->setRows(chips(m_working.others()));
}

void FMEditTagWindow::clickSelected(int index) {
    // Nothing is sent on a click: the working copy changes, both lists are redrawn from it, and
    // confirm sends the result.
    m_working.clickSelected(index);
    updateDataSource();
}

void FMEditTagWindow::clickOther(int index) {
    m_working.clickOther(index);
    updateDataSource();
}

void FMEditTagWindow::confirm() {
    // Does not close the window. That happens when updateTagsListToUserSubject reports the update,
    // so after a failure the choice is still there to send again.
    if (m_tags) m_tags->friendTagUpdateFriendToUserId(m_userId, m_working.confirmText());
}

void FMEditTagWindow::addTagFromField() {
    const QString text = addTagField->text();
    // An empty field sends no request. As in the dialog the text is not trimmed.
    if (text.isEmpty()) {
        addTagField->clear();
        return;
    }
    if (m_tags) m_tags->friendTagAdd(text); // the text stays until the tag exists
}
