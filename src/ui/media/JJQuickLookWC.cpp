/*
 * Shows one image of a list with zoom, panning and rotation, in a window that is deleted when it
 * closes. showWindowByData finds or makes the window, open places it, showPage clears the old
 * picture and starts loadImage, and pageLoaded takes the result and fits the frame. Magnification,
 * offset and the turned picture together give the rectangle that painting and the panning limits
 * both rely on. Loading, saving, the buttons and the viewer keys are handled by functions that
 * take the window as an argument, so JJIKImageQLWC uses them too.
 */
#include "ui/media/JJQuickLookWC.h"

#include "files/FMImageLoader.h"
#include "http/FMHTTPTransport.h"
#include "presentation/FMMediaRows.h"
#include "ui/kit/FMFileDialogs.h"
#include "ui/kit/FMDesktopOpening.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QThreadPool>
#include <QTransform>
#include <QUrl>

#include <algorithm>

namespace {
// Height of the button bar at the bottom; the page is what remains above it.
constexpr int kToolbarHeight = 44;
// The QPointer turns null when the closed window is deleted, which is how showWindowByData knows
// to build another.
QPointer<JJQuickLookWC>& instance() {
    static QPointer<JJQuickLookWC> shared;
    return shared;
}
QSize screenSize(const QWidget* w) {
    const QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    // The fixed size stands in when there is no screen at all, so that the fitting has something
    // to work with.
    return screen ? screen->geometry().size() : QSize(1440, 900);
}
} // namespace

// Answers a reference, so the dialog can be replaced by another function. An empty path from it
// means nothing was chosen, and saveBytesAs then ends quietly.
std::function<QString(QWidget*, const QString&)>& JJQuickLookWC::askSavePath() {
    static std::function<QString(QWidget*, const QString&)> ask = [](QWidget* parent, const QString& proposed) {
        return FMFileDialogs::saveFileName(parent, proposed);
    };
    return ask;
}

JJQuickLookWC* JJQuickLookWC::shared() { return instance(); }

JJQuickLookWC* JJQuickLookWC::showWindowByData(const QStringList& urls, int index, const QRect& fromRect,
                                               QWidget* owner, FMAccountSession* session) {
    // An index outside the list, or an empty list, leaves an open window as it is and answers it,
    // or null if there is none.
    if (index < 0 || urls.size() <= index) return instance();
    if (!instance()) instance() = new JJQuickLookWC;
    instance()->setSession(session);
    instance()->open(urls, index, fromRect, owner);
    return instance();
}

JJQuickLookWC::JJQuickLookWC(QWidget* parent) : FMWindow(parent) {
    setObjectName(QStringLiteral("quickLook"));
    setWindowFlags(Qt::Window);
    // Dropped when it closes: the next opening builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    // The page is drawn on the window itself, which takes its drags.
    contentView()->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The fitted frame keeps to 500 × 400 at least; the opening rectangle may be smaller.
    setFocusPolicy(Qt::StrongFocus);
    m_buttons = viewerButtons(this, QStringLiteral("quickLook"));
    m_back = m_buttons.at(0);
    m_next = m_buttons.at(1);
}

QPushButton* JJQuickLookWC::viewerButton(QWidget* window, const char* glyph, const QString& name, const char* titleKey) {
    auto* b = new QPushButton(QString::fromUtf8(glyph), window);
    b->setObjectName(name);
    // A glyph says little by itself: the button names what it does.
    const QString title = FMKit::localized(QString::fromUtf8(titleKey));
    b->setToolTip(title);
    b->setAccessibleName(title);
    b->setFixedSize(36, 30);
    // A click must not take the keyboard focus from the window, which handles the viewer keys.
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void JJQuickLookWC::open(const QStringList& urls, int index, const QRect& fromRect, QWidget* owner) {
    m_items = urls;
    m_index = index;
    m_owner = owner;
    QRect from = fromRect;
    // A low opening rectangle, say 120 × 40, becomes 120 × 80; the bar takes 44 of that, leaving
    // 36 for the page.
    if (from.height() < 80) from.setHeight(80);
    setGeometry(from);
    updateButtons();
    show();
    raise();
    activateWindow();
    // The first page takes the position of the fitted frame as well as its size; paging passes
    // true and keeps the corner where the user has it.
    showPage(false);
}

void JJQuickLookWC::updateButtons() {
    m_back->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < m_items.size());
    // The buttons are 30 high, so 7 above and 7 below centre them in the bar of 44.
    const int y = height() - kToolbarHeight + 7;
    int x = 12;
    for (QPushButton* b : std::as_const(m_buttons)) {
        b->move(x, y);
        x += b->width() + 6;
    }
}

