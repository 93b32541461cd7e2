/*
 * Runs the address-book pages: friends, friend requests, blacklist, user search and groups. Each
 * page builds its model and list in viewInitSubViews, connects them in bindActions (the group list
 * does both at once) and refreshes on viewDidAppear. Event filters on the lists turn clicks and
 * Return into a row value, and from there a user id travels to a reactor, a server call or a new
 * page given to m_showInDetail. Later actions hold ids rather than row numbers, since a model may
 * be rebuilt in between. m_opened in the friend and group lists keeps the same row from opening
 * twice in succession.
 */
#include "ui/cards/FMFriendTagViews.h"
#include "ui/contacts/FMContactsPages.h"
#include "presentation/FMChatOpening.h"
#include "ui/detail/FMDetailScreens.h"

#include "api/FMFriendAPIs.h"
#include "api/FMGetUserInfoAPI.h"
#include "api/FMGroupInfoAPI.h"
#include "contacts/FMFriendManager.h"
#include "contacts/FMNewFriendManager.h"
#include "foundation/FMChanges.h"
#include "foundation/FMReports.h"
#include "foundation/FMUserInterface.h"
#include "presentation/FMContactsBlacklist.h"
#include "presentation/FMContactsList.h"
#include "presentation/FMFriendRequests.h"
#include "presentation/FMGroupList.h"
#include "presentation/FMUserSearch.h"
#include "session/FMAccountSession.h"
#include "storage/FDBModel.h"
#include "storage/FMBaseModel.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "ui/cards/FMFriendInfoViewController.h"
#include "ui/cards/FMGroupCards.h"
#include "ui/contacts/FMContactsRowKinds.h"
#include "ui/kit/FMAlert.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMCardParts.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMListView.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"
#include "ui/kit/JXInputVC.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QHBoxLayout>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString L(const QString& key) { return FMKit::localized(key); }

// Hears a left-button release over a row of a list: the row and where in it.
class RowReleaseFilter : public QObject {
public:
    using Handler = std::function<void(const QModelIndex&, const QPoint&, const QRect&)>;
    // The list is the filter's parent, so the filter lives as long as the list; callers create it
    // with new and drop the pointer.
    RowReleaseFilter(FMListView* list, Handler handler) : QObject(list), m_list(list), m_handler(std::move(handler)) {
        // Mouse events of an item view reach its viewport, and their positions are in viewport
        // coordinates, as indexAt and visualRect expect.
        list->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        const QPoint pos = e->position().toPoint();
        const QModelIndex index = m_list->indexAt(pos);
        // Space below the last row has no index and is ignored. The handler gets the row's
        // rectangle too, so a page can test which painted button was hit.
        if (index.isValid()) m_handler(index, pos, m_list->visualRect(index));
        return false;
    }

private:
    FMListView* m_list;
    Handler m_handler;
};

// Hears Return or Enter on a list's current row.
class RowReturnFilter : public QObject {
public:
    RowReturnFilter(FMListView* list, std::function<void(const QModelIndex&)> handler)
        : QObject(list), m_list(list), m_handler(std::move(handler)) {
        // Key events go to the widget with focus, the list itself, so this filter sits there and
        // not on the viewport.
        list->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !m_list->currentIndex().isValid()) return false;
        m_handler(m_list->currentIndex());
        return true;
    }

private:
    FMListView* m_list;
    std::function<void(const QModelIndex&)> m_handler;
};

// A press of another button than the left on a list's rows: the row's menu
// comes with the context-menu event, the selection stays as it is.
class SecondaryPressFilter : public QObject {
public:
    explicit SecondaryPressFilter(FMListView* list) : QObject(list) { list->viewport()->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        // Qt sends the second press of a quick pair as a double-click event, so both types have to
        // be caught to keep the selection still.
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
        return static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton;
    }
};

FMListView* makeList(QAbstractItemModel* model) {
    FMContactsRowKinds::registerAll();
    auto* list = new FMListView;
    list->setModel(model);
    return list;
}

// Copies the typed value out of the index; data that cannot be converted gives a default-built T,
// as QVariant::value does.
template <typename T>
T valueAt(const QModelIndex& index) { return index.data(FMRowModel::RowValueRole).value<T>(); }

} // namespace

