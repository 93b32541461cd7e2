/*
 * Shades a host widget, flips one round button between a start and a stop title, and passes each
 * press to a callback. The button's title is the only record of whether recording is on: pressing
 * and asking both compare it with the start title. Showing moves the overlay into the host and
 * watches the host's resizes; closing takes the watch off again, after reporting a recording that
 * is still running.
 */
#include "ui/media/JXVoiceRecordViewController.h"

#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString startTitle() { return FMKit::localized(QStringLiteral("开始录制")); }
QString stopTitle() { return FMKit::localized(QStringLiteral("停止录制")); }
} // namespace

JXVoiceRecordViewController::JXVoiceRecordViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voiceRecordOverlay"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("voiceRecordContent"));
    m_content->setFixedSize(240, 200);  // the record button, 120 across, in the middle
    m_content->setAutoFillBackground(true);
    QPalette white = m_content->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_content->setPalette(white);

    m_close = new QPushButton(QStringLiteral("✕"), m_content);
    m_close->setObjectName(QStringLiteral("voiceRecordClose"));
    m_close->setFlat(true);
    m_close->setFixedSize(28, 28);
    // 208 + 28 = 236, so the button ends 4 short of the box's right edge, the same gap as at the
    // top.
    m_close->move(240 - 32, 4);
    connect(m_close, &QPushButton::clicked, this, &JXVoiceRecordViewController::close);

    m_record = new QPushButton(startTitle(), m_content);
    m_record->setObjectName(QStringLiteral("voiceRecordButton"));
    // Wide enough for the longer title in any language.
    m_record->setFixedSize(120, 120);
    m_record->move((240 - 120) / 2, 56);
    m_record->setFont(FMTheme::fontOfSize(12));
    connect(m_record, &QPushButton::clicked, this, &JXVoiceRecordViewController::pressRecord);
    auto* title = new QLabel(FMKit::localized(QStringLiteral("JX_Voice")), m_content);
    title->setGeometry(16, 14, 180, 24);
    title->setFont(FMTheme::fontOfSize(15, true));
    styleButton(false);
}

bool JXVoiceRecordViewController::isRecording() const { return m_record->text() != startTitle(); }

void JXVoiceRecordViewController::styleButton(bool recording) {
    const QColor color = recording ? QColor(Qt::red) : idleColor();
    // The radius of 60 is half the fixed size of 120, which makes the button a circle; the two
    // must change together.
    m_record->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 60px; }")
                                .arg(color.name()));
}

// Title and colour change before the callback runs, so a callback that asks isRecording already
// gets the new state.
void JXVoiceRecordViewController::pressRecord() {
    const bool start = m_record->text() == startTitle();
    m_record->setText(start ? stopTitle() : startTitle());
    styleButton(start);
    if (recordBtnAction) recordBtnAction(this, start);
}

// Deletion is deferred, so this can run from the close button's own click without destroying the
// button under its signal.
void JXVoiceRecordViewController::close() {
    // A recording left running would go on unseen: it is stopped and thrown away.
    if (isRecording() && closedWhileRecording) closedWhileRecording(this);
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    hide();
    deleteLater();
}

// `parent` must not be null. setParent hides a widget, so show has to come after it, and the
// overlay takes its size before the box is centred in it.
void JXVoiceRecordViewController::showOver(QWidget* parent) {
    setParent(parent);
    parent->installEventFilter(this);
    setGeometry(parent->rect());
    m_content->move((width() - m_content->width()) / 2, (height() - m_content->height()) / 2);
    raise();
    show();
}

bool JXVoiceRecordViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        m_content->move((width() - m_content->width()) / 2, (height() - m_content->height()) / 2);
    }
    // The host's events are only observed; it still handles its own resize.
    return false;
}

void JXVoiceRecordViewController::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
}