// Starts the current item from nothing: zoom, offset, turn, picture and bytes are cleared before
// the load, so the placeholder is painted meanwhile and the previous picture cannot be saved under
// the new name.
void JJQuickLookWC::showPage(bool keepTopLeft) {
    m_magnification = 1.0;
    m_offset = QPointF();
    m_turns = 0;
    m_image = QImage();
    m_shown = QImage();
    m_bytes.clear();
    const QString url = currentUrl();
    setWindowTitle(QFileInfo(QUrl(url).path()).fileName());
    if (m_ticket) FMImageLoader::shared()->cancel(m_ticket);
    m_ticket = 0;
    update();
    if (!FMImageLoader::isFetchable(url)) {
        // An address that cannot be fetched takes the same path as an unreadable image, so the
        // window still gets its frame and buttons.
        pageLoaded(url, QByteArray(), QImage(), keepTopLeft);
        return;
    }
    m_ticket = loadImage(
        this, url, [this] { m_ticket = 0; },
        [this, url, keepTopLeft](const QByteArray& bytes, const QImage& image) { pageLoaded(url, bytes, image, keepTopLeft); });
}

// Works in three steps: the loader delivers the bytes, a pool thread decodes them so that a large
// picture does not block the window, and the result returns to the application's thread. The
// answer is the loader's ticket. fetched runs as soon as the bytes are there, where callers zero
// that ticket; done follows after decoding, with a null image if it failed.
quint64 JJQuickLookWC::loadImage(QWidget* window, const QString& url, std::function<void()> fetched,
                                 std::function<void(const QByteArray&, const QImage&)> done) {
    QPointer<QWidget> alive(window);
    return FMImageLoader::shared()->load(
        url, FMImageLoader::None, [alive, fetched, done](const QByteArray& data, const QString&) {
            if (!alive) return;
            fetched();
            QThreadPool::globalInstance()->start([alive, data, done] {
                QBuffer buffer;
                buffer.setData(data);
                QImageReader reader(&buffer);
                // Applies the orientation stored in the image, so that photos taken sideways come
                // out upright.
                reader.setAutoTransform(true);
                const QImage image = reader.read();
                // Posted to the application object because the window may be gone by now. The
                // worker only carries the window's pointer along; it is tested back on the thread
                // where widgets live.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [alive, data, image, done] {
                        if (alive) done(data, image);
                    },
                    Qt::QueuedConnection);
            });
        });
}

void JJQuickLookWC::pageLoaded(const QString& url, const QByteArray& bytes, const QImage& image, bool keepTopLeft) {
    if (url != currentUrl()) return; // a page left meanwhile
    // Bytes that did not decode are dropped, so saving them reports an unsupported type instead of
    // writing them.
    m_bytes = image.isNull() ? QByteArray() : bytes;
    m_image = image;
    m_shown = image;
    const QRectF fitted = FMMediaRows::quickLookFrame(QSizeF(image.size()), QSizeF(screenSize(this)));
    if (keepTopLeft)
        setGeometry(QRect(geometry().topLeft(), fitted.size().toSize()));
    else
        setGeometry(fitted.toRect());
    updateButtons();
    update();
}

void JJQuickLookWC::previous() {
    if (m_index <= 0) return;
    --m_index;
    // Done at once rather than when the image arrives, so the buttons are right at either end of
    // the list during the load.
    updateButtons();
    showPage(true);
}

void JJQuickLookWC::next() {
    if (m_index + 1 >= m_items.size()) return;
    ++m_index;
    updateButtons();
    showPage(true);
}

