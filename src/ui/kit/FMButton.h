#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPixmap>
#include <QSizeF>
#include <QWidget>

#include <functional>

class FMImageView;
class FMLabel;

// The toolkit's borderless button for an icon, a text, or both in a row or a
// column. Screens style it from outside and hear clicks through the clicked
// signal (or the older didClickEvent block). A Qt button: the left button,
// Space and Return click it; its text is its accessible name (an icon-only
// button is given one with setAccessibleName).
// The content (icon and text) is centred in the button and only held away
// from its edges by contentInsets. Arranging places the two views directly:
// no spacer widgets are made, however often the button is laid out.
class FMButton : public QAbstractButton {
    Q_OBJECT
public:
    // imagePosition: 0 icon left of the text, 1 right, 2 above, 3 below;
    // other values arrange nothing (both centred on top of each other).
    enum Position : quint64 { ImageLeft = 0, ImageRight = 1, ImageTop = 2, ImageBottom = 3 };

    explicit FMButton(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QPixmap image() const;
    void setImage(const QPixmap& image);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QFont font() const;
    void setFont(const QFont& font);

    // Every setter re-arranges at once and asks the layout for a new size.
    quint64 imagePosition() const { return m_position; }
    void setImagePosition(quint64 position);
    QSizeF imageSize() const { return m_imageSize; }
    void setImageSize(const QSizeF& size);
    double imagetextSpace() const { return m_space; }
    void setImagetextSpace(double space);
    QMarginsF contentInsets() const { return m_insets; }
    void setContentInsets(const QMarginsF& insets);

    qint64 customTag = 0;
    // False keeps clicks from clicked and didClickEvent; the look does not change.
    bool enable = true;
    std::function<void(FMButton*)> didClickEvent;

    QWidget* contentView() const { return m_content; }
    FMImageView* imageView() const { return m_imageView; }
    FMLabel* textLabel() const { return m_label; }

    // The arrangement pass: icon and text placed by imagePosition, the group
    // centred. Runs on resize and after the three setters above.
    void updateConstraints();
    // The size the content needs, insets included.
    QSize sizeHint() const override;
    // Whether the button draws the keyboard's focus ring now: it has the
    // focus, and the keyboard (not a click) put it there.
    bool showsKeyboardFocus() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    // A press that began on the button clicks wherever it is released.
    bool hitButton(const QPoint&) const override { return true; }

private:
    QSizeF labelSize() const;
    void requestPass();

    QWidget* m_content = nullptr;
    FMImageView* m_imageView = nullptr;
    FMLabel* m_label = nullptr;
    QColor m_textColor = Qt::black;
    quint64 m_position = ImageLeft;
    QSizeF m_imageSize{15, 15};
    double m_space = 0;
    QMarginsF m_insets;
};
