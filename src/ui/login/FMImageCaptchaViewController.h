#pragma once

#include "ui/kit/FMImageView.h"
#include "ui/kit/FMView.h"

#include <QPointer>

#include <functional>
#include <memory>

class FMCaptchaModel;
class FMImageCaptchaReactor;
class FMLabel;
class QPushButton;

// The slider knob: hands its mouse events to blocks.
class FMImageCaptchaMoveView : public FMImageView {
    Q_OBJECT
public:
    using FMImageView::FMImageView;
    std::function<void(QMouseEvent*)> mouseDownBlock;
    std::function<void(QMouseEvent*)> mouseDraggedBlock;
    std::function<void(QMouseEvent*)> mouseUpBlock;
    bool isCanDragged = false;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// The darkened area with the white panel: title, close button, the puzzle
// picture with its piece, the slider track and knob.
class FMImageCaptchaView : public FMView {
    Q_OBJECT
public:
    enum State : quint64 { Default = 0, Sliding = 1, Passed = 2, Failed = 3 };
    static constexpr double kDefaultBackWidth = 310;
    static constexpr double kDefaultBackHeight = 155;
    static constexpr double kDefaultPiece = 30;
    static constexpr int kKnob = 42;
    static constexpr int kTrackHeight = 40;
    static constexpr int kMargin = 15;

    explicit FMImageCaptchaView(QWidget* parent = nullptr);

    FMView* contentView = nullptr;
    FMLabel* titleLabel = nullptr;
    QPushButton* closeButton = nullptr;
    FMImageView* captchaBackImgView = nullptr;
    FMImageView* captchaMoveImgView = nullptr;
    FMView* slideBackView = nullptr;
    FMView* slideProgressView = nullptr;
    FMImageCaptchaMoveView* slideMoveButton = nullptr;

    quint64 state() const { return m_state; }
    void updateCapchaState(quint64 state);
    // Picture and piece sizes (0 = the default); lays the panel out again.
    void setPuzzleSizes(const QSizeF& back, const QSizeF& piece);
    QSizeF backSize() const { return m_back; }
    QSizeF pieceSize() const { return m_piece; }

    // Where a drag to pointer x (in panel coordinates) puts knob and piece,
    // the knob held `grab` points right of its left edge: the point of the
    // knob under the pointer stays under it, and the piece crosses the
    // picture while the knob crosses the track.
    struct DragPosition {
        double offset = 0;    // of the knob from the track's start
        double knobLeft = 0;  // in the panel
        double pieceLeft = 0; // in the picture
    };
    static DragPosition dragPosition(double pointerX, double grab, double trackLeft, double trackWidth,
                                     double knobWidth, double backWidth, double pieceWidth);
    // A press on the knob `grab` points right of its left edge starts a drag.
    void grabKnob(double grab) { m_grab = grab; }
    // Moves knob and piece as a drag to pointer x (panel coordinates) does.
    void dragTo(double pointerX);
    // The piece's left edge in the picture.
    double pieceLeft() const;

    std::function<void(QMouseEvent*)> didClickBackBlock;

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void layoutPanel();
    void placeProgress();

    quint64 m_state = Default;
    QSizeF m_back{kDefaultBackWidth, kDefaultBackHeight};
    QSizeF m_piece{kDefaultPiece, kDefaultPiece};
    double m_offset = 0; // knob offset along the track
    double m_pieceLeft = 0;
    double m_grab = 0;   // where the knob is held, from its left edge
};

// The slider captcha screen, pushed by the SMS road. A passed check hands the
// verification text to completeBlock one second later and pops the screen
// (only while it is still on top); closing calls nothing.
class FMImageCaptchaViewController : public FMViewController {
    Q_OBJECT
public:
    explicit FMImageCaptchaViewController(QObject* parent = nullptr);
    ~FMImageCaptchaViewController() override;

    std::function<void(const QString& verification)> completeBlock;

    FMImageCaptchaView* mainView();
    std::shared_ptr<FMImageCaptchaReactor> reactor() const { return m_reactor; }

    void requestData();
    void updateView();
    void check();
    void hide();

    static constexpr double kResultDelay = 1.0;

protected:
    void viewInitSubViews() override;
    void bindActions() override;
    void viewDidLoad() override;

private:
    FMImageCaptchaView* m_view = nullptr;
    std::shared_ptr<FMImageCaptchaReactor> m_reactor;
};
