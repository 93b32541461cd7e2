#pragma once

#include "presentation/FMEmojiManager.h"
#include "ui/kit/FMView.h"
#include "ui/kit/JXPageControl.h"

#include <QImage>
#include <QPointer>

// The emoji picker: pages of 24 emoji (4 rows of 6) 300 x 220, painted in
// one view, with page dots along the bottom; a wheel turn or a dot changes the page.
// A click hands the image's file name and the English token over and closes
// the picker, which opens on the first page next time. Shown over its window
// as a pop-over: Escape or a press outside it closes it too.
class FMEmojiPickerView : public FMView, public JXPageControlDelegate {
    Q_OBJECT
public:
    static constexpr int kHeight = FMEmojiGrid::kPageHeight; // the dots lie over its bottom 30

    explicit FMEmojiPickerView(const FMEmojiManager& emoji = FMEmojiManager::shared(), QWidget* parent = nullptr);

    int page() const { return m_page; }
    void setPage(int page);
    int pageCount() const { return FMEmojiGrid::pageCount(int(m_emoji.faceStrArr().size())); }
    // Picks the emoji of that index (what a click on it does).
    void select(int index);
    // Hides the picker and goes back to the first page.
    void backBtnAction();
    // What its button does: opens it over its window with its bottom-left at
    // `bottomLeft` (its parent's coordinates, kept inside the window's top),
    // or closes it when open.
    void toggleFrom(QWidget* button, QPoint bottomLeft);

    void pageControlSelectIndex(JXPageControl* control, qint64 index) override;
    QSize sizeHint() const override { return {FMEmojiGrid::kPageWidth, kHeight}; }

Q_SIGNALS:
    void emojiSelected(const QString& imageName, const QString& token);

protected:
    void initSubViews() override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    int indexAt(QPoint p) const;
    QImage imageOf(int index) const;

    const FMEmojiManager& m_emoji;
    QPointer<QWidget> m_button; // the one that opened it
    JXPageControl* m_dots = nullptr;
    int m_page = 0;
    int m_hover = -1;
    mutable QHash<int, QImage> m_images;
};
