/*
 * Shows a small menu over a host widget and carries out the chosen row: a feedback page, the
 * settings window once a request has succeeded, or a logout that ends in a relaunch. The
 * controller fills its row model once, makes the overlay and the two windows when first asked for,
 * and holds them through guarded pointers, so one destroyed elsewhere is made again. A click
 * travels from the list to selectRow, which starts the action and then closes the menu. Logout can
 * reach the relaunch by the server's reply or by a timer, and a flag lets only the first through.
 */
#include "ui/more/FMMoreAlertViewController.h"

#include "api/FMAPICommand.h"
#include "foundation/FMLog.h"
#include "foundation/FMUserInterface.h"
#include "foundation/versionManage.h"
#include "http/JXSessionSecrets.h"
#include "im/JXXMPP.h"
#include "session/FMAccountSession.h"
#include "session/FMLoginManager.h"
#include "session/FMLoginModel.h"
#include "storage/JXUserObject.h"
#include "ui/kit/FMItemDelegate.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMRowKind.h"
#include "ui/kit/FMTheme.h"
#include "ui/settings/FMSettingWindow.h"
#include "ui/web/FMWebViewWindow.h"

#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QPainter>
#include <QResizeEvent>
#include <QSettings>
#include <QVBoxLayout>

namespace {

const char kCellKind[] = "FMMoreAlertCell";

// A row: the title, bold 15 in the main text colour, 15 in from the edges,
// on white with a line along its bottom from 15 points in.
class FMMoreAlertCell : public FMRowKind {
public:
    QSize naturalSize() const override { return {FMMoreMenu::kPanelWidth, FMMoreMenu::kRowHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        const auto row = i.data(FMRowModel::RowValueRole).value<FMMoreAlertCellModel>();
        FMRowPaint::background(p, o, Qt::white);
        FMRowPaint::elidedText(p, o.rect.adjusted(15, 0, -15, 0), row.title, FMTheme::fontOfSize(15, true),
                               QColor(40, 40, 40));
        FMRowPaint::separator(p, o.rect, 15, QColor(248, 248, 248));
    }
};

} // namespace

// --- Overlay -------------------------------------------------------------------------

FMMoreAlertView::FMMoreAlertView(QWidget* parent) : FMOverlay(parent) {}

// The panel is made here, so place has nothing to act on earlier; the call at the end gives the
// new panel its first position.
void FMMoreAlertView::initSubViews() {
    FMOverlay::initSubViews();
    contentView = FMView::make<FMView>(this);
    contentView->setBackgroundColor(Qt::white);
    contentView->setCornerRadius(3);
    auto* shadow = new QGraphicsDropShadowEffect(contentView);
    shadow->setOffset(3, 3);
    shadow->setBlurRadius(10);
    shadow->setColor(QColor(170, 170, 170));
    contentView->setGraphicsEffect(shadow);
    auto* fill = new QVBoxLayout(contentView);
    fill->setContentsMargins(0, 0, 0, 0);
    tableView = new FMListView;
    tableView->setFrameShape(QFrame::NoFrame);
    fill->addWidget(tableView);
    setPanel(contentView);
    place();
}

// The panel hangs from its bottom edge, so a greater height moves its top up.
void FMMoreAlertView::setPanelHeight(int height) {
    m_panelHeight = height;
    place();
}

void FMMoreAlertView::resizeEvent(QResizeEvent* e) {
    FMOverlay::resizeEvent(e);
    place();
}

// The top is counted back from the bottom edge: in an overlay 600 high, with 20 below the panel
// and the initial height of 300, it lies at 600 - 20 - 300 = 280. Before the panel exists a height
// is only remembered.
void FMMoreAlertView::place() {
    if (!contentView) return;
    contentView->setGeometry(FMMoreMenu::kPanelLeft, height() - FMMoreMenu::kPanelBottom - m_panelHeight,
                             FMMoreMenu::kPanelWidth, m_panelHeight);
}

// --- Controller ----------------------------------------------------------------------

FMMoreAlertViewController::FMMoreAlertViewController(FMAccountSession* session, QObject* parent)
    : QObject(parent), m_session(session) {
    // The registry of row kinds is shared, so a second controller finds the kind there and does
    // not add it again.
    if (!FMRowKinds::contains(QString::fromLatin1(kCellKind))) FMRowKinds::add<FMMoreAlertCell>(QString::fromLatin1(kCellKind));
    m_rows = new FMRowListModel<FMMoreAlertCellModel>(
        QString::fromLatin1(kCellKind), [](const FMMoreAlertCellModel& r) { return QString::number(r.cellType); },
        [](const FMMoreAlertCellModel& r) { return r.title; }, this);
    QList<FMMoreAlertCellModel> rows;
    for (FMMoreMenu::CellType type : FMMoreMenu::rows())
        rows << FMMoreAlertCellModel{type, FMKit::localized(FMMoreMenu::titleKey(type))};
    m_rows->setRows(rows);
}

// These objects have no parent when made, so they are deleted here. A pointer whose object went
// earlier, such as an overlay destroyed with its host, is null, and deleting null does nothing.
FMMoreAlertViewController::~FMMoreAlertViewController() {
    delete m_view.data();
    delete m_settings.data();
    delete m_feedback.data();
}

// Answers the live overlay or makes a new one, wiring the model and the click again each time. The
// back-click callback is stored in the view, which may outlive the controller, hence the guarded
// pointer; the list's connection ends with `this`.
FMMoreAlertView* FMMoreAlertViewController::mainView() {
    if (m_view) return m_view;
    m_view = FMView::make<FMMoreAlertView>();
    m_view->tableView->setModel(m_rows);
    QPointer<FMMoreAlertViewController> self(this);
    m_view->didClickBackView = [self] {
        if (self) self->dismiss();
    };
    connect(m_view->tableView, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { selectRow(index.row()); });
    return m_view;
}

// Session and profile are handed over at each call, not only when the window is made, so a kept
// window follows the current session. Without a session the profile is null.
FMSettingWindow* FMMoreAlertViewController::settingWindow() {
    if (!m_settings) m_settings = FMWindow::make<FMSettingWindow>();
    m_settings->setSession(m_session);
    m_settings->setProfile(m_session ? m_session->profile() : nullptr);
    return m_settings;
}

FMFeedbackWebWindow* FMMoreAlertViewController::feedbackWebWindow() {
    if (!m_feedback) m_feedback = FMWindow::make<FMFeedbackWebWindow>();
    m_feedback->setSession(m_session);
    return m_feedback;
}

// The height follows the number of rows, and the selection is cleared so that the menu opens with
// no row marked.
void FMMoreAlertViewController::showOver(QWidget* host) {
    FMMoreAlertView* view = mainView();
    view->setPanelHeight(FMMoreMenu::panelHeight(m_rows->rowCount()));
    view->tableView->clearSelection();
    view->showOver(host);
}

void FMMoreAlertViewController::dismiss() {
    if (m_view) m_view->removeFromSuperview();
}

// A row outside the model starts nothing and leaves the menu open; only the selection is cleared.
// For a valid row the menu closes right after the action starts, so the settings window, which
// waits for a reply, appears once the menu has gone.
void FMMoreAlertViewController::selectRow(int row) {
    if (row >= 0 && row < m_rows->rowCount()) {
        switch (m_rows->valueAt(row).cellType) {
        case FMMoreMenu::Feedback: {
            FMFeedbackWebWindow* window = feedbackWebWindow();
            window->setWindowTitle(FMKit::localized(QStringLiteral("意见反馈")));
            window->setUrl(FMMoreMenu::feedbackAddress(versionManage::sharedInstance()->h5Url()));
            window->showWindow();
            break;
        }
        case FMMoreMenu::Settings: requestSettings(); break;
        case FMMoreMenu::Logout: logout(); break;
        }
        dismiss();
    }
    // The same row can be chosen again next time.
    if (m_view) m_view->tableView->clearSelection();
}

void FMMoreAlertViewController::requestSettings() {
    const QString userId = m_session ? m_session->userId() : QString();
    // The reply of the settings request fills the record, then the window opens.
    QPointer<FMMoreAlertViewController> self(this);
    FMAPIFriendServer::sharedInstance()->getUserSettingInfoCommand().requestWithParams(
        QVariantMap{{QStringLiteral("userId"), userId}}, [self](const FMAPIResult& result) {
            // A failed request opens no window, and neither does a reply that arrives after the
            // controller is gone.
            if (!self || !result.isSuccess()) return;
            const auto me = self->m_session ? self->m_session->profile() : nullptr;
            // The profile is filled before the window is fetched and shown. A reply that is not a
            // map leaves the profile as it was, and the window still opens.
            if (me && result.data.typeId() == QMetaType::QVariantMap) me->setFromJSON(result.data.toMap());
            self->settingWindow()->showWindow();
        });
}

// The flag is never reset, so a second call does nothing: the end of this path is a relaunch. The
// server request is issued while the stored profile and secrets are still there, and they are
// removed after it.
void FMMoreAlertViewController::logout() {
    if (m_loggingOut) return;
    m_loggingOut = true;
    qCInfo(lcApp) << "logging out";
    if (m_session) {
        if (const std::shared_ptr<JXXMPP> im = m_session->im()) im->logout();
    }
    // The relaunch waits for the server's reply, so the request is not cut
    // off by the process ending; a silent server holds it up 2.5 s at most.
    auto manager = FMLoginManager::sharedManager();
    QPointer<FMMoreAlertViewController> self(this);
    // Subscribed before logout is called, so that a reply delivered at once is not missed.
    manager->logoutSubject().subscribe(this, [self](const QVariant&) {
        if (self) self->relaunchOnce();
    });
    manager->logout();
    FMLoginModel::sharedInstance()->removeInfo();
    // Every secret of the account goes: tokens, keys, the hidden-chat digest.
    QSettings settings;
    // Each key is removed from two places, the secrets store and the plain settings, so a value
    // held in either one goes.
    for (const QString& key : JXSessionSecrets::keys()) {
        JXSessionSecrets::remove(key);
        settings.remove(key);
    }
    // Writes the removals out now rather than leaving them to a later moment, as the relaunch may
    // end the process soon after.
    settings.sync();
    FMKit::clock().after(FMMoreMenu::kLogoutReplyWait, this, [self] {
        if (self) self->relaunchOnce();
    });
}

// Reached from both the reply and the timer. The flag is set before the relaunch, so whichever
// comes second returns at once.
void FMMoreAlertViewController::relaunchOnce() {
    if (m_relaunched) return;
    m_relaunched = true;
    FMUI::get().relaunch();
}