void JJQuickLookWC::zoomBy(double factor) {
    // No limit either way; the point at the page's centre stays there.
    m_magnification *= factor;
    // The offset is measured from the page's centre, so it must grow with the picture: a shift of
    // 40 at a factor of 1.5 becomes 60. The clamp may then pull it back when zooming out.
    m_offset *= factor;
    clampOffset();
    update();
}

QRect JJQuickLookWC::pageRect() const { return QRect(0, 0, width(), height() - kToolbarHeight); }

void JJQuickLookWC::clampOffset() {
    // A picture larger than the page moves only as far as its edges reach
    // the page's; one that fits stays centred.
    const QRect page = pageRect();
    const QRectF centred = centredImageRect();
    // A picture 1000 wide on a page 800 wide has (1000 - 800) / 2 = 100 to spare, so x may run
    // from -100 to 100. One 600 wide has none, which forces the offset to 0.
    const qreal spareX = std::max<qreal>(0, (centred.width() - page.width()) / 2);
    const qreal spareY = std::max<qreal>(0, (centred.height() - page.height()) / 2);
    m_offset = QPointF(std::clamp<qreal>(m_offset.x(), -spareX, spareX), std::clamp<qreal>(m_offset.y(), -spareY, spareY));
}

void JJQuickLookWC::panBy(const QPointF& delta) {
    m_offset += delta;
    clampOffset();
    update();
}

void JJQuickLookWC::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pageRect().contains(event->position().toPoint())) {
        m_dragFrom = event->position();
        m_dragging = true;
        return;
    }
    FMWindow::mousePressEvent(event);
}

void JJQuickLookWC::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return FMWindow::mouseMoveEvent(event);
    panBy(event->position() - m_dragFrom);
    // Each move counts from the last one, not from the press. Movement lost at an edge is
    // therefore not stored up, and dragging back moves the picture at once.
    m_dragFrom = event->position();
}

void JJQuickLookWC::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
    FMWindow::mouseReleaseEvent(event);
}

void JJQuickLookWC::wheelEvent(QWheelEvent* event) {
    // Scrolling moves a zoomed picture, as a scroll view would.
    const QPoint pixels = event->pixelDelta();
    // Touchpads give pixels, used as they are. A wheel gives eighths of a degree: a notch of 120
    // is 15 degrees, which moves the picture by 30.
    const QPointF step = !pixels.isNull() ? QPointF(pixels) : QPointF(event->angleDelta()) / 8.0 * 2.0;
    panBy(step);
    event->accept();
}
void JJQuickLookWC::zoomIn() { zoomBy(FMMediaRows::kZoomIn); }
void JJQuickLookWC::zoomOut() { zoomBy(FMMediaRows::kZoomOut); }

void JJQuickLookWC::rotate() {
    if (m_shown.isNull()) return;
    // A quarter turn: the new image is the rotated one's bounding box.
    m_turns = (m_turns + 1) % 4;
    // Turns the copy already turned, counter-clockwise: 300 × 200 becomes 200 × 300. The next
    // paint fits the new shape to the page, while the window keeps its size.
    m_shown = m_shown.transformed(QTransform().rotate(-90));
    update();
}

void JJQuickLookWC::openInApplication(const QString& url) {
    if (url.isEmpty()) return;
    // Only a web address goes to the desktop: a received one may name any
    // scheme, and the desktop would start whatever handles it.
    if (FMHTTPTransport::isWebAddress(url)) {
        // Strict parsing takes the address as written, without the repairs Qt's tolerant mode
        // would make.
        FMDesktopOpening::openLink(QUrl(url, QUrl::StrictMode));
        return;
    }
    FMDesktopOpening::linkNotOpened(url);
}

void JJQuickLookWC::copyAddress() {
    const QString url = currentUrl();
    if (url.isEmpty()) return;
    QApplication::clipboard()->setText(url);
}

QString JJQuickLookWC::saveAs() { return saveBytesAs(this, currentUrl(), m_bytes); }