namespace {

// A friend request's greeting (type 500) acknowledged by the server: the
// user is told it went out. Both the contacts list and the find-friends
// page watch for it; one alert per greeting.
void sayHiOnReceipt(const FMMessageUpdate& u) {
    // Shared by both watchers: when the contacts list and the search page hear the same receipt,
    // the second call finds the id already here and stays silent.
    static QString lastShown;
    if (!u.has(FMMessageUpdate::Sent)) return;
    const auto msg = u.record.value<std::shared_ptr<JXMessageObject>>();
    if (!msg || msg->typeValue() != 500 || msg->messageId == lastShown) return;
    lastShown = msg->messageId;
    FMUI::get().showAlert(L(QStringLiteral("JXAlert_SayHiOK")));
}

} // namespace

// --- contacts list -------------------------------------------------------------------

FMFriendListViewController::FMFriendListViewController(QObject* parent) : FMViewController(parent) {}
FMFriendListViewController::~FMFriendListViewController() {
    // The kept pages go with the list: one not on a stack now at once, one
    // still shown when its stack lets it go.
    for (const QPointer<FMViewController>& page : {m_requestsPage, m_tagsPage, m_blacklistPage}) {
        if (!page) continue;
        page->setProperty("fmKeptByOpener", false);
        if (!page->parent()) delete page.data();
    }
}

// slot is a reference to the caller's own member, so the page made here is remembered there. A
// QPointer empties itself when the page is destroyed, and the next opening then makes a fresh one.
FMViewController* FMFriendListViewController::keptPage(QPointer<FMViewController>& slot,
                                                         const std::function<FMViewController*()>& make) {
    if (!slot) {
        slot = make();
        slot->setProperty("fmKeptByOpener", true); // the stack leaves it to us
    }
    return slot;
}

void FMFriendListViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    m_model = new FMContactsListModel(this);
    m_list = makeList(m_model);
    m_list->setAccessibleName(L(QStringLiteral("通讯录")));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    baseView()->addSubview(m_list);
    navigationItem()->setTitle(L(QStringLiteral("通讯录")));
}

void FMFriendListViewController::bindActions() {
    FMViewController::bindActions();
    new RowReleaseFilter(m_list, [this](const QModelIndex& index, const QPoint&, const QRect&) {
        const auto row = valueAt<FMContactsRowValue>(index);
        if (row.kind == FMContactsRowValue::Letter) {
            m_list->clearSelection();
            return;
        }
        if (row.userId == m_opened) return; // the same row again opens nothing
        openRow(row.userId);
    });
    // The highlight stays on the row whose page the pane shows: a right click
    // leaves it, and a rebuilt list (a friend gone) puts it back. The opened
    // friend gone (their page went with them): a row listed again opens.
    new SecondaryPressFilter(m_list);
    // A model reset clears the view's selection and makes row numbers stale; m_opened is an id, so
    // its new row can be looked up.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        const int row = m_opened.isEmpty() ? -1 : m_model->rowOfKey(m_opened);
        if (row >= 0) m_list->selectRow(row);
        else m_opened.clear();
    });
    // Return on the current row opens it as a click does.
    new RowReturnFilter(m_list, [this](const QModelIndex& index) {
        const auto row = valueAt<FMContactsRowValue>(index);
        if (row.kind != FMContactsRowValue::Letter && row.userId != m_opened) openRow(row.userId);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_list->indexAt(pos);
        if (!index.isValid()) return;
        // The actions hold the friend's id, never the row: the list may be
        // rebuilt before one runs.
        const QString userId = valueAt<FMContactsRowValue>(index).userId;
        const QStringList titles = menuTitles(userId);
        if (titles.isEmpty()) return;
        QMenu menu(m_list);
        // Titles are taken by position: the first must be the delete text and the second the
        // blacklist text, so a change of order or length in FMContactsRows::menuItems has to be
        // matched here.
        menu.addAction(L(titles.at(0)), this, [this, userId] { confirmDelete(userId); });
        menu.addAction(L(titles.at(1)), this, [this, userId] { confirmBlacklist(userId); });
        // The request's position is relative to the viewport, since the list is a scroll area, and
        // must be mapped from there.
        menu.exec(m_list->viewport()->mapToGlobal(pos));
    });
    // A friend's acceptance arriving: the server's list is fetched again.
    // A friend's acceptance arriving: the server's list is fetched again;
    // receipts of a delete or an added friend: the rows are read again.
    m_arrivals = FMChangeHub::shared().messages().subscribe([this](const FMMessageUpdate& u) {
        const auto msg = u.record.value<std::shared_ptr<JXMessageObject>>();
        if (!msg) return;
        if (u.has(FMMessageUpdate::New) && msg->typeValue() == 501) requestDataSource();
        if (u.has(FMMessageUpdate::Sent) && (msg->typeValue() == 505 || msg->typeValue() == 508)) m_model->reload();
        sayHiOnReceipt(u);
    });
}

