#pragma once

#include <QColor>
#include <QByteArray>
#include <QPixmap>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

class QPainter;

// The toolkit's image view: a background colour and five ways of fitting the
// image, worked out each time it is drawn. The image itself is never resized,
// so one image shown by several views looks right in each.
class FMImageView : public QWidget {
    Q_OBJECT
public:
    enum Mode : quint64 {
        AsIs = 0,       // stretched to the view, as a new view draws
        Stretch = 1,    // stretched to the view
        AspectFit = 2,  // largest size with the image's ratio inside the view
        AspectFill = 3, // smallest size with the image's ratio covering the view (clipped)
        FixedSize = 4,  // imageSize (the image's own size while that is empty)
    };

    explicit FMImageView(QWidget* parent = nullptr);

    QPixmap image() const { return m_image; }
    void setImage(const QPixmap& image);
    quint64 imageMode() const { return m_mode; }
    void setImageMode(quint64 mode);
    QSizeF imageSize() const { return m_imageSize; }
    // Sets the size and switches to FixedSize.
    void setImageSize(const QSizeF& size);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);
    // Rounds the view's corners: background and image are cut to the
    // rounded rectangle (half the shorter side or more makes a circle).
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

    // Where the image is drawn in the view's rectangle (empty: nothing drawn).
    QRectF imageRect() const;
    // The same rule for any image and view size.
    static QRectF fittedRect(quint64 mode, const QSizeF& image, const QSizeF& view, const QSizeF& fixedSize);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    // Background and fitted image.
    void paintImage(QPainter& p);

private:
    QPixmap m_image;
    quint64 m_mode = AsIs;
    QSizeF m_imageSize;
    QColor m_background;
    double m_cornerRadius = 0;
};

// The clickable image of the older chat rows (the resend, read and voice
// marks): a left press calls its delegate's `didTouch` method (one taking a
// JXImageView*); once an action is wanted (setChangeAlpha, or setDidTouch)
// the view dims to half while pressed. It takes the keyboard focus and
// clicks on Space or Return; an icon-only mark is named with
// setAccessibleName.
class JXImageView : public FMImageView {
    Q_OBJECT
public:
    explicit JXImageView(QWidget* parent = nullptr);

    // The delegate (held weakly) and its method's name, e.g. "onTouch" for
    // onTouch(JXImageView*); a later call replaces both. Switches the press
    // feedback on.
    void setDidTouch(QObject* delegate, const QByteArray& didTouch);
    QObject* delegate() const { return m_delegate.data(); }
    bool changeAlpha() const { return m_changeAlpha; }
    void setChangeAlpha(bool on);
    bool isPressed() const { return m_pressed; }
    // Stored for the rows; the view stays clickable whatever they say.
    bool selected = false;
    bool enabled = false;
    int animationType = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void touch();

    bool m_changeAlpha = false;
    bool m_pressed = false;
    QPointer<QObject> m_delegate;
    QByteArray m_didTouch;
};
