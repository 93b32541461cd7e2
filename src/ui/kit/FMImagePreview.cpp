/*
 * Shows one picture in a window of its own and can close itself after a countdown. A new address
 * is either read as a local file or handed to the image loader; both ways end in showData, which
 * plays the bytes as a movie, decodes them as a still, or falls back to the placeholder. The
 * countdown starts only after that step. The loader's ticket and the timer are the work still
 * pending, and the destructor ends both. Functions that touch the child views from outside call
 * setUp() first, as those views are made in initSubViews.
 */
#include "ui/kit/FMImagePreview.h"
#include "ui/kit/FMTheme.h"

#include "files/FMImageLoader.h"
#include "foundation/FMFileManager.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMProgressView.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMView.h"
#include "ui/kit/ProfilePhotoView.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMovie>
#include <QScreen>
#include <QUrl>

FMImagePreview::FMImagePreview(QWidget* parent) : FMWindow(parent) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setMinimumSize(500, 500);
    resize(500, 500);
    // On a screen smaller than 500 x 500 the maximum is raised to the minimum size, so the two
    // limits cannot contradict each other.
    if (QWidget* main = FMKit::mainWindow())
        if (QScreen* s = main->screen()) setMaximumSize(s->availableGeometry().size().expandedTo(QSize(500, 500)));
}

FMImagePreview::~FMImagePreview() {
    if (m_timer) m_timer->invalidate();
    if (m_ticket) FMImageLoader::shared()->cancel(m_ticket);
}

void FMImagePreview::initSubViews() {
    FMWindow::initSubViews();
    m_imgView = new FMImageView(this);
    m_imgView->setBackgroundColor(Qt::transparent);
    m_imgView->setImageMode(FMImageView::AspectFit);
    m_imgView->setMinimumSize(500, 500);
    m_countdown = FMView::make<FMView>(this);
    m_countdown->setBackgroundColor(FMTheme::color(FMTheme::Color::Shade));
    m_countdown->hide();
    m_progress = FMProgressView::initWithStyle(FMProgressView::Ring, m_countdown);
    m_progress->setTintColor(FMTheme::color(FMTheme::Color::OnShade));
    m_progress->setSubTintColor(Qt::transparent);
    m_progress->setRingLineWidth(3);
    m_progress->setProgress(0);
    m_timeLabel = new FMLabel(m_countdown);
    m_timeLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel->setTextColor(FMTheme::color(FMTheme::Color::OnShade));
    m_timeLabel->setFont(FMTheme::font(FMTheme::Font::Large));
    // The label is inset by the ring's line width of 3 on each side (3 + 20 + 3 = 26), so the
    // number sits inside the ring.
    m_progress->setGeometry(0, 0, 26, 26);
    m_timeLabel->setGeometry(3, 3, 20, 20);
    layoutCountdown();
}

void FMImagePreview::layoutCountdown() {
    // A resize may arrive before initSubViews has made the views.
    if (!m_imgView) return;
    m_imgView->setGeometry(rect());
    // The badge keeps 20 from the top and right edges: at a width of 500 it starts at x = 454.
    m_countdown->setGeometry(width() - 20 - 26, 20, 26, 26);
    m_countdown->raise();
}

void FMImagePreview::resizeEvent(QResizeEvent* e) {
    FMWindow::resizeEvent(e);
    layoutCountdown();
}

void FMImagePreview::changeEvent(QEvent* e) {
    FMWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        m_background = isFullScreen() ? QColor(Qt::transparent) : FMTheme::color(FMTheme::Color::WindowBackground);
}

// Both sides are compared as canonical paths, so ".." parts and symbolic links are resolved before
// the test. The added slash makes the match end at a folder name: a root "/a/cache" doesn't admit
// "/a/cache2/x.png".
bool FMImagePreview::isAllowedLocalPath(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile()) return false;
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) return false;
    auto manager = FMFileManager::sharedManager();
    for (const QString& root : {manager->cacheRootPath(), manager->libraryRootPath()}) {
        const QString base = QFileInfo(root).canonicalFilePath();
        // A root that doesn't exist has an empty canonical path; without this test the prefix
        // would be just "/" and match every absolute path.
        if (!base.isEmpty() && canonical.startsWith(base + QLatin1Char('/'))) return true;
    }
    return false;
}