void FMFriendListViewController::viewWillAppear() {
    navigationItem()->setTitle(L(QStringLiteral("通讯录")));
    // Tried at each appearance until a session with a request source exists; once the subscription
    // is active, the test prevents a second one.
    if (!m_badge.isActive() && session())
        if (const auto requests = session()->friendRequests())
            m_badge = requests->subscribeMsgNumber([this](qint64 n) { m_model->setRequestsBadge(n); });
}

void FMFriendListViewController::viewDidAppear() { requestDataSource(); }

void FMFriendListViewController::viewDidDisappear() {}

// Shows the rows held locally at once, then asks the server, so the list need not wait for the
// answer.
void FMFriendListViewController::requestDataSource() {
    if (!m_model) return;
    m_model->reload();
    // The server's whole list; its merge announces the changes, which
    // bring the rows up to date.
    FMGetFriendListAPI::start();
}

QStringList FMFriendListViewController::menuTitles(const QString& userId) const {
    if (!m_model) return {};
    const int row = m_model->rowOfKey(userId);
    return row < 0 ? QStringList() : FMContactsRows::menuItems(m_model->valueAt(row));
}

// Hands a page to the detail pane and takes charge of it from the caller. With no pane callback a
// fresh page is deleted, as nobody else holds it, while a kept page stays with its slot.
void FMFriendListViewController::show(FMViewController* page) {
    if (!page) return;
    if (!m_showInDetail) {
        if (!page->property("fmKeptByOpener").toBool()) page->deleteLater();
        return;
    }
    // The session goes in first, because a page may build its view, and with it models that need
    // the user id, as soon as it is shown.
    page->setSession(session());
    m_showInDetail(page);
}

// Routes an id to its page. The LOCAL_ ids compared here stand for system rows with pages of their
// own and are handled first; what is left needs a stored record before its profile is asked for.
void FMFriendListViewController::openRow(const QString& userId) {
    // Set before anything is opened, since the answer in openFriendPage compares it with the id it
    // asked for to tell whether the user has moved on.
    m_opened = userId;
    if (userId == QLatin1String("LOCAL_10001")) {
        // Opening the requests counts as having read them, so the unread number is cleared here as
        // well as when that page appears.
        if (session() && session()->friendRequests()) session()->friendRequests()->cleanNewFriendUnReadNum();
        // The three system pages are made once and kept with their state.
        show(keptPage(m_requestsPage, [] { return new JXNewFriendViewController; }));
        return;
    }
    if (userId == QLatin1String("LOCAL_10003")) {
        show(keptPage(m_blacklistPage, [] { return new FMBlackListViewController; }));
        return;
    }
    if (userId == QLatin1String("LOCAL_10004")) {
        show(keptPage(m_tagsPage, [] { return new FMFriendTagViewController; }));
        return;
    }
    if (userId == QLatin1String("LOCAL_10005")) {
        show(FMDetailScreens::officialAccountsScreen(session()));
        return;
    }
    const auto record = m_model ? m_model->recordOf(userId) : nullptr;
    // Other kinds of records than users and the service accounts open nothing.
    if (!record || userId.startsWith(QLatin1String("LOCAL_"))) return;
    if (record->userType() != 0 && !FMContactsRows::systemAccounts().contains(userId)) return;
    openFriendPage(userId);
}

