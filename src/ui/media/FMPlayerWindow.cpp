/*
 * Plays a video in a window through a player that belongs to a separately loaded module, reached
 * by a table of calls. The constructor fetches the table and opens a player, initSubViews places
 * the player's view, and setUrl hands over what to load. m_url holds the address last loaded until
 * stop clears it. Without the module or a player the calls to the device are skipped and the
 * window stays empty.
 */
#include "ui/media/FMPlayerWindow.h"

#include "files/FMVideoDevice.h"
#include "foundation/FMModule.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The lookup runs once; its result is kept even when null, so a failed one is not tried again.
const FMVideoDeviceCalls* videoCalls() {
    static const FMVideoDeviceCalls* const calls = FMModule::callTable<FMVideoDeviceCalls>(
        QStringLiteral("quib_video.so"), kFMVideoDeviceCallsGetter, kFMVideoDeviceCallsVersion);
    return calls;
}
} // namespace

FMPlayerWindow::FMPlayerWindow(QWidget* parent) : FMWindow(parent) {
    setObjectName(QStringLiteral("playerWindow"));
    m_background = Qt::white;
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::CustomizeWindowHint);
    resize(500, 500);
    m_calls = videoCalls();
    // The window goes along as the context that the static ended() casts back.
    if (m_calls) m_player = m_calls->open(&FMPlayerWindow::ended, this);
}

void FMPlayerWindow::initSubViews() {
    FMWindow::initSubViews();
    auto* layout = new QVBoxLayout(contentView());
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_player) layout->addWidget(static_cast<QWidget*>(m_calls->view(m_player)));
}

FMPlayerWindow::~FMPlayerWindow() {
    if (m_player) m_calls->close(m_player);
}

FMPlayerWindow* FMPlayerWindow::shared() {
    static QPointer<FMPlayerWindow> window;
    if (!window) {
        window = new FMPlayerWindow;
        window->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return window;
}

void FMPlayerWindow::ended(void* context) {
    auto* self = static_cast<FMPlayerWindow*>(context);
    self->m_playEnd.sendNext(self->m_url);
}

void FMPlayerWindow::setUrl(const QString& url) {
    if (url.isEmpty()) {
        stop();
        return;
    }
    // The same address is not loaded twice, but stop() empties m_url, so after closing it loads
    // afresh.
    if (url == m_url) {
        showWindow();
        return;
    }
    m_url = url;
    const bool local = QFileInfo(url).isFile();
    setWindowTitle(local ? QFileInfo(url).fileName() : QFileInfo(QUrl(url).path()).fileName());
    if (m_player) m_calls->load(m_player, url.toUtf8().constData(), local);
}

void FMPlayerWindow::play() {
    if (m_player) m_calls->play(m_player);
}
void FMPlayerWindow::pause() {
    if (m_player) m_calls->pause(m_player);
}
void FMPlayerWindow::stop() {
    if (m_player) m_calls->stop(m_player);
    m_url.clear();
}

void FMPlayerWindow::closeWindow() {
    // In full screen it only leaves full screen, empty.
    stop();
    FMWindow::closeWindow();
}
