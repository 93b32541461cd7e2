/*
 * Shows one conversation's settings in a panel that slides in over its host, with a grid of items
 * and editors laid over their values. The reactor holds the data: its reloaded signal rebuilds the
 * grid, while clicks and finished edits reach it through cellClickEvent. show reuses the host's
 * panel, fills it from the given record and then has the reactor load. m_open says whether the
 * panel is meant to be open, which differs from being visible while it slides out. Opening and
 * closing share one clock, so a change asked for during a slide is refused.
 */
#include "ui/chatsettings/FMChatSettingViewController.h"
#include "ui/kit/FMFriendPicking.h"

#include "foundation/FMDispatch.h"
#include "foundation/FMIdentity.h"
#include "foundation/FMChanges.h"
#include "presentation/FMRowModel.h"
#include "session/FMSessionGuard.h"
#include "ui/sharedfiles/FMSharedFileWindow.h"
#include "storage/FDBServer.h"
#include "ui/chatsettings/FMChatSettingsRows.h"
#include "ui/chatsettings/FMEncryptTypeListPanel.h"
#include "ui/chatsettings/FMSetPayPasswordWindow.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QTextDocument>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>

namespace {

// Each item's gap lies partly before it: a member's name may run this far
// past its head on both sides without leaving its item.
constexpr int kLead = 7;

// The panel carries this as its object name and panelOf searches for it, which is how a host comes
// to have a single panel.
const char* kPanelName = "FMChatSettingViewController";
// The grid's items keep the sizes the panel gives them (a list's rows would
// all be as wide as the list).
// Each item also holds the gap of 15 after it (right and below), so items
// lie 15 apart and wrap four heads to a line.
class FMChatSettingsGridDelegate : public FMItemDelegate {
public:
    using FMItemDelegate::FMItemDelegate;
    // An item of 50 by 60 takes a cell of 65 by 75. Where the model gives no size, the base class
    // answers and no gap is added.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QVariant given = index.data(Qt::SizeHintRole);
        if (!given.isValid()) return FMItemDelegate::sizeHint(option, index);
        return given.toSize() + QSize(FMChatSettingsRows::kGap, FMChatSettingsRows::kGap);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        item.rect = itemRect(option.rect);
        FMItemDelegate::paint(painter, item, index);
    }
    // The kinds answer for the item as painted (a member's cut name shows whole on hover).
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        QStyleOptionViewItem item = option;
        item.rect = itemRect(option.rect);
        return FMItemDelegate::helpEvent(event, view, item, index);
    }

private:
    // Undoes what sizeHint added: a cell 65 wide at x 0 gives an item 50 wide at x 7, with 7 of
    // the gap before it and 8 after. The controller's itemRect does the same sum, and the two must
    // stay alike or clicks and editors would miss the painted items.
    static QRect itemRect(const QRect& cell) {
        return cell.adjusted(kLead, 0, kLead - FMChatSettingsRows::kGap, -FMChatSettingsRows::kGap);
    }
};

// The grid: a painted list whose viewport keeps the panel's right inset.
class FMChatSettingView : public FMListView {
public:
    using FMListView::FMListView;
    using QAbstractScrollArea::setViewportMargins;
    using QAbstractScrollArea::viewportMargins;
};

// Rows start 40 in from the left; with the gap each item holds, 25 more
// on the right make the same inset there.
constexpr int kLeftInset = 40;
// (one point less: a line of items may not end exactly on the edge)
constexpr int kRightInset = 24;

QString L(const char* key) { return FMKit::localized(QString::fromUtf8(key)); }

} // namespace

FMChatSettingTextView::FMChatSettingTextView(QWidget* parent) : QTextEdit(parent) {
    // The edit is read back as plain text, so pasted formatting would show here and then be lost.
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next widget, and losing the focus ends the edit, where otherwise it
    // would type a tab.
    setTabChangesFocus(true);
    // Opaque: the row's painted value lies beneath.
    setAutoFillBackground(true);
    document()->setDocumentMargin(2);
}

// The width is set first because the document's height depends on where its lines wrap. The inner
// max keeps the clamp's bounds in order when there is less room than the minimum: 22 and 10 give
// 22.
int FMChatSettingTextView::fittingHeight(int minimum, int maximum) const {
    QTextDocument* doc = document();
    doc->setTextWidth(viewport()->width());
    const int needed = int(std::ceil(doc->size().height())) + 2 * frameWidth();
    return std::clamp(needed, minimum, std::max(minimum, maximum));
}