// Asks the server for the profile and opens the page from the answer, so nothing shows until the
// reply arrives. The stored record is read beforehand and travels in the completion as the
// fallback.
void FMFriendListViewController::openFriendPage(const QString& userId) {
    auto api = std::make_shared<FMGetUserInfoAPI>();
    api->userId = userId;
    // Without the server the page opens on the stored record, and says so.
    const auto stored = FDBModel::FDB_read<FMUserModel>(userId);
    // With a stored record the fallback below gives its own notice, so the request is told to
    // report an unreachable server just when there is none.
    api->reportsUnreachable = !stored;
    QPointer<FMFriendListViewController> self(this);
    // The request holds its completion; a shared pointer captured there would make it keep itself
    // alive for good, so the completion gets a weak one.
    const std::weak_ptr<FMGetUserInfoAPI> asked = api;
    api->completion = [self, asked, userId, stored](const FMAPIResult& result) {
        if (!self) return;
        const QVariant& data = result.data;
        // The stored record is used for a failed connection, not for a refusal by the server, and
        // just while this row is still the opened one: if the request for A fails after B was
        // clicked, m_opened is B and A's page stays closed.
        if (!result.isSuccess() && result.error.isTransportLevel() && stored && self->m_opened == userId) {
            self->show(new FMFriendInfoViewController(*stored));
            FMReports::send(FMReport::Kind::RefreshFailed);
            return;
        }
        if (!result.isSuccess() || data.typeId() != QMetaType::QVariantMap || data.toMap().isEmpty()) {
            // Nothing opened: a second click on the row asks again.
            if (self->m_opened == userId) self->m_opened.clear();
            return;
        }
        // The endpoint's record of the user (the own profile is no friend's page).
        const auto api = asked.lock();
        // profile() may give no user even after a successful answer; m_opened is then released so
        // that the row can be clicked again.
        if (const auto user = api ? api->profile() : nullptr) self->show(new FMFriendInfoViewController(*user));
        else if (self->m_opened == userId) self->m_opened.clear();
    };
    api->request()();
}

// Shared by both menu items: the question and the member function to run come from the caller. The
// id is captured by value and the page through a QPointer, since the answer can come after the
// page is gone.
void FMFriendListViewController::confirm(const QString& text, const QString& userId,
                                         bool (FMFriendListViewController::*act)(const QString&)) {
    QPointer<FMFriendListViewController> self(this);
    FMAlert::defaultAlert()
        ->informativeText(L(text))
        ->addButton(L(QStringLiteral("取消")))
        ->completionHandler([self, userId, act](qint64 code) {
            if (self && code == FMAlert::kFirstButton) (self.data()->*act)(userId);
        });
}

void FMFriendListViewController::confirmDelete(const QString& userId) {
    confirm(QStringLiteral("确定删除该好友？"), userId, &FMFriendListViewController::deleteFriend);
}

void FMFriendListViewController::confirmBlacklist(const QString& userId) {
    confirm(QStringLiteral("确定要加入黑名单吗？"), userId, &FMFriendListViewController::blacklistFriend);
}

namespace {
// Runs a friend endpoint on the id.
template <class Api>
void runOn(const QString& userId) {
    auto api = std::make_shared<Api>();
    api->toUserId = userId;
    api->request()();
}
} // namespace

// True means the request was started, not that the server agreed. The friend is checked again
// because the list may have changed while the question was open; an id no longer listed gives
// false and sends nothing.
bool FMFriendListViewController::deleteFriend(const QString& userId) {
    if (!m_model || !m_model->isListedFriend(userId)) return false;
    runOn<FMDeleteFriendAPI>(userId);
    return true;
}

bool FMFriendListViewController::blacklistFriend(const QString& userId) {
    if (!m_model || !m_model->isListedFriend(userId)) return false;
    runOn<FMFriendAddBlackListAPI>(userId);
    return true;
}

// --- friend requests -----------------------------------------------------------------

JXNewFriendViewController::JXNewFriendViewController(QObject* parent) : FMViewController(parent) {}
JXNewFriendViewController::~JXNewFriendViewController() {
    // An open overlay has this page as its delegate, so it is cancelled before the page goes.
    if (m_input) m_input->cancelBtnAction();
}

void JXNewFriendViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    m_model = new FMFriendRequestsModel(this);
    m_reactor = new FMFriendRequestsReactor(m_model, this);
    m_list = makeList(m_model);
    m_list->setAccessibleName(L(QStringLiteral("JXNewFriendVC_NewFirend")));
    baseView()->addSubview(m_list);
    navigationItem()->setTitle(L(QStringLiteral("JXNewFriendVC_NewFirend")));
    m_model->reload();
}

void JXNewFriendViewController::bindActions() {
    FMViewController::bindActions();
    // The row paints two buttons that are not widgets; the click position is tested against each
    // one's rectangle, and a click elsewhere in the row does nothing.
    new RowReleaseFilter(m_list, [this](const QModelIndex& index, const QPoint& pos, const QRect& rect) {
        const QString userId = valueAt<FMFriendRequestRowValue>(index).userId;
        for (int which = 0; which < 2; ++which)
            if (FMContactsRowKinds::requestButtonRect(rect, which).contains(pos)) pressButton(userId, which);
    });
    connect(m_reactor, &FMFriendRequestsReactor::acceptFailed, this,
            [](const QString&, const QString& message) { if (!message.isEmpty()) FMHUD::showError(message); });
    // No requests: the page says it is empty, as the blacklist does.
    connect(m_model, &QAbstractItemModel::modelReset, this, &JXNewFriendViewController::updateEmptyState);
    // The model was filled in viewInitSubViews, before this connection existed, so that first
    // reset was not heard and the state is set by hand.
    updateEmptyState();
}

void JXNewFriendViewController::updateEmptyState() {
    if (m_model->rowCount() == 0) showNoDataView();
    else hideNoDataView();
}

void JXNewFriendViewController::viewDidAppear() {
    // The page is kept between visits, so requests that came meanwhile are read in at each
    // appearance.
    m_model->reload();
    if (session() && session()->friendRequests()) session()->friendRequests()->cleanNewFriendUnReadNum();
}

// Works from the row as it stands now, not as it was painted: the id is looked up again and the
// button's current action decides. A which of 0 is the first button; any other value means the
// second.
void JXNewFriendViewController::pressButton(const QString& userId, int which) {
    const int row = m_model->rowOfKey(userId);
    if (row < 0) return;
    const auto& offer = m_model->valueAt(row).offer;
    const auto& button = which == 0 ? offer.first : offer.second;
    using A = FMFriendRequestButtons::Action;
    switch (button.action) {
    case A::Accept: m_reactor->accept(userId); break;
    case A::Reply: openInput(userId, QStringLiteral("JXNewFriendVC_Who"), false); break;
    case A::Follow: m_reactor->follow(userId); break;
    case A::Greet: openInput(userId, QStringLiteral("JXNewFriendVC_Iam"), true); break;
    case A::None: break;
    }
}

// Opens one overlay at a time: an earlier one is cancelled before its peer and mode are
// overwritten, or its text could go to the wrong person.
void JXNewFriendViewController::openInput(const QString& userId, const QString& promptKey, bool greet) {
    if (m_input) m_input->cancelBtnAction();
    auto* input = new JXInputVC(this);
    // The reply's prompt asks the user something and is no part of the
    // reply: a hint in the empty field. The greeting's starts the sentence
    // the user finishes ("I am …"), so it is the field's text.
    if (greet) input->inputText = L(promptKey);
    else input->placeholder = L(promptKey);
    input->delegate = this;
    // The callback is given by name, so renaming onInputDone means changing this string too; the
    // compiler will not notice.
    input->didTouch = "onInputDone";
    m_input = input;
    m_inputPeer = userId;
    m_inputGreets = greet;
    QWidget* host = view()->window() ? view()->window() : view();
    input->showInView(host);
}

void JXNewFriendViewController::onInputDone(JXInputVC* input) {
    // An overlay replaced by a newer one no longer matches m_input, and its late answer is
    // dropped.
    if (!input || input != m_input) return;
    // The peer named when the overlay opened, whatever the rows are now.
    if (m_inputGreets) m_reactor->greet(m_inputPeer, input->inputText);
    else m_reactor->reply(m_inputPeer, input->inputText);
    m_inputPeer.clear();
    // Deletion is deferred, because the overlay may still be in the call that led here.
    input->deleteLater();
}

