/*
 * Runs the shared life of a call panel: an overlay that covers its host, shows the peer, rings and
 * then removes itself. The peer's id and name have to be set before showOver(), which builds the
 * views, watches the peer's avatar and follows the host's size. startRing() drives timerAction()
 * once a second until ringTimedOut() is due or actionQuit() ends the panel. After that m_closed
 * turns further ticks and quits into no-ops.
 */
#include "ui/calls/FMCallPanelBase.h"

#include "ui/kit/FMAvatarProvider.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kBoxColor(31, 32, 37);

} // namespace

FMCallPanelBase::FMCallPanelBase(QWidget* parent) : FMView(parent), m_clock(JXTimerSource::shared()) {
    // A plain close() deletes the panel too, so whoever keeps a pointer to it needs a guarded one.
    setAttribute(Qt::WA_DeleteOnClose);
}

void FMCallPanelBase::initSubViews() {
    FMView::initSubViews();
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("callContent"));
    m_content->setFixedSize(300, 340);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 36, 20, 28);
    column->setSpacing(14);
    // The older clickable image view; nothing listens to its click here, so
    // it stays out of the focus chain.
    m_avatar = new JXImageView;
    m_avatar->setFocusPolicy(Qt::NoFocus);
    m_avatar->setObjectName(QStringLiteral("callAvatar"));
    m_avatar->setFixedSize(kAvatarSide, kAvatarSide);
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    m_name = new QLabel;
    // The name is foreign text; with its default format a QLabel would render markup found in it.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(m_toUserName);
    m_name->setStyleSheet(QStringLiteral("color: white; font-size: 18px;"));
    m_name->setAlignment(Qt::AlignCenter);
    column->addWidget(m_name);
    m_tip = new QLabel;
    m_tip->setTextFormat(Qt::PlainText);
    m_tip->setStyleSheet(QStringLiteral("color: #b8b8c0; font-size: 14px;"));
    m_tip->setAlignment(Qt::AlignCenter);
    // A longer text (other languages) wraps rather than being cut.
    m_tip->setWordWrap(true);
    column->addWidget(m_tip);
    column->addStretch(1);
    m_buttons = new QWidget;
    auto* row = new QHBoxLayout(m_buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(40);
    // addButton() adds a stretch after each button, so with this leading one they spread evenly:
    // two buttons give stretch, button, stretch, button, stretch.
    row->addStretch(1);
    column->addWidget(m_buttons);
}

// Unwatches the id that was really watched, since m_toUserId may have been set anew in the
// meantime.
FMCallPanelBase::~FMCallPanelBase() { FMAvatarProvider::shared().unwatch(m_watchedId, this); }

void FMCallPanelBase::refreshAvatar() {
    if (!m_avatar) return;
    // The peer's own picture, round; its initials until it is there.
    m_avatar->setImage(FMAvatarProvider::shared().avatar(m_toUserId, false, kAvatarSide, devicePixelRatioF(),
                                                          kAvatarSide / 2.0, m_toUserName));
}

QPixmap FMCallPanelBase::avatarPicture() const { return m_avatar ? m_avatar->image() : QPixmap(); }

QString FMCallPanelBase::tipText() const { return m_tip ? m_tip->text() : QString(); }

void FMCallPanelBase::setTip(const QString& text) {
    // The label exists only once the views are built. Subclasses also call this from their
    // initSubViews(), so setUp() must bear being entered while it is building.
    setUp();
    m_tip->setText(text);
}

QPushButton* FMCallPanelBase::addButton(const QString& title, const QColor& color) {
    setUp();
    auto* b = new QPushButton(title);
    b->setFixedSize(90, 36);
    b->setAccessibleName(title);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 18px;"
                                    " font-size: 14px; }").arg(color.name()));
    // The cast relies on initSubViews() giving m_buttons a QHBoxLayout; change both together.
    auto* row = static_cast<QHBoxLayout*>(m_buttons->layout());
    row->addWidget(b);
    row->addStretch(1);
    return b;
}

void FMCallPanelBase::showOver(QWidget* host) {
    setUp();
    // The label took its text when the views were built; a name set later shows up only through
    // this line.
    m_name->setText(m_toUserName);
    refreshAvatar();
    // The picture replaces the initials when it arrives (or changes).
    FMAvatarProvider::shared().unwatch(m_watchedId, this);
    m_watchedId = m_toUserId;
    QPointer<FMCallPanelBase> self(this);
    FMAvatarProvider::shared().watch(m_toUserId, this, [self] {
        if (self) self->refreshAvatar();
    });
    if (host) {
        // setParent() hides a widget, hence the show() further down. Without a host the panel
        // stays a window of its own and no filter is installed.
        setParent(host);
        setGeometry(host->rect());
        host->installEventFilter(this);
    }
    m_content->move((width() - m_content->width()) / 2, (height() - m_content->height()) / 2);
    show();
    raise();
}

bool FMCallPanelBase::eventFilter(QObject* watched, QEvent* event) {
    // No layout manages the panel, so it copies the host's new size itself and centres the box
    // again. The event goes on to the base and still reaches the host.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        m_content->move((width() - m_content->width()) / 2, (height() - m_content->height()) / 2);
    }
    return FMView::eventFilter(watched, event);
}

void FMCallPanelBase::paintEvent(QPaintEvent* e) {
    Q_UNUSED(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
    QPainterPath box;
    // The box is painted here, behind m_content, and takes its place from that widget's geometry.
    box.addRoundedRect(QRectF(m_content->geometry()), 3, 3);
    p.fillPath(box, kBoxColor);
}

void FMCallPanelBase::startRing() {
    m_timerNum = 0;
    QPointer<FMCallPanelBase> self(this);
    m_timer = m_clock->schedule(1.0, true, [self] {
        if (self) self->timerAction();
    });
}

void FMCallPanelBase::timerAction() {
    if (m_closed) return;
    // On the 31st tick before is 30 and 30 + 1 reaches kRingTicks. Timer and count are cleared
    // before ringTimedOut(), because that call may close the panel.
    const int before = m_timerNum++;
    if (before + 1 >= kRingTicks) {
        if (m_timer) m_timer->invalidate();
        m_timer.reset();
        m_timerNum = 0;
        ringTimedOut();
    }
}

void FMCallPanelBase::actionQuit() {
    if (m_closed) return;
    m_closed = true;
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    m_newMsg = FMSubscription();
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    // This often runs inside a button's click or the timer's callback, so deletion has to wait for
    // the event loop; deleting at once would destroy an object still in use.
    deleteLater();
}