void FMChatSettingTextView::keyPressEvent(QKeyEvent* e) {
    // Return ends the edit, as leaving the field does; Shift-Return breaks the line.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
        // The base class does not see this key, so no line break gets into the text that is
        // committed.
        Q_EMIT editingFinished();
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void FMChatSettingTextView::focusOutEvent(QFocusEvent* e) {
    QTextEdit::focusOutEvent(e);
    // Its own context menu does not end the edit.
    if (e->reason() != Qt::PopupFocusReason) Q_EMIT editingFinished();
}

FMChatSettingViewController::FMChatSettingViewController(QWidget* host, FMAccountSession* session)
    : FMView(host), m_host(host), m_session(session) {
    setObjectName(QString::fromLatin1(kPanelName));
    FMChatSettingReactor::Services services;
    if (session) {
        services.keys = session->keys();
        // The guard is copied into the callback and tested at each call, so a question asked after
        // the session is gone answers false instead of reaching into it.
        const FMSessionGuard owner(session);
        services.hasHideChatPassword = [owner] { return owner && !owner->hiddenChatPassword().isEmpty(); };
        services.groups = session->groups();
    }
    m_reactor = new FMChatSettingReactor(services, this);
    FMChatSettingsRows::registerKinds();
    installPickers();
}

void FMChatSettingViewController::installPickers() {
    // The application's pickers (FMFriendPicking); a host may put its own.
    pickMembers = [this](const QList<std::shared_ptr<FMUserModel>>& candidates, const QStringList& preselected,
                         std::function<void(const QStringList&)> done) {
        FMFriendPickRequest request;
        request.candidates = candidates;
        request.preselectedIds = preselected;
        request.inGroup = true;
        if (m_session) request.ignoredIds << m_session->userId();
        FMFriendPicking::pick(this, m_session, request, std::move(done));
    };
    pickFriends = [this](const QString& requiredId,
                         std::function<void(const QList<QPair<QString, QString>>&)> done) {
        FMFriendPickRequest request;
        request.requiredIds = {requiredId};
        request.overMainWindow = true;
        // The picker answers with ids alone, so each nickname is read from the stored record. An
        // id without a record is still passed on, with an empty name.
        FMFriendPicking::pick(this, m_session, request, [done](const QStringList& ids) {
            QList<QPair<QString, QString>> friends;
            for (const QString& id : ids) {
                const auto stored = FDBModel::FDB_read<FMUserModel>(id);
                friends << qMakePair(id, stored ? stored->userNickname() : QString());
            }
            if (done) done(friends);
        });
    };
    pickInvitees = [this](const QStringList& memberIds, bool secret, std::function<void(const QStringList&)> done) {
        FMFriendPickRequest request;
        // The present members go in as ignored ids, the opposite of pickMembers, which is handed
        // the very people to choose from.
        request.ignoredIds = memberIds;
        request.secret = secret;
        request.overMainWindow = true;
        FMFriendPicking::pick(this, m_session, request, std::move(done));
    };
}

FMChatSettingViewController::~FMChatSettingViewController() {
    // The application object may already be gone when the last widgets are destroyed.
    if (qApp) qApp->removeEventFilter(this);
    // The base's destruction takes the focus from an open editor after this
    // panel is gone: that end of the edit commits nothing.
    disconnect(m_editEnded);
    disconnect(m_descriptionEditEnded);
    // Both choosers are made without a parent and do not delete themselves on closing, so they are
    // deleted here. Their didSelectRow captures this panel, so they must not outlive it. Deleting
    // one that was never opened does nothing.
    delete m_expiry;
    delete m_encrypt;
}

FMChatSettingViewController* FMChatSettingViewController::panelOf(QWidget* host) {
    // Direct children only: a panel belonging to a host nested inside this one is not taken for
    // its own.
    return host ? host->findChild<FMChatSettingViewController*>(QString::fromLatin1(kPanelName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

// Gives null when there is no host or user, or when the conversation is one that has no settings
// to show. A panel found on the host keeps the session it was made with; the one passed here then
// serves only for the refusal check. The record must be set before showPanel, which reads it.
FMChatSettingViewController* FMChatSettingViewController::show(QWidget* host, std::shared_ptr<FMUserModel> user,
                                               FMAccountSession* session, int top) {
    if (!host || !user) return nullptr;
    const QString me = session ? session->userId() : QString();
    if (FMChatSettings::isRefusedConversation(user->userId, me)) return nullptr;
    FMChatSettingViewController* panel = panelOf(host);
    if (!panel) panel = FMView::make<FMChatSettingViewController>(host, session);
    panel->m_top = std::max(0, top);
    panel->setUser(std::move(user));
    panel->showPanel();
    return panel;
}

void FMChatSettingViewController::initSubViews() {
    FMView::initSubViews();
    // The panel stays still while m_content slides inside it, so the white belongs to m_content. A
    // background painted here would cover the host before the content arrived.
    setAttribute(Qt::WA_StyledBackground, false);
    m_content = FMView::make<FMView>(this);
    m_content->setAutoFillBackground(true);
    QPalette palette = m_content->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_content->setPalette(palette);

    auto* grid = new FMChatSettingView(m_content);
    grid->setViewportMargins(0, 0, kRightInset, 0);
    m_grid = grid;
    m_grid->setObjectName(QStringLiteral("chatSettingsGrid"));
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setSpacing(0);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroller, when there is one, sits in the right inset: the items
    // keep their width either way.
    connect(m_grid->verticalScrollBar(), &QScrollBar::rangeChanged, grid, [grid](int, int max) {
        // A scroller 16 wide leaves a margin of 8, which together make the same 24 as the margin
        // alone. One wider than 24 leaves no margin.
        const int extent = max > 0 ? grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid) : 0;
        const int right = std::max(0, kRightInset - extent);
        // New margins resize the viewport and may change the range again, so stopping at an
        // unchanged value keeps this from calling itself over and over.
        if (grid->viewportMargins().right() == right) return;
        grid->setViewportMargins(0, 0, right, 0);
        // The lines were laid out for the narrower viewport of the moment.
        FMDispatch::mainAsync(grid, [grid] { grid->doItemsLayout(); });
    });
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setMouseTracking(true);
    m_grid->viewport()->setAttribute(Qt::WA_Hover);
    m_gridViewport = m_grid->viewport();
    m_model = new FMRowListModel<FMChatSettingCellModel>(
        QString(), [](const FMChatSettingCellModel& c) { return c.key(); },
        [](const FMChatSettingCellModel& c) { return c.cellType == CellHead ? c.secondValue : c.firstValue; }, this);
    m_model->setKindOf([](const FMChatSettingCellModel& c) { return FMChatSettingsRows::kindOf(c); });
    m_model->setSizeOf([this](const FMChatSettingCellModel& c) { return FMChatSettingsRows::sizeOf(c, rowWidth()); });
    m_grid->setItemDelegate(new FMChatSettingsGridDelegate(m_grid));
    m_grid->setModel(m_model);

    // The editors are children of the viewport, so the rectangles from visualRect place them
    // directly. One field serves all the single-line rows, and m_editing remembers which row it
    // stands for.
    m_editor = new FMTextField(m_grid->viewport());
    m_editor->setObjectName(QStringLiteral("chatSettingsEditor"));
    m_editor->setFont(FMTheme::font(FMTheme::Font::Body));
    m_editor->setFrame(false);
    // Opaque: the row's painted value lies beneath.
    m_editor->setBackgroundColor(Qt::white);
    // A name or remark typed past its limit stops there, with a word.
    m_editor->tellsWhenCut = true;
    m_editor->hide();
    m_descriptionEditor = new FMChatSettingTextView(m_grid->viewport());
    m_descriptionEditor->setObjectName(QStringLiteral("chatSettingsDescriptionEditor"));
    m_descriptionEditor->setFont(FMTheme::font(FMTheme::Font::Body));
    m_descriptionEditor->hide();

    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(int(kSlideSeconds * 1000));
    hide();
}

void FMChatSettingViewController::bindActions() {
    FMView::bindActions();
    if (m_host) m_host->installEventFilter(this);
    qApp->installEventFilter(this);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toInt()); });
    // Hiding an editor that has the focus ends its edit once more. commitEdit hides it before
    // doing anything else, so this check lets one edit commit once. isHidden tells of the editor's
    // own state, whatever its parents are doing.
    m_editEnded = connect(m_editor, &QLineEdit::editingFinished, this, [this] {
        if (!m_editor->isHidden()) commitEdit(m_editor->text());
    });
    m_descriptionEditEnded = connect(m_descriptionEditor, &FMChatSettingTextView::editingFinished, this, [this] {
        if (!m_descriptionEditor->isHidden()) commitEdit(m_descriptionEditor->toPlainText());
    });
    // The editor grows and shrinks with the text as it is typed.
    connect(m_descriptionEditor, &QTextEdit::textChanged, this, [this] { fitDescriptionEditor(); });

    connect(m_reactor, &FMChatSettingReactor::reloaded, this, [this] {
        reloadGrid();
        // Sent at every reload, whether or not a value really changed.
        if (const auto u = m_reactor->user()) Q_EMIT didChangeUserInfo(u->userId);
    });
    // A load's answer slides the panel in only while it is meant to be open:
    // one closed before the answer stays closed.
    connect(m_reactor, &FMChatSettingReactor::loadDelivered, this, [this] {
        if (m_open) showView();
    });
    connect(m_reactor, &FMChatSettingReactor::hideRequested, this, [this] { hidePanel(); });
    connect(m_reactor, &FMChatSettingReactor::conversationClosed, this, [this](const QString& id) {
        hidePanel();
        Q_EMIT conversationClosed(id);
    });

    // The row shown (its stored record) and, for a group, its member list.
    m_userChanges = FMChangeHub::shared().contacts().subscribe([this](const FMContactUpdate& u) {
        if (u.userId.isEmpty()) return;
        // A member update may name the group by its room id or by its user id, so both are
        // compared.
        if (u.has(FMContactUpdate::Members)) {
            const auto shown = m_reactor->user();
            if (shown && !shown->roomId.isEmpty() && (u.userId == shown->roomId || u.userId == shown->userId))
                m_reactor->updateDataSource();
        }
        // An update about members alone has been dealt with above and needs no new record. One
        // that carries other flags as well goes on and rereads it, but only for the conversation
        // shown in an open panel.
        if (u.flags == FMContactUpdate::Members || !m_user || u.userId != m_user->userId || !m_open) return;
        const auto stored = FMUserModel::FDB_read<FMUserModel>(m_user->userId);
        if (!stored) return;
        // The panel and the reactor are given the same new record, so that the refusal checks here
        // and the rows there speak of the same state.
        m_user = stored;
        m_reactor->setUser(stored);
        m_reactor->updateDataSource();
    });
}