// --- blacklist -----------------------------------------------------------------------

FMBlackListViewController::FMBlackListViewController(QObject* parent) : FMViewController(parent) {}

void FMBlackListViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    // The model is given the user id once, at build time, so the session must be set on the page
    // before its view loads; without one the id is empty.
    m_model = new FMBlacklistModel(session() ? session()->userId() : QString(), this);
    m_list = makeList(m_model);
    m_list->setAccessibleName(L(QStringLiteral("黑名单")));
    baseView()->addSubview(m_list);
    navigationItem()->setBackHeading(L(QStringLiteral("黑名单")));
}

void FMBlackListViewController::bindActions() {
    FMViewController::bindActions();
    new RowReleaseFilter(m_list, [this](const QModelIndex& index, const QPoint& pos, const QRect& rect) {
        if (FMContactsRowKinds::blacklistButtonRect(rect).contains(pos))
            m_model->remove(valueAt<FMBlacklistRowValue>(index).userId);
    });
    connect(m_model, &FMBlacklistModel::loaded, this, [this] {
        if (m_model->rowCount() == 0) showNoDataView();
        else hideNoDataView();
    });
}

// Before the first load an empty model means not yet known, not an empty blacklist, hence the
// hasLoaded test.
bool FMBlackListViewController::isEmptyStateWanted() const { return m_model && m_model->hasLoaded() && m_model->rowCount() == 0; }

void FMBlackListViewController::viewWillAppear() { navigationItem()->setBackHeading(L(QStringLiteral("黑名单"))); }

// Asked again at each appearance, since the contacts list keeps this page and its rows may be out
// of date.
void FMBlackListViewController::viewDidAppear() { m_model->request(); }

void FMBlackListViewController::viewDidDisappear() {}

// --- user search ---------------------------------------------------------------------

FMSearchUserViewController::FMSearchUserViewController(QObject* parent) : FMViewController(parent) {}

void FMSearchUserViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    // The reactor serves as the list's model as well, so it has to exist before makeList below.
    m_reactor = new FMUserSearchReactor(session() ? session()->userId() : QString(), this);
    navigationItem()->setBarHidden(true);

    // The dimmed backdrop with the 600 x 600 card in its middle.
    auto* backdrop = new QWidget;
    backdrop->setAutoFillBackground(true);
    QPalette shade = backdrop->palette();
    QColor dim = FMTheme::color(FMTheme::Color::Shade);
    shade.setColor(QPalette::Window, dim);
    backdrop->setPalette(shade);
    auto* grid = new QGridLayout(backdrop);
    grid->setContentsMargins(0, 0, 0, 0);
    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("searchCard"));
    m_card->setAutoFillBackground(true);
    QPalette white = m_card->palette();
    white.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::Background));
    m_card->setPalette(white);
    m_card->setFixedSize(600, 600);
    grid->addWidget(m_card, 0, 0, Qt::AlignCenter);

    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(0, 25, 0, 0);
    layout->setSpacing(0);
    m_title = new FMLabel;
    m_title->setFont(FMTheme::font(FMTheme::Font::Large));
    m_title->setContentsMargins(15, 0, 15, 0);
    // The card's own close button (Escape and a click outside close it too).
    m_closeButton = new FMButton;
    m_closeButton->setImage(FMCardParts::image(QStringLiteral("friend_list_tag_del")));
    m_closeButton->setImageSize(QSizeF(15, 15));
    m_closeButton->setFixedSize(20, 20);
    m_closeButton->setAccessibleName(L(QStringLiteral("关闭")));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 15, 0);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_closeButton, 0, Qt::AlignTop);
    layout->addLayout(titleRow);
    layout->addSpacing(30);
    auto* box = new QHBoxLayout;
    box->setContentsMargins(55, 0, 55, 0);
    box->setSpacing(15);
    // The rounded grey search box with the magnifier.
    auto* searchBox = new QWidget;
    searchBox->setAutoFillBackground(true);
    QPalette grey = searchBox->palette();
    grey.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::SecondaryBackground));
    searchBox->setPalette(grey);
    searchBox->setFixedHeight(30);
    auto* inBox = new QHBoxLayout(searchBox);
    inBox->setContentsMargins(10, 0, 15, 0);
    inBox->setSpacing(5);
    auto* magnifier = new QLabel;
    magnifier->setPixmap(FMKit::namedImage(QStringLiteral("icon_search")));
    magnifier->setFixedSize(15, 15);
    magnifier->setScaledContents(true);
    inBox->addWidget(magnifier);
    m_field = new FMTextField;
    m_field->setAccessibleName(L(QStringLiteral("搜索")));
    inBox->addWidget(m_field, 1);
    box->addWidget(searchBox, 1);
    m_searchButton = new QPushButton(L(QStringLiteral("搜索")));
    m_searchButton->setMinimumSize(70, 30);
    QPalette accent = m_searchButton->palette();
    accent.setColor(QPalette::Button, FMTheme::color(FMTheme::Color::Accent));
    accent.setColor(QPalette::ButtonText, FMTheme::color(FMTheme::Color::OnShade));
    m_searchButton->setPalette(accent);
    box->addWidget(m_searchButton);
    layout->addLayout(box);
    layout->addSpacing(15);
    m_subtitle = new FMLabel;
    m_subtitle->setFont(FMTheme::font(FMTheme::Font::Body));
    m_subtitle->setContentsMargins(55, 0, 55, 0);
    layout->addWidget(m_subtitle);
    layout->addSpacing(10);
    m_empty = new FMLabel;
    m_empty->setFont(FMTheme::font(FMTheme::Font::Body));
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_empty->setContentsMargins(55, 20, 55, 0);
    QPalette hint = m_empty->palette();
    hint.setColor(QPalette::WindowText, FMTheme::color(FMTheme::Color::SecondaryText));
    m_empty->setPalette(hint);
    m_empty->hide();
    layout->addWidget(m_empty);
    auto* listBox = new QHBoxLayout;
    listBox->setContentsMargins(40, 0, 40, 0);
    m_list = makeList(m_reactor);
    m_list->setAccessibleName(L(QStringLiteral("查找好友")));
    listBox->addWidget(m_list);
    layout->addLayout(listBox, 1);
    baseView()->addSubview(backdrop);
    updateTitles();
}