// Answers the text shown on failure. An empty answer covers success, a cancelled dialog and a
// missing address alike.
QString JJQuickLookWC::saveBytesAs(QWidget* parent, const QString& url, const QByteArray& bytes) {
    if (url.isEmpty()) return {};
    const QString path = askSavePath()(parent, QFileInfo(QUrl(url).path()).fileName());
    if (path.isEmpty()) return {};
    // What was downloaded is saved (the address names no local file).
    QString error;
    if (bytes.isEmpty()) {
        error = FMKit::localized(QStringLiteral("暂不支持该文件类型"));
    } else {
        // QSaveFile writes to a temporary file and replaces the target on commit, so a failed
        // write leaves a file already there untouched. The chain stops at the first step that
        // fails.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            error = out.errorString();
    }
    if (error.isEmpty()) return {};
    // The placeholder is %@, which QString::arg does not know, hence the plain replacement.
    const QString text = FMKit::localized(QStringLiteral("存储失败,Error:%@。")).replace(QStringLiteral("%@"), error);
    FMHUD::showText(text, parent);
    return text;
}

QMenu* JJQuickLookWC::shareMenu() {
    if (currentUrl().isEmpty()) return nullptr;
    if (m_menu) m_menu->deleteLater();
    m_menu = new QMenu(this);
    m_menu->addAction(FMKit::localized(QStringLiteral("复制")), this, &JJQuickLookWC::copyAddress);
    // Forwarding from here is not settled: offered, does nothing.
    m_menu->addAction(FMKit::localized(QStringLiteral("转发")), this, [] {});
    m_menu->addAction(FMKit::localized(QStringLiteral("另存为...")), this, [this] { saveAs(); });
    return m_menu;
}

QRectF JJQuickLookWC::centredImageRect() const {
    const QRect page = pageRect();
    if (m_shown.isNull() || page.isEmpty()) return {};
    // Unlike the other viewer this one also enlarges: 200 × 100 on a page of 800 × 600 becomes 800
    // × 400, at y = 100. At a magnification of 2 it is 1600 × 800, running past the page on each
    // side.
    QSizeF size = QSizeF(m_shown.size()).scaled(QSizeF(page.size()), Qt::KeepAspectRatio);
    size *= m_magnification;
    const QPointF c = QRectF(page).center();
    return QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
}

// The offset is added here and not in centredImageRect, because clampOffset needs the size before
// any panning.
QRect JJQuickLookWC::imageRect() const { return centredImageRect().translated(m_offset).toRect(); }

void JJQuickLookWC::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(40, 40, 44));
    const QRect page(0, 0, width(), height() - kToolbarHeight);
    p.setClipRect(page);
    if (m_shown.isNull()) {
        // Stands for a picture still loading or unreadable: on a page of 800 × 600, a grey block
        // of 400 × 300 in the middle.
        p.fillRect(page.adjusted(page.width() / 4, page.height() / 4, -page.width() / 4, -page.height() / 4),
                   QColor(200, 200, 200));
    } else {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(imageRect(), m_shown);
    }
    // The bar lies outside the page, so the clip has to go before it is filled. bottom() is the
    // page's last row, and one more is the bar's first.
    p.setClipping(false);
    p.fillRect(QRect(0, page.bottom() + 1, width(), kToolbarHeight), QColor(250, 250, 250));
}

void JJQuickLookWC::keyPressEvent(QKeyEvent* e) {
    if (handleViewerKey(this, e)) return;
    FMWindow::keyPressEvent(e);
    // No key goes on to the default handling.
    e->accept();
}

void JJQuickLookWC::closeEvent(QCloseEvent* e) {
    FMWindow::closeEvent(e);
    // A refused close leaves the window in use, so its load must go on.
    if (!e->isAccepted()) return; // in full screen it only left full screen
    if (m_ticket) FMImageLoader::shared()->stop(m_ticket);
    m_ticket = 0;
    if (m_owner) m_owner->activateWindow();
}

void JJQuickLookWC::resizeEvent(QResizeEvent* e) {
    FMWindow::resizeEvent(e);
    // The panning limits depend on the page's size: a larger page leaves less to spare, and an
    // offset allowed before may now be too far.
    clampOffset();
    updateButtons();
}