// Example: in a viewport 322 wide a full row is 322 - 7 - 15 - 1 = 299. It runs from 7 to 306,
// which leaves 16 on the right; with the margin of 24 that makes 40, the same inset as on the
// left. Before the grid exists, the width is worked out from the same constants.
int FMChatSettingViewController::rowWidth() const {
    const int viewport = m_grid ? m_grid->viewport()->width() : kWidth - kLeftInset + kLead - kRightInset;
    return std::max(0, viewport - kLead - FMChatSettingsRows::kGap - 1);
}

void FMChatSettingViewController::place() {
    if (!m_host) return;
    // Held to the host's right edge, from m_top down to its bottom. A host shorter than m_top
    // gives a height of 0, not a negative one.
    setGeometry(m_host->width() - kWidth, m_top, kWidth, std::max(0, m_host->height() - m_top));
    raise();
}

void FMChatSettingViewController::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    // m_offset keeps the content where the slide has brought it, so a resize in the middle does
    // not make it jump. The checks are for resizes that come before initSubViews has made the
    // children.
    if (m_content) m_content->setGeometry(m_offset, 0, width(), height());
    if (m_grid)
        m_grid->setGeometry(kLeftInset - kLead, FMChatSettingsRows::kGap, std::max(0, width() - kLeftInset + kLead),
                            std::max(0, height() - FMChatSettingsRows::kGap));
}