void FMSearchUserViewController::bindActions() {
    FMViewController::bindActions();
    // Typing goes through textChanged, while Return, the button and appearing call searchNow. The
    // titles come from the reactor and are refreshed after both a change of text and a finished
    // search.
    m_textSubscription = m_field->textDidChangeSubject().subscribe([this](const QString& text) {
        m_reactor->textChanged(text);
        updateTitles();
    });
    connect(m_closeButton, &FMButton::clicked, this, &FMSearchUserViewController::dismiss);
    // Return and the button search at once.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_reactor->searchNow(m_field->text()); });
    connect(m_searchButton, &QPushButton::clicked, this, [this] { m_reactor->searchNow(m_field->text()); });
    connect(m_reactor, &FMUserSearchReactor::searched, this, [this] { updateTitles(); });
    // An answered add changes the row's button (the rows were updated).
    connect(m_reactor, &FMUserSearchReactor::addFinished, this, [this] { m_list->viewport()->update(); });
    // A changed friend list or blacklist: the current search runs again.
    FMChangeHub::shared().contacts().subscribe(this, [this](const FMContactUpdate& u) {
        if (u.has(FMContactUpdate::FriendList) && !m_reactor->isSearching()) m_reactor->searchNow(m_field->text());
    });
    m_greetings = FMChangeHub::shared().messages().subscribe([](const FMMessageUpdate& u) { sayHiOnReceipt(u); });
    new RowReleaseFilter(m_list, [this](const QModelIndex& index, const QPoint& pos, const QRect& rect) {
        if (FMContactsRowKinds::searchButtonRect(rect).contains(pos))
            pressAction(valueAt<FMUserSearchRowValue>(index).userId);
    });
    // Presses that the backdrop does not take travel up to the base view, where eventFilter sees
    // them.
    baseView()->installEventFilter(this);
}

