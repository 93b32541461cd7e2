/*
 * Shows one image of a list at a time in a window that is reused. A caller sets the items, their
 * messages if there are any, and the index, then calls showWindow, which resets the zoom and
 * starts a load; loaded() takes the decoded picture and sizes the window. m_image keeps the
 * picture as decoded, m_shown the turned copy that is painted, m_bytes the download that saving
 * writes. Moving to a neighbour changes the index and goes through showWindow again.
 */
#include "ui/media/JJIKImageQLWC.h"

#include "files/FMImageLoader.h"
#include "foundation/FMIdentity.h"
#include "presentation/FMChatActions.h"
#include "presentation/FMForwarding.h"
#include "presentation/FMMediaRows.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMKit.h"
#include "ui/media/JJQuickLookWC.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTransform>
#include <QUrl>

namespace {
// Height of the button strip at the top. Painting the page, its clipping and the right click all
// start below it.
constexpr int kStrip = 50;
} // namespace

JJIKImageQLWC* JJIKImageQLWC::shareInstance() {
    static QPointer<JJIKImageQLWC> viewer;
    if (!viewer) viewer = new JJIKImageQLWC;
    return viewer;
}

JJIKImageQLWC::JJIKImageQLWC() : FMWindow(nullptr) {
    setObjectName(QStringLiteral("imageViewer"));
    setWindowFlags(Qt::Window);
    // Kept for the process: closing only hides it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(int(FMMediaRows::kViewerMinSide), int(FMMediaRows::kViewerMinSide));
    setFocusPolicy(Qt::StrongFocus);
    m_background = QColor(244, 244, 244);
    // The page is drawn on the window itself, which takes its clicks.
    contentView()->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_buttons = JJQuickLookWC::viewerButtons(this, QStringLiteral("viewer"));
    m_back = m_buttons.at(0);
    m_next = m_buttons.at(1);
    updateButtons();
}

void JJIKImageQLWC::setItemMessages(const QList<FMMessageKey>& messages, std::shared_ptr<FMUserModel> conversation) {
    m_messages = messages;
    m_conversation = std::move(conversation);
}

std::shared_ptr<JXMessageObject> JJIKImageQLWC::currentMessage() const {
    // The message list may be shorter than the items or hold empty keys. Both give null here,
    // which greys out forward and collect in the menu.
    if (!m_conversation || m_index < 0 || m_index >= m_messages.size() || m_messages[m_index].isEmpty()) return nullptr;
    return JXMessageObject().getMsgWithMsgId(m_messages[m_index]);
}

QMenu* JJIKImageQLWC::shareMenu() {
    if (currentUrl().isEmpty()) return nullptr;
    // The old menu may be the one whose action is running, so its deletion waits for the event
    // loop.
    if (m_menu) m_menu->deleteLater();
    m_menu = new QMenu(this);
    // This decides only what the menu offers. forward() and collect() look the message up again,
    // so one deleted while the menu is open is simply ignored.
    const bool message = currentMessage() != nullptr;
    m_menu->addAction(FMKit::localized(QStringLiteral("复制")), this, &JJIKImageQLWC::copyAddress);
    m_menu->addAction(FMKit::localized(QStringLiteral("转发")), this, &JJIKImageQLWC::forward)->setEnabled(message);
    m_menu->addAction(FMKit::localized(QStringLiteral("收藏")), this, &JJIKImageQLWC::collect)->setEnabled(message);
    m_menu->addAction(FMKit::localized(QStringLiteral("另存为...")), this, [this] { saveAs(); });
    QMenu* share = m_menu->addMenu(FMKit::localized(QStringLiteral("分享...")));
    share->setEnabled(false);
    return m_menu;
}

void JJIKImageQLWC::forward() {
    if (auto msg = currentMessage()) FMForwarding::forwardMsg(msg);
}

void JJIKImageQLWC::collect() {
    auto msg = currentMessage();
    if (!msg) return;
    // Made on the first collect and then kept, so the notices are connected once and do not show
    // twice.
    if (!m_actions) {
        m_actions = new FMChatActions(m_conversation, FMAccount::get().userId(), this);
        connect(m_actions, &FMChatActions::collected, this,
                [this] { FMHUD::showSuccess(FMKit::localized(QStringLiteral("收藏成功")), this); });
        connect(m_actions, &FMChatActions::collectRefused, this, [this] {
            FMHUD::showText(FMKit::localized(QStringLiteral("选中消息中，文字/图片/语音/视频/文件 消息才能被收藏")), this);
        });
    }
    // The viewer outlives a conversation, so the kept object is pointed at the present one before
    // each collect.
    m_actions->setConversation(m_conversation);
    m_actions->addCollects({msg});
}

void JJIKImageQLWC::updateButtons() {
    // With three items, index 0 enables only next, index 1 both, index 2 only back. An empty list
    // disables both.
    m_back->setEnabled(m_index > 0);
    m_next->setEnabled(m_index + 1 < m_items.size());
    // In the strip above the picture, from the left, each shown and raised
    // over the page (the picture never covers them).
    int x = 12;
    for (QPushButton* b : std::as_const(m_buttons)) {
        // A button 30 high gets y = (50 - 30) / 2 = 10; one 36 wide puts its neighbour at x = 12 +
        // 36 + 6 = 54.
        b->move(x, (kStrip - b->height()) / 2);
        b->show();
        b->raise();
        x += b->width() + 6;
    }
}