// 0 is fully in and width() is fully out. The value is stored because resizeEvent and the slide
// out both start from it.
void FMChatSettingViewController::setOffset(int x) {
    m_offset = x;
    if (m_content) m_content->move(x, 0);
}

// The model also holds the lines that reloadGrid puts between sections; they are left out here.
QList<FMChatSettingCellModel> FMChatSettingViewController::shownRows() const {
    QList<FMChatSettingCellModel> rows;
    for (const auto& r : m_model->rows())
        if (r.cellType != FMChatSettingsRows::kFooterCellType) rows << r;
    return rows;
}

void FMChatSettingViewController::reloadGrid() {
    // A rebuild while the user types (another member's change arriving)
    // keeps the editor; the other rebuilds close it.
    const bool editing = !m_editor->isHidden() || !m_descriptionEditor->isHidden();
    QList<FMChatSettingCellModel> rows;
    const auto& sections = m_reactor->dataSource();
    for (qsizetype s = 0; s < sections.size(); ++s) {
        rows << sections.at(s);
        // Lines go between sections and not after the last: three sections get two.
        if (s + 1 < sections.size()) {
            FMChatSettingCellModel line;
            line.cellType = FMChatSettingsRows::kFooterCellType;
            line.section = int(s);
            line.eventType = -1;
            rows << line;
        }
    }
    m_model->setRows(rows);
    // This has to come after setRows, since both the edited row's place and its stored value are
    // taken from the new rows.
    if (editing) followEditedRow();
    // Every fill locks the switches for half a second.
    m_filledAt = FMKit::clock().monotonic();
}

// The row is found by its event type, because its index may have moved in the rebuild. If no text
// row has that type any more, the editors close and the typed text is dropped without a commit.
void FMChatSettingViewController::followEditedRow() {
    const auto& rows = m_model->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].cellType != CellText || rows[i].eventType != m_editing.eventType) continue;
        // The stored value now: typing it unchanged commits nothing.
        m_editing = rows[i];
        QWidget* editor = m_descriptionEditor->isHidden() ? static_cast<QWidget*>(m_editor) : m_descriptionEditor;
        editor->setGeometry(editorRect(i));
        if (editor == m_descriptionEditor) fitDescriptionEditor();
        return;
    }
    hideEditors();
}