bool FMSearchUserViewController::eventFilter(QObject* watched, QEvent* event) {
    // A comparison, not baseView(): the root view is not one while its
    // destructor runs, and Qt still sends it events then.
    if (isBaseView(watched) && event->type() == QEvent::MouseButtonPress && m_card) {
        const auto* e = static_cast<QMouseEvent*>(event);
        // The press is brought into the card's own coordinates by way of the global ones, because
        // the card is centred and its offset changes with the window.
        if (!m_card->rect().contains(m_card->mapFromGlobal(e->globalPosition().toPoint()))) {
            dismiss();
            return true;
        }
    }
    return FMViewController::eventFilter(watched, event);
}

void FMSearchUserViewController::updateTitles() {
    m_title->setText(L(QStringLiteral("查找好友")));
    m_subtitle->setText(L(m_reactor->subtitle()));
    const QString empty = m_reactor->emptyText();
    m_empty->setText(L(empty));
    m_empty->setVisible(!empty.isEmpty());
}

void FMSearchUserViewController::viewDidAppear() { m_reactor->searchNow(m_field->text()); }

// Needs both the row, for its current action, and the record; if either has gone since the row was
// painted, the press is dropped.
void FMSearchUserViewController::pressAction(const QString& userId) {
    const int row = m_reactor->rowOfKey(userId);
    const auto user = m_reactor->recordOf(userId);
    if (row < 0 || !user) return;
    using A = FMUserSearchRowValue::Action;
    switch (m_reactor->valueAt(row).action) {
    case A::Unblock:
        runOn<FMFriendRemoveBlackListAPI>(userId);
        dismiss();
        break;
    case A::Chat:
        FMChatOpening::open(*user);
        dismiss();
        break;
    // Adding keeps the card open, so the changed button can show when addFinished comes.
    case A::Add: m_reactor->add(userId); break;
    case A::None: break;
    }
}

void FMSearchUserViewController::dismiss() {
    if (auto* nav = navigationController()) {
        // Pops just while this page is on top: a second call, such as a click during the
        // animation, could otherwise take away the page beneath.
        if (nav->topViewController() == this) nav->popViewControllerAnimated(true);
        return;
    }
    // Without a navigation stack the view is taken out of its parent, which also hides it; the
    // view object is not deleted.
    if (isViewLoaded() && view()->parentWidget()) view()->setParent(nullptr);
}

// --- group list ----------------------------------------------------------------------

FMGroupListViewController::FMGroupListViewController(QObject* parent) : FMViewController(parent) {}

void FMGroupListViewController::viewInitSubViews() {
    FMViewController::viewInitSubViews();
    m_model = new FMGroupListModel(this);
    m_list = makeList(m_model);
    m_list->setAccessibleName(L(QStringLiteral("群组")));
    baseView()->addSubview(m_list);
    navigationItem()->setTitle(L(QStringLiteral("群组")));
    new RowReleaseFilter(m_list, [this](const QModelIndex& index, const QPoint&, const QRect&) { clickRow(index.row()); });
    new RowReturnFilter(m_list, [this](const QModelIndex& index) { clickRow(index.row()); });
}

// Serves click and Return alike. Header rows toggle their section and leave m_opened alone; group
// rows open a page unless theirs is the one already opened.
void FMGroupListViewController::clickRow(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    const auto value = m_model->valueAt(row);
    if (value.kind == FMGroupListRowValue::Header) {
        m_model->toggle(value.section);
        m_list->clearSelection();
        return;
    }
    // The key rather than the row number is compared, because row numbers can shift when a section
    // is toggled.
    if (value.key() == m_opened) return;
    m_opened = value.key();
    const auto group = m_model->groupOf(value.userId);
    if (!group || !m_showInDetail) return;
    // A fresh page for each opening, passed to the callback with its session set; none is made
    // when there is no callback, so none is left over.
    auto* page = new FMGroupInfoViewController(*group);
    page->setSession(session());
    m_showInDetail(page);
}

void FMGroupListViewController::viewWillAppear() { navigationItem()->setTitle(L(QStringLiteral("群组"))); }

void FMGroupListViewController::viewDidAppear() {
    // The model is reloaded first, without waiting for the server; the request after it sets no
    // completion here, so its result has to reach the model by another way.
    m_model->reload();
    auto api = std::make_shared<FMGetGroupListAPI>();
    api->request()();
}
