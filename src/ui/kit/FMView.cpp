#include "ui/kit/FMView.h"

#include "ui/kit/FMNavigationController.h"
#include "ui/kit/FMNoDataView.h"

#include <QEvent>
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

void FMView::paintEvent(QPaintEvent* e) {
    if (m_background.isValid() && m_background.alpha() > 0) {
        QPainter p(this);
        p.fillRect(rect(), m_background);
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
    m_content = FMView::make<FMView>(this);
}

FMNoDataView* FMViewControllerMainView::noDataView() {
    if (!m_noData) {
        m_noData = FMView::make<FMNoDataView>(this);
        m_noData->setStyle(m_noDataStyle);
        m_noData->setGeometry(rect());
        m_noData->raise();
    }
    return m_noData;
}

void FMViewControllerMainView::setNoDataStyle(quint64 style) {
    m_noDataStyle = style;
    if (m_noData) m_noData->setStyle(style);
}

void FMViewControllerMainView::addSubview(QWidget* view) {
    if (!view) return;
    if (view == m_content || view == m_noData) {
        view->setParent(this);
        if (m_noData) m_noData->raise();
        return;
    }
    view->setParent(m_content);
    view->show();
}

void FMViewControllerMainView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    m_content->setGeometry(rect());
    if (m_noData) m_noData->setGeometry(rect());
}

// --- Screen ------------------------------------------------------------------------

FMViewController::FMViewController(QObject* parent) : QObject(parent) {}

FMViewController::~FMViewController() { delete m_view.data(); }

QWidget* FMViewController::view() {
    if (!m_view && !m_loading) {
        m_loading = true;
        m_view = loadView();
        viewDidLoad();
        m_loading = false;
    }
    return m_view;
}

FMViewControllerMainView* FMViewController::baseView() {
    if (!m_baseView) {
        m_baseView = FMView::make<FMViewControllerMainView>();
        m_baseView->setBackgroundColor(QColor::fromRgbF(0.98, 0.98, 0.98));
        m_baseView->setNoDataStyle(m_noDataStyle);
    }
    return m_baseView;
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
    baseView()->setNoDataStyle(style);
}

void FMViewController::showNoDataView() {
    // One pending change: the last request decides, without a flash between.
    m_noDataWanted = true;
    m_noDataDelay.start(0.1, [this] { baseView()->noDataView()->setVisible(m_noDataWanted); });
}

void FMViewController::hideNoDataView() {
    m_noDataWanted = false;
    m_noDataDelay.start(0.1, [this] {
        // An empty state never made has nothing to hide.
        if (m_noDataWanted || baseView()->hasNoDataView()) baseView()->noDataView()->setVisible(m_noDataWanted);
    });
}

FMNavigationController* FMViewController::navigationController() const {
    return static_cast<FMNavigationController*>(m_navigation.data());
}

void FMViewController::setNavigationController(FMNavigationController* navigation) { m_navigation = navigation; }

FMNavigationBar* FMViewController::navigationBar() const {
    FMNavigationController* navigation = navigationController();
    return navigation ? navigation->navigationBar() : nullptr;
}