QRect FMChatSettingViewController::editorRect(int row) const {
    const QRect r = itemRect(row);
    // The title stays in sight above the editor, which covers the value alone. It is at least 20
    // high, even where the title leaves less.
    return QRect(r.left(), r.top() + FMChatSettingsRows::kTitleHeight, r.width() - 15,
                 std::max(20, r.height() - FMChatSettingsRows::kTitleHeight));
}

// visualRect gives the whole cell, gap included, in the viewport's coordinates. This cuts it down
// to the item as the delegate paints it.
QRect FMChatSettingViewController::itemRect(int row) const {
    return m_grid->visualRect(m_model->index(row))
        .adjusted(kLead, 0, kLead - FMChatSettingsRows::kGap, -FMChatSettingsRows::kGap);
}

// Goes by the timer, whose handler sets the final offset, and not by the animation, which only
// draws the way there.
bool FMChatSettingViewController::isSliding() const { return m_slideEnd.isPending(); }

// On success this records the time, so it has to be the last check before the change itself:
// called earlier, a change that was then given up would still block the next one. After a false,
// the caller must leave everything as it was. The first change always passes, as no time is
// recorded yet.
bool FMChatSettingViewController::startSlide() {
    const double now = FMKit::clock().monotonic();
    // A hair below the slide's length is the same moment (sums of decimal steps).
    if (m_lastChangeTime > 0 && now - m_lastChangeTime < kSlideSeconds - 1e-6) return false;
    m_lastChangeTime = now;
    return true;
}

void FMChatSettingViewController::showPanel() {
    if (!m_user || isVisible()) return;
    const QString me = m_session ? m_session->userId() : QString();
    if (FMChatSettings::isRefusedConversation(m_user->userId, me)) return;
    // The record at hand is shown at once and the load comes last. By then m_open is set, so an
    // answer finds the panel open; showView, called again for that answer, returns because the
    // panel is already visible.
    m_reactor->setUser(m_user);
    reloadGrid();
    showView();
    m_reactor->loadData();
}

void FMChatSettingViewController::showView() {
    if (!m_user || isVisible()) return;
    // Checked again here because a load's answer calls this directly, without passing through
    // showPanel.
    const QString me = m_session ? m_session->userId() : QString();
    if (FMChatSettings::isRefusedConversation(m_user->userId, me)) return;
    if (!startSlide()) return;
    m_open = true;
    place();
    // Moved out before the widget is shown; otherwise the content would flash at its old place for
    // a moment.
    setOffset(width());
    QWidget::show();
    m_slide->stop();
    m_slide->setStartValue(width());
    m_slide->setEndValue(0);
    m_slide->start();
    // The timer settles the end: whatever step the animation has reached, the content then stands
    // exactly at 0.
    m_slideEnd.start(kSlideSeconds, [this] {
        m_slide->stop();
        setOffset(0);
    });
}

void FMChatSettingViewController::hidePanel() {
    // isHidden and not isVisible: a panel whose host is itself hidden can still be closed.
    // startSlide comes second, so that a panel already closed does not use up the slide's time.
    if (isHidden() || !startSlide()) return;
    // Cleared at the start and not at the end: an answer that arrives while the panel slides out
    // must not bring it back, and further clicks outside it have nothing left to close.
    m_open = false;
    hideEditors();
    m_slide->stop();
    m_slide->setStartValue(m_offset);
    m_slide->setEndValue(width());
    m_slide->start();
    // The widget stays visible until the slide is over; hiding it any sooner would cut the
    // movement short.
    m_slideEnd.start(kSlideSeconds, [this] {
        m_slide->stop();
        setOffset(width());
        QWidget::hide();
    });
}

// Each path returns false, so no event is held back: a click that closes the panel still does its
// work where it landed.
bool FMChatSettingViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) {
        // A hidden panel is left alone, as showView places it anew at each opening.
        if (isVisible()) place();
        return false;
    }
    // One filter on the application sees every mouse-up once: the grid's own
    // and those elsewhere.
    // A comparison, not a call: the filter sees the whole application's
    // events, those of widgets being destroyed among them.
    if (event->type() == QEvent::MouseButtonRelease && watched && watched == m_gridViewport) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) gridReleased(me->position().toPoint());
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && isVisible() && m_open) {
        auto* me = static_cast<QMouseEvent*>(event);
        // Mouse events also pass here on their way through window objects that are not widgets;
        // the cast gives null for those and they are skipped.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Only clicks in the host's own window count; a pop-over opened from
        // the panel is a window of its own and leaves the panel open.
        if (me->button() == Qt::LeftButton && widget && m_host && widget->window() == m_host->window()) {
            // Compared in global coordinates, since the release may come from any widget of the
            // window and its own position is relative to that one.
            const QRect mine(m_content->mapToGlobal(QPoint(0, 0)), m_content->size());
            if (!mine.contains(me->globalPosition().toPoint())) hidePanel();
        }
    }
    return false;
}