void FMImagePreview::showData(const QByteArray& data) {
    // The movie reads from the buffer, so it is deleted first.
    delete m_movie;
    m_movie = nullptr;
    delete m_movieData;
    m_movieData = nullptr;
    if (m_animates && !data.isEmpty()) {
        // The buffer is a member because the movie goes on reading from it while it plays. If the
        // bytes are no valid movie, control falls through to the still picture below.
        m_movieData = new QBuffer(this);
        m_movieData->setData(data);
        m_movieData->open(QIODevice::ReadOnly);
        m_movie = new QMovie(m_movieData, QByteArray(), this);
        if (m_movie->isValid()) {
            connect(m_movie, &QMovie::frameChanged, this, [this] { m_imgView->setImage(m_movie->currentPixmap()); });
            m_movie->start();
            m_imgView->setImage(m_movie->currentPixmap());
            return;
        }
    }
    QPixmap picture;
    if (!data.isEmpty()) picture.loadFromData(data);
    m_imgView->setImage(picture.isNull() ? m_placeholder : picture);
}

void FMImagePreview::setFileName(const QString& name) {
    m_fileName = name;
    if (!name.isEmpty()) setWindowTitle(name);
}

void FMImagePreview::setPlaceholder(const QPixmap& picture) {
    setUp();
    m_placeholder = picture;
    // A picture already on show, even an earlier placeholder, stays until the next showData.
    if (m_imgView->image().isNull()) m_imgView->setImage(picture);
}

// Set isNeedCountdown before calling this: it decides whether the loader may cache the picture,
// and for a local file the countdown is started before this returns.
void FMImagePreview::setUrl(const QString& url) {
    if (url.isEmpty() || url == m_url) return;
    setUp();
    m_url = url;
    setWindowTitle(!m_fileName.isEmpty() ? m_fileName
                                         : QFileInfo(QUrl(url).path().isEmpty() ? url : QUrl(url).path()).fileName());
    m_animates = QFileInfo(url).suffix().toLower() == QLatin1String("gif");
    m_countdown->hide();
    // The earlier load is cancelled so that its late result cannot replace the new picture.
    if (m_ticket) FMImageLoader::shared()->cancel(m_ticket);
    m_ticket = 0;

    if (QFileInfo(url).isFile()) {
        // Only files of the application's own folders; any other path is
        // refused rather than read.
        QByteArray data;
        // A refused path leaves the data empty, so showData puts up the placeholder.
        if (isAllowedLocalPath(url)) {
            QFile file(url);
            if (file.open(QIODevice::ReadOnly)) data = file.read(64 * 1024 * 1024);
        }
        showData(data);
        if (isNeedCountdown) startCountdown();
        return;
    }
    // The result may come after the window is gone, so the callback holds only a guarded pointer.
    QPointer<FMImagePreview> self(this);
    const auto done = [self](const QByteArray& data, const QString&) {
        if (!self) return;
        self->m_ticket = 0;
        self->showData(data);
        self->m_loadSuccess.sendNext(QVariant());
        if (self->isNeedCountdown) self->startCountdown();
    };
    // Remote pictures come over http(s) only; anything else is a failed load.
    // A burn picture (shown with the countdown) is never written to the caches.
    m_ticket = FMImageLoader::shared()->load(url, isNeedCountdown ? FMImageLoader::DontCache : FMImageLoader::None, done);
}

void FMImagePreview::startCountdown() {
    // A countdown already running goes on; a second call doesn't set it back to 10.
    if (m_timer) return;
    setUp();
    m_timeCount = 10;
    m_progress->setProgress(0);
    QPointer<FMImagePreview> self(this);
    m_timer = FMKit::clock().schedule(1.0, true, [self] {
        if (!self) return;
        self->m_countdown->show();
        // The first tick shows 10 with an empty ring, the next 9 with 0.1, and the eleventh shows
        // 0 with a full ring and closes the window.
        self->m_progress->setProgress(1.0 - double(self->m_timeCount) / 10.0);
        self->m_timeLabel->setText(QString::number(self->m_timeCount));
        if (self->m_timeCount < 1) self->closeWindow();
        // Closing may have destroyed the window, so the pointer is tested again before the count
        // is touched.
        if (self) self->m_timeCount -= 1;
    });
}

// The timer is stopped first so that no tick follows, and dropping it makes isCountingDown false.
// Listeners of closeEndSubject hear before the base class closes the window.
void FMImagePreview::closeWindow() {
    if (m_timer) m_timer->invalidate();
    m_timer.reset();
    m_closeEnd.sendNext(QVariant());
    FMWindow::closeWindow();
}
