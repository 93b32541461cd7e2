#include "ui/kit/FMView.h"
#include "ui/kit/FMViewHelpers.h"

#include "session/FMSessionGuard.h"
#include "ui/kit/FMNavigationBar.h"
#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMNoDataView.h"
#include "ui/kit/FMTheme.h"

#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

FMView::FMView(QWidget* parent) : QWidget(parent) {}

void FMView::setUp() {
    if (m_setUp) return;
    m_setUp = true;
    initSubViews();
    bindActions();
}

bool FMView::event(QEvent* e) {
    // A view made with plain `new` still builds itself before it is shown.
    if (e->type() == QEvent::Polish) setUp();
    return QWidget::event(e);
}

void FMView::setBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

void FMView::setCornerRadius(qreal radius) {
    m_cornerRadius = radius;
    update();
}

void FMView::paintEvent(QPaintEvent* e) {
    if (m_background.isValid() && m_background.alpha() > 0) {
        QPainter p(this);
        if (m_cornerRadius > 0) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(m_background);
            p.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        } else {
            p.fillRect(rect(), m_background);
        }
    }
    QWidget::paintEvent(e);
}

void FMView::mousePressEvent(QMouseEvent* e) {
    // A view that drags its window keeps the press; any other view lets it go
    // on to what lies under it (a list's rows, a backdrop that closes).
    if (isCanMoveWindowInMouse && e->button() == Qt::LeftButton) e->accept();
    else e->ignore();
}

void FMView::mouseMoveEvent(QMouseEvent* e) {
    if (isCanMoveWindowInMouse && (e->buttons() & Qt::LeftButton))
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    e->accept();
}

// --- Screen root -------------------------------------------------------------------

FMViewControllerMainView::FMViewControllerMainView(QWidget* parent) : FMView(parent) {
    // Content and empty state share the one cell: both fill the screen.
    auto* root = new QGridLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_content = FMView::make<FMView>(this);
    root->addWidget(m_content, 0, 0);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
}

FMNoDataView* FMViewControllerMainView::noDataView() {
    if (!m_noData) {
        m_noData = FMView::make<FMNoDataView>(this);
        m_noData->setStyle(m_noDataStyle);
        static_cast<QGridLayout*>(layout())->addWidget(m_noData, 0, 0);
        m_noData->setGeometry(rect()); // before the layout's next pass
        m_noData->raise();
    }
    return m_noData;
}

void FMViewControllerMainView::setNoDataStyle(quint64 style) {
    m_noDataStyle = style;
    if (m_noData) m_noData->setStyle(style);
}

void FMViewControllerMainView::addSubview(QWidget* view, int stretch) {
    if (!view) return;
    if (view == m_content || view == m_noData) {
        if (m_noData) m_noData->raise();
        return;
    }
    if (view->parentWidget() == m_content && m_contentLayout->indexOf(view) >= 0) return;
    m_contentLayout->addWidget(view, stretch);
    view->show();
}

// --- Screen ------------------------------------------------------------------------

FMViewController::FMViewController(QObject* parent) : QObject(parent) {}

FMViewController::~FMViewController() { delete m_view.data(); }

QWidget* FMViewController::view() {
    if (!m_view && !m_loading) {
        m_loading = true;
        m_view = loadView();
        // Views below it find this controller by walking up to the mark.
        FMViewHelpers::setViewController(m_view, this);
        viewDidLoad();
        m_loading = false;
    }
    return m_view;
}

FMViewControllerMainView* FMViewController::baseView() {
    if (m_baseView.isNull()) {
        auto* made = FMView::make<FMViewControllerMainView>();
        made->setBackgroundColor(FMTheme::color(FMTheme::Color::ScreenBackground));
        made->setNoDataStyle(m_noDataStyle);
        m_baseView = made;
        return made;
    }
    // No second root while the first one's destructor runs: none at all.
    return qobject_cast<FMViewControllerMainView*>(m_baseView.data());
}

QWidget* FMViewController::loadView() { return baseView(); }

void FMViewController::viewDidLoad() {
    viewInitSubViews();
    bindActions();
}

void FMViewController::viewInitSubViews() {
    // A secondary click on a screen shows nothing.
    if (m_view) m_view->setContextMenuPolicy(Qt::PreventContextMenu);
}

void FMViewController::setNoDataStyle(quint64 style) {
    m_noDataStyle = style;
    if (FMViewControllerMainView* root = baseView()) root->setNoDataStyle(style);
}

void FMViewController::showNoDataView() {
    // One pending change: the last request decides, without a flash between.
    m_noDataWanted = true;
    m_noDataDelay.start(0.1, [this] {
        if (FMViewControllerMainView* root = baseView()) root->noDataView()->setVisible(m_noDataWanted);
    });
}

void FMViewController::hideNoDataView() {
    m_noDataWanted = false;
    m_noDataDelay.start(0.1, [this] {
        // An empty state never made has nothing to hide.
        FMViewControllerMainView* root = baseView();
        if (root && (m_noDataWanted || root->hasNoDataView())) root->noDataView()->setVisible(m_noDataWanted);
    });
}

FMNavigationController* FMViewController::navigationController() const {
    return static_cast<FMNavigationController*>(m_navigation.data());
}

void FMViewController::setNavigationController(FMNavigationController* navigation) { m_navigation = navigation; }

FMNavigationItem* FMViewController::navigationItem() {
    if (!m_item) m_item = new FMNavigationItem(this);
    return m_item;
}

FMAccountSession* FMViewController::session() const {
    // Nothing of an ended session is reached, though the screen may outlive it.
    return FMSessionGuard::running(static_cast<FMAccountSession*>(m_session.data()));
}

void FMViewController::setSession(FMAccountSession* session) { m_session = session; }

FMNavigationBar* FMViewController::navigationBar() const {
    FMNavigationController* navigation = navigationController();
    return navigation ? navigation->navigationBar() : nullptr;
}