// Decides by the kind of item which part of it answers. Switches and buttons need the click on the
// control itself, while text, heads and arrows take it anywhere in the cell. A text row opens its
// editor and reaches cellClickEvent later, when the edit is committed.
void FMChatSettingViewController::gridReleased(const QPoint& pos) {
    const QModelIndex index = m_grid->indexAt(pos);
    if (!index.isValid()) return;
    const auto cell = index.data(FMRowModel::RowValueRole).value<FMChatSettingCellModel>();
    const QRect item = itemRect(index.row());
    switch (cell.cellType) {
    case CellSwitch:
        if (!FMChatSettingsRows::switchRect(item).contains(pos)) return;
        // A refill may have changed the switch under the mouse, so a click that follows too
        // closely is dropped and not taken for a second toggle.
        if (FMKit::clock().monotonic() - m_filledAt < kSwitchLockSeconds - 1e-6) return;
        break;
    case CellButton:
        if (!FMChatSettingsRows::buttonRect(item).contains(pos)) return;
        break;
    case CellText: openEditor(index); return;
    case CellHead:
    case CellArrow: break;
    default: return;
    }
    cellClickEvent(cell, item);
}

void FMChatSettingViewController::openEditor(const QModelIndex& index) {
    const auto cell = index.data(FMRowModel::RowValueRole).value<FMChatSettingCellModel>();
    // Closed before m_editing changes, so that at most one editor is open and m_editing is the row
    // it belongs to.
    hideEditors();
    m_editing = cell;
    const QRect value = editorRect(index.row());
    if (cell.eventType == EventGroupDesc) {
        // A description may run over many lines: it is edited wrapped.
        m_descriptionEditor->setPlaceholderText(cell.secondValue);
        m_descriptionEditor->setPlainText(cell.thirdValue);
        m_descriptionEditor->setGeometry(value);
        m_descriptionEditor->show();
        // Has to follow show: fitDescriptionEditor does nothing for a hidden editor, so the call
        // that setPlainText sets off through textChanged had no effect.
        fitDescriptionEditor();
        m_descriptionEditor->moveCursor(QTextCursor::End);
        m_descriptionEditor->setFocus();
        return;
    }
    // The same three kinds that commitEdit refuses to leave empty.
    const bool limited =
        cell.eventType == EventFriendRemark || cell.eventType == EventGroupName || cell.eventType == EventNickInGroup;
    m_editor->setMaxLenght(limited ? 16 : 0);
    // In a text cell secondValue is the hint for an empty field and thirdValue the stored text,
    // which commitEdit later compares with what was typed.
    m_editor->setPlaceholderText(cell.secondValue);
    m_editor->setStringValue(cell.thirdValue);
    m_editor->setGeometry(value);
    m_editor->show();
    m_editor->setFocus();
}

void FMChatSettingViewController::fitDescriptionEditor() {
    if (m_descriptionEditor->isHidden()) return;
    const QRect at = m_descriptionEditor->geometry();
    // Of the 6 added to the font's height, 4 are the document's margin of 2 above and below.
    const int oneLine = QFontMetrics(m_descriptionEditor->font()).height() + 6;
    // Down to the viewport's bottom at most; past that it scrolls.
    const int room = m_grid->viewport()->height() - at.top();
    m_descriptionEditor->resize(at.width(), m_descriptionEditor->fittingHeight(oneLine, room));
}

// Commits nothing: the edit's end that follows from the lost focus finds the editor already hidden
// and is ignored.
void FMChatSettingViewController::hideEditors() {
    m_editor->hide();
    m_descriptionEditor->hide();
}

void FMChatSettingViewController::commitEdit(const QString& text) {
    if (m_editor->isHidden() && m_descriptionEditor->isHidden()) return;
    // The editors close before the change is handed on. A reload it causes would otherwise take
    // the edit to be still going and keep the editor open.
    hideEditors();
    const QString value = text.trimmed();
    const FMChatSettingCellModel cell = m_editing;
    const bool mayBeEmpty = !(cell.eventType == EventFriendRemark || cell.eventType == EventGroupName ||
                              cell.eventType == EventNickInGroup);
    // Spaces at the ends do not count: a stored \"Team\" typed as \" Team \" commits nothing. A
    // remark, group name or nickname left empty is dropped and the old one stays, whereas a
    // description can be cleared.
    if ((!mayBeEmpty && value.isEmpty()) || value == cell.thirdValue) return;
    FMChatSettingCellModel changed = cell;
    changed.thirdValue = value;
    // The new text travels in thirdValue, as if the row had been clicked with it. The rectangle is
    // empty because cellClickEvent uses it just to place the choosers.
    cellClickEvent(changed, QRect());
}