void JJIKImageQLWC::showWindow() {
    if (m_index < 0 || m_index >= m_items.size()) return;
    m_magnification = 1.0;
    show();
    raise();
    activateWindow();
    updateButtons();
    const QString url = currentUrl();
    setWindowTitle(QFileInfo(QUrl(url).path()).fileName());
    // One load at a time: the previous one is dropped before the next begins. The first callback
    // below zeroes the ticket once the bytes have arrived, so a nonzero ticket means a download is
    // still under way.
    if (m_ticket) FMImageLoader::shared()->cancel(m_ticket);
    m_ticket = 0;
    if (!FMImageLoader::isFetchable(url)) return;
    m_ticket = JJQuickLookWC::loadImage(
        this, url, [this] { m_ticket = 0; },
        [this, url](const QByteArray& bytes, const QImage& image) { loaded(url, bytes, image); });
}

void JJIKImageQLWC::loaded(const QString& url, const QByteArray& bytes, const QImage& image) {
    // Decoding goes on after the ticket is gone and cannot be cancelled by it, so a picture may
    // arrive for an item already left. The address tells them apart.
    if (url != currentUrl()) return;
    // An unreadable image leaves the one shown before.
    if (!image.isNull()) {
        m_image = image;
        m_shown = image;
        m_bytes = bytes;
    }
    const QSizeF size = FMMediaRows::imageViewerSize(QSizeF(m_image.size()));
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int top = screen ? screen->geometry().top() : 0;
    setGeometry(QRect(QPoint(x(), top), size.toSize()));
    update();
}

void JJIKImageQLWC::previous() {
    if (m_index < 1) return;
    --m_index;
    showWindow();
}

void JJIKImageQLWC::next() {
    if (m_index + 1 >= m_items.size()) return;
    ++m_index;
    showWindow();
}

void JJIKImageQLWC::zoomIn() {
    // The factor multiplies up without a limit; showWindow puts it back to 1.0.
    m_magnification *= FMMediaRows::kZoomIn;
    update();
}
void JJIKImageQLWC::zoomOut() {
    m_magnification *= FMMediaRows::kZoomOut;
    update();
}
void JJIKImageQLWC::rotate() {
    if (m_shown.isNull()) return;
    // Turns the copy already turned, a quarter counter-clockwise, so four presses come round to
    // the start. m_image stays as it was.
    m_shown = m_shown.transformed(QTransform().rotate(-90));
    update();
}

void JJIKImageQLWC::copyAddress() {
    if (!currentUrl().isEmpty()) QApplication::clipboard()->setText(currentUrl());
}

// Writes the bytes as downloaded, so neither rotation nor zoom reaches the saved file.
QString JJIKImageQLWC::saveAs() { return JJQuickLookWC::saveBytesAs(this, currentUrl(), m_bytes); }

void JJIKImageQLWC::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect page(0, kStrip, width(), height() - kStrip);
    p.fillRect(rect(), QColor(244, 244, 244));
    // The buttons' strip, set off from the page.
    p.fillRect(QRect(0, 0, width(), kStrip), QColor(250, 250, 250));
    p.fillRect(QRect(0, kStrip - 1, width(), 1), QColor(228, 228, 228));
    if (m_shown.isNull()) return;
    p.setClipRect(page);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted into the page less 30 points, never enlarged, then zoomed about the centre.
    QSizeF size = QSizeF(m_shown.size());
    // In a window of 500 × 480 the page is 500 × 430 and the room 470 × 400. A picture of 940 ×
    // 400 is scaled to 470 × 200, while one of 100 × 100 keeps its size. The lower bound of 1
    // keeps the room from becoming empty or negative.
    const QSizeF room(std::max(1, page.width() - 30), std::max(1, page.height() - 30));
    if (size.width() > room.width() || size.height() > room.height()) size.scale(room, Qt::KeepAspectRatio);
    // Zoom comes after the fitting, so the picture may outgrow the page; the clip set above keeps
    // it off the strip.
    size *= m_magnification;
    const QPointF c = QRectF(page).center();
    p.drawImage(QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()), m_shown);
}

void JJIKImageQLWC::keyPressEvent(QKeyEvent* e) {
    if (JJQuickLookWC::handleViewerKey(this, e)) return;
    FMWindow::keyPressEvent(e);
    // No key goes on to the default handling.
    e->accept();
}

void JJIKImageQLWC::mousePressEvent(QMouseEvent* e) {
    // A right click on the page offers the share menu where it was made.
    if (e->button() == Qt::RightButton && e->position().y() >= kStrip) {
        // Without a current address there is no menu, and the click is still taken.
        if (QMenu* menu = shareMenu()) menu->popup(e->globalPosition().toPoint());
        e->accept();
        return;
    }
    FMWindow::mousePressEvent(e);
}

void JJIKImageQLWC::contextMenuEvent(QContextMenuEvent* e) {
    // The press above has answered a mouse's; the menu key opens it mid-page.
    if (e->reason() != QContextMenuEvent::Keyboard) {
        e->accept();
        return;
    }
    if (QMenu* menu = shareMenu()) menu->popup(mapToGlobal(QPoint(width() / 2, kStrip + (height() - kStrip) / 2)));
    e->accept();
}

void JJIKImageQLWC::closeEvent(QCloseEvent* e) {
    // The base class goes first because it may refuse the close; the load and the focus are then
    // left alone.
    FMWindow::closeEvent(e);
    if (!e->isAccepted()) return; // in full screen it only left full screen
    // Kept for the next showing: a load still running stops with the window.
    if (m_ticket) FMImageLoader::shared()->stop(m_ticket);
    m_ticket = 0;
    if (m_owner) m_owner->activateWindow();
}

void JJIKImageQLWC::resizeEvent(QResizeEvent* e) {
    FMWindow::resizeEvent(e);
    updateButtons();
}
