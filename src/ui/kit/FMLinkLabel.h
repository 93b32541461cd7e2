#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <memory>

// One rectangle of one clickable range (a range over two lines has two).
struct FMLinkLabelInfo {
    QRectF rect;
    qsizetype location = 0;
    qsizetype length = 0;
    qint64 tag = 0; // 0 for ranges that carry a link
    bool contains(qsizetype index) const { return location <= index && index < location + length; }
};

// A read-only, multi-line label whose text has clickable ranges: ranges that
// carry a link, and ranges registered with a tag. Over them the pointer is a
// pointing hand; a click hands the range's tag and range to the caller. The
// text is always plain: formats are set per range, never read from markup.
// The ranges are reached by keyboard too: Tab (and the arrow keys) move from
// range to range, Return or Space clicks the one in focus, and its text is
// then the label's accessible name.
class FMLinkLabel : public QWidget {
    Q_OBJECT
public:
    explicit FMLinkLabel(QWidget* parent = nullptr);

    // Replaces the whole text (label font, label colour).
    void setText(const QString& text);
    QString text() const;
    void setTextColor(const QColor& color);
    void setFont(const QFont& font);
    // Formats a range (UTF-16 units) of the current text.
    void setColorInRange(qsizetype location, qsizetype length, const QColor& color);
    void setLinkInRange(qsizetype location, qsizetype length, const QString& url);
    // Registers a clickable range with a tag. Registered ranges are never
    // removed; their rectangles follow the label's current layout.
    void addClickInRange(qsizetype location, qsizetype length, qint64 tag);

    // The link ranges of the current text, in text order (empty when none).
    QList<FMLinkLabelInfo> linkInfos() const;
    // The registered ranges, one record per rectangle, in registration order.
    QList<FMLinkLabelInfo> customInfos() const;
    // The character nearest to the point; -1 when the text is empty.
    qsizetype characterIndexAt(const QPointF& point) const;
    // The rectangles a range occupies in the current layout.
    QList<QRectF> rectsForRange(qsizetype location, qsizetype length) const;

    // What a click (or the keyboard) on a range does.
    std::function<void(qint64 tag, qsizetype location, qsizetype length)> didClickInRangeActions;

    // The range the keyboard focus is on (-1: none), in text order among
    // every clickable range.
    int focusedRange() const { return m_focusRange; }
    // Every clickable range (links, then registered ones with their tags)
    // once, in text order.
    QList<FMLinkLabelInfo> clickableRanges() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QTextDocument* layoutDocument() const;
    void updateCursor(const QPointF& point);
    void activate(const FMLinkLabelInfo& info);
    void setFocusRange(int index);
    void updateFocusPolicy();

    std::unique_ptr<QTextDocument> m_doc;
    QColor m_color = QColor(40, 40, 40);
    struct Registered { qsizetype location; qsizetype length; qint64 tag; };
    QList<Registered> m_registered;
    int m_focusRange = -1;
};