void FMChatSettingViewController::confirm(const char* text, std::function<void()> action) {
    FMAlert::defaultAlert()->informativeText(L(text))->addButton(L("取消"))->completionHandler(
        [action = std::move(action)](qint64 code) {
            // Any answer but the first button, closing included, leaves the action undone.
            if (code == FMAlert::kFirstButton) action();
        });
}

void FMChatSettingViewController::showChooser(FMEncryptTypeListPanel* chooser, const QRect& anchor, double gap) {
    chooser->preferredSpace = gap;
    const QRectF viewport = chooser->screenRectOfView(m_grid->viewport());
    // Turns a y counted downwards into one counted upwards from the viewport's lower edge. In a
    // viewport 400 high, an item from 100 to 149 gives 400 - 149 - 1 = 250; the 1 is there because
    // QRect::bottom() is the last pixel inside.
    const QRectF row(viewport.left() + anchor.left(), viewport.top() + viewport.height() - anchor.bottom() - 1,
                     anchor.width(), anchor.height());
    chooser->showPanelToRect(row, 6);
}

void FMChatSettingViewController::showEncryptTypeChooser(const QRect& anchor) {
    if (!m_encrypt) {
        m_encrypt = FMWindow::make<FMEncryptTypeListPanel>();
        // The chooser is kept for the next opening and deleted by the panel, so closing it must
        // not destroy it.
        m_encrypt->setAttribute(Qt::WA_DeleteOnClose, false);
        m_encrypt->didSelectRow = [this](qint64 row) {
            // Asked when the row is chosen, because one chooser serves whatever conversation the
            // panel shows by then.
            if (!m_reactor->isGroup()) m_reactor->setFriendEncryptType(int(row));
        };
    }
    m_encrypt->setDataSource(m_reactor->encryptTypeDataSource());
    m_encrypt->setCurrentSelectRow(m_reactor->user() ? qint64(m_reactor->user()->encryptType) : -1);
    showChooser(m_encrypt, anchor, 0);
}

// With a password already set, the switch is toggled at once. Without one, an alert explains the
// mode, then a window asks for a password, and the reactor sets it and hides the conversation in a
// single call.
void FMChatSettingViewController::privateMode(int eventType) {
    if (m_reactor->hasHideChatPassword()) {
        m_reactor->toggleSwitch(eventType);
        return;
    }
    // The alert and the password window can both outlast the panel, so their callbacks hold a
    // guarded pointer and test it before use.
    QPointer<FMChatSettingViewController> self(this);
    FMAlert::defaultAlert()
        ->messageText(L("私密模式"))
        ->informativeText(L("这个对话将会被隐藏，只有你本人通过密码才能找到并打开私密模式"))
        ->addButton(L("取消"))
        ->completionHandler([self, eventType](qint64 code) {
            if (!self) return;
            if (code != FMAlert::kFirstButton) {
                self->m_reactor->updateDataSource(); // the switch goes back
                return;
            }
            auto* window = FMWindow::make<FMSetPayPasswordWindow>();
            window->didInputFinishAction = [self, eventType](const QString& password) {
                if (self) self->m_reactor->setHideChatPasswordAndHide(eventType, password);
            };
            window->showWindow();
        });
}

