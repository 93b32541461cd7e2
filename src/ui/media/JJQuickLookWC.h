#pragma once

#include "ui/kit/FMWindow.h"

#include <QImage>
#include <QKeyEvent>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>

// The quick look: one window at a time paging through remote images, with
// previous and next, zoom in and out about the centre, a quarter-turn
// rotation, opening in the desktop's application, and a menu to copy the
// address or save the image. It opens at the given rectangle (at least 80
// high) and moves to the image's fitted, centred frame once the image is
// there (FMMediaRows::quickLookFrame); a page change keeps the left and top
// edges. Keys: Space closes, and Escape and Ctrl+W as in every window;
// Ctrl+Left / Ctrl+Right zoom out / in; Left or Up the previous page, Right
// or Down the next. Closing gives the focus back to the owner window. Images
// decode off the main thread.
class JJQuickLookWC : public FMWindow {
    Q_OBJECT
public:
    // Opens (or reuses) the one quick look, serving `session` (it closes when
    // that ends); nothing for an index beyond the items.
    static JJQuickLookWC* showWindowByData(const QStringList& urls, int index, const QRect& fromRect,
                                           QWidget* owner = nullptr, FMAccountSession* session = nullptr);
    static JJQuickLookWC* shared();

    // Where "save as" asks for a path (a file dialog by default; tests set it).
    static std::function<QString(QWidget* parent, const QString& proposed)>& askSavePath();
    // Asks where to save and writes the downloaded bytes of the image at
    // url there; answers the error shown (also on parent), empty otherwise.
    static QString saveBytesAs(QWidget* parent, const QString& url, const QByteArray& bytes);
    // The key table both image windows share, beside the keys that close
    // every window: Space closes, Left/Right page (with Ctrl: zoom), Up/Down
    // page. Answers whether the key was one of these (then taken).
    template <class Window>
    static bool handleViewerKey(Window* w, QKeyEvent* e);
    // The button strip both image windows share, left to right: previous,
    // next, zoom out, zoom in, rotate, open in the desktop's application and
    // share (its menu under the button); named `prefix` + "Back", "Next",
    // "ZoomOut", "ZoomIn", "Rotate", "Open", "Share".
    template <class Window>
    static QList<QPushButton*> viewerButtons(Window* w, const QString& prefix);
    // Hands the shown image's address to the desktop's application, a web
    // address only; tells the person when it is none or nothing opened it.
    static void openInApplication(const QString& url);
    // The image loader both image windows share: loads `url` and decodes it
    // off the main thread. While `window` lives, `fetched` runs once the
    // bytes are in (the ticket answered is spent then), then `done` with the
    // bytes and the image (null: they did not decode). Answers the loader's
    // ticket, 0 when the bytes were in at once.
    static quint64 loadImage(QWidget* window, const QString& url, std::function<void()> fetched,
                             std::function<void(const QByteArray& bytes, const QImage& image)> done);

    QStringList items() const { return m_items; }
    int currentIndex() const { return m_index; }
    QString currentUrl() const { return m_index >= 0 && m_index < m_items.size() ? m_items[m_index] : QString(); }
    QImage currentImage() const { return m_image; }
    QImage shownImage() const { return m_shown; }
    double magnification() const { return m_magnification; }
    // Where the picture is drawn (zoomed and moved), in the window.
    QRect pictureRect() const { return imageRect(); }
    int quarterTurns() const { return m_turns; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* nextButton() const { return m_next; }

    void previous();
    void next();
    void zoomIn();
    void zoomOut();
    void rotate();
    void copyAddress();
    // Saves the shown page's downloaded image at the path asked for;
    // answers the error text shown (empty on success or when cancelled).
    QString saveAs();
    QMenu* shareMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A drag or a scroll moves a zoomed picture within its page.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    explicit JJQuickLookWC(QWidget* parent = nullptr);
    static QPushButton* viewerButton(QWidget* window, const char* glyph, const QString& name, const char* titleKey);
    void open(const QStringList& urls, int index, const QRect& fromRect, QWidget* owner);
    void showPage(bool keepTopLeft);
    void pageLoaded(const QString& url, const QByteArray& bytes, const QImage& image, bool keepTopLeft);
    void updateButtons();
    void zoomBy(double factor);
    QRect imageRect() const;
    QRectF centredImageRect() const;
    QRect pageRect() const;
    void clampOffset();
    void panBy(const QPointF& delta);

    QStringList m_items;
    int m_index = 0;
    QPointer<QWidget> m_owner;
    QByteArray m_bytes;
    QImage m_image;  // the page's image as loaded
    QImage m_shown;  // after rotation
    double m_magnification = 1.0;
    int m_turns = 0;
    QPointF m_offset; // scroll of a zoomed image, in image-view points
    QPointF m_dragFrom;
    bool m_dragging = false;
    quint64 m_ticket = 0;
    QList<QPushButton*> m_buttons; // the strip, left to right
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPointer<QMenu> m_menu;
};

template <class Window>
bool JJQuickLookWC::handleViewerKey(Window* w, QKeyEvent* e) {
    const bool command = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Space: w->closeWindow(); break;
    case Qt::Key_Left: command ? w->zoomOut() : w->previous(); break;
    case Qt::Key_Right: command ? w->zoomIn() : w->next(); break;
    case Qt::Key_Up: w->previous(); break;
    case Qt::Key_Down: w->next(); break;
    default: return false;
    }
    e->accept();
    return true;
}

template <class Window>
QList<QPushButton*> JJQuickLookWC::viewerButtons(Window* w, const QString& prefix) {
    struct Entry {
        const char* glyph;
        const char* name;
        const char* title;
        void (Window::*action)();
    };
    static const Entry entries[] = {
        {"‹", "Back", "上一张", &Window::previous}, {"›", "Next", "下一张", &Window::next},
        {"−", "ZoomOut", "缩小", &Window::zoomOut}, {"+", "ZoomIn", "放大", &Window::zoomIn},
        {"⟲", "Rotate", "旋转", &Window::rotate},
    };
    QList<QPushButton*> strip;
    for (const Entry& e : entries) {
        strip << viewerButton(w, e.glyph, prefix + QLatin1String(e.name), e.title);
        QObject::connect(strip.last(), &QPushButton::clicked, w, e.action);
    }
    QPushButton* open = viewerButton(w, "↗", prefix + QLatin1String("Open"), "用默认应用打开");
    QObject::connect(open, &QPushButton::clicked, w, [w] { openInApplication(w->currentUrl()); });
    QPushButton* share = viewerButton(w, "…", prefix + QLatin1String("Share"), "分享...");
    QObject::connect(share, &QPushButton::clicked, w, [w, share] {
        if (QMenu* menu = w->shareMenu()) menu->popup(share->mapToGlobal(QPoint(0, share->height())));
    });
    return strip << open << share;
}