// Clicks and committed edits both end here, and the event type alone picks the action. Choices
// that need more from the user go on through a picker, chooser or alert, whose callback then calls
// the reactor.
void FMChatSettingViewController::cellClickEvent(const FMChatSettingCellModel& cell, const QRect& anchor) {
    const auto record = m_reactor->user();
    if (!record) return;
    // Without a session the current account's id is used; it is needed to leave the user out of
    // the member lists below.
    const QString me = m_session ? m_session->userId() : FMAccount::get().userId();
    switch (cell.eventType) {
    case EventCreateGroup:
        // The pickers are replaceable functions and may be empty; calling an empty std::function
        // would throw, so they are tested before use.
        if (pickFriends)
            pickFriends(record->userId, [this](const QList<QPair<QString, QString>>& friends) {
                m_reactor->createGroupWith(friends);
            });
        break;
    case EventInvite:
        if (pickInvitees) {
            // Current members are not offered.
            QStringList memberIds;
            for (const auto& m : FDBServer::readGroupMemberList(record->roomId)) memberIds << m->userId;
            pickInvitees(memberIds, record->isSecretGroup, [this](const QStringList& ids) {
                // Closing the picker with nobody chosen sends no invitation.
                if (!ids.isEmpty()) m_reactor->invite(ids);
            });
        }
        break;
    case EventRemoveMembers: {
        if (!pickMembers) break;
        const auto members = FDBServer::readGroupMemberList(record->roomId);
        // Who may be removed depends on the user's own role in the group. The loop below filters
        // the full list by these ids, so the candidates keep the members' order.
        const QStringList removable = FMChatSettings::removableMemberIds(members, me, record->role);
        QList<std::shared_ptr<FMUserModel>> candidates;
        for (const auto& m : members)
            if (removable.contains(m->userId)) candidates << m;
        pickMembers(candidates, {}, [this](const QStringList& ids) { m_reactor->removeMembers(ids); });
        break;
    }
    case EventMemberCard:
        if (!cell.userId.isEmpty()) Q_EMIT actionRequested(EventMemberCard, cell.userId);
        break;
    case EventFriendRemark: m_reactor->setFriendRemarkName(cell.thirdValue); break;
    case EventGroupName:
    case EventGroupDesc: m_reactor->setGroupInfo(cell.eventType, cell.thirdValue); break;
    case EventNickInGroup: {
        // An empty answer means the nickname was accepted; otherwise it is the text to show the
        // user.
        const QString refusal = m_reactor->setNickInGroup(cell.thirdValue);
        if (!refusal.isEmpty()) {
            FMHUD::showText(refusal);
            reloadGrid(); // the typed text goes
        }
        break;
    }
    case EventEncryptType:
    case EventEncryptTypeGroup: showEncryptTypeChooser(anchor); break;
    case EventNotices:
    case EventQRCode: Q_EMIT actionRequested(cell.eventType, record->userId); break;
    case EventSharedFiles:
        // A new window for every opening.
        if (!record->roomId.isEmpty()) FMSharedFileWindow::open(m_session, record->userId, record->roomId);
        Q_EMIT actionRequested(cell.eventType, record->userId);
        break;
    case EventExpiry: {
        // Made at the first opening and kept, while the labels and the chosen row are set again
        // each time, because the record may have changed in between.
        if (!m_expiry) {
            m_expiry = FMWindow::make<FMEncryptTypeListPanel>();
            m_expiry->setAttribute(Qt::WA_DeleteOnClose, false);
            m_expiry->didSelectRow = [this](qint64 row) { m_reactor->setExpiry(int(row)); };
        }
        m_expiry->setDataSource(FMChatSettings::expiryLabels());
        m_expiry->setCurrentSelectRow(FMChatSettings::expiryRowOf(record->chatRecordTimeOut));
        showChooser(m_expiry, anchor, 40);
        break;
    }
    case EventFriendPin:
    case EventGroupPin:
    case EventFriendMute:
    case EventGroupMute:
    case EventBurn: m_reactor->toggleSwitch(cell.eventType); break;
    case EventFollowMembers:
        if (!pickMembers) break;
        m_reactor->loadFollowCandidates([this, me](QList<std::shared_ptr<FMUserModel>> candidates) {
            QStringList followed;
            QList<std::shared_ptr<FMUserModel>> offered;
            for (const auto& c : candidates) {
                if (c->isFollowMemberForNoPush) followed << c->userId;
                // The user is not offered as a choice but stays in candidates, which
                // applyFollowChoice receives whole together with the chosen ids. Those already
                // followed are passed as the preselection.
                if (c->userId != me) offered << c;
            }
            pickMembers(offered, followed, [this, candidates](const QStringList& chosen) {
                m_reactor->applyFollowChoice(candidates, chosen);
            });
        });
        break;
    case EventFriendHidden:
    case EventGroupHidden: privateMode(cell.eventType); break;
    case EventBlacklist: confirm("确定要加入黑名单吗？", [this] { m_reactor->blacklist(); }); break;
    case EventDeleteFriend: confirm("确定删除该好友？", [this] { m_reactor->deleteFriend(); }); break;
    case EventLeaveGroup: confirm("是否确定退出该群聊？", [this] { m_reactor->leaveGroup(); }); break;
    // The flag tells the two clearings apart: false here, true for the one whose question warns
    // that the other person's device is cleared too.
    case EventClearHistory: confirm("是否确定清空聊天记录？", [this] { m_reactor->clearHistory(false); }); break;
    case EventClearBothSides:
        confirm("确认清空与该人的聊天记录（对方设备上的聊天记录也会被清空）？",
                [this] { m_reactor->clearHistory(true); });
        break;
    case EventClearGroupHistory:
        confirm("是否确定清空聊天记录？", [this] { m_reactor->clearGroupHistory(); });
        break;
    default: break;
    }
}
