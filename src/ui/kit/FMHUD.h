#pragma once

#include "ui/kit/FMView.h"

#include <QPointer>

class FMImageView;
class FMLabel;

// The box in the middle of an overlay: a loading animation, an icon and a
// text, as its style says (bits: 1 animation, 2 icon, 4 text).
class FMHUDView : public FMView {
    Q_OBJECT
public:
    enum StyleBit : quint64 { Animation = 1, Icon = 2, Text = 4 };
    // The box keeps this far from the covered view's sides: it is never
    // wider than that view (a long message wraps instead of being cut).
    static constexpr int kWindowMargin = 20;

    explicit FMHUDView(QWidget* parent = nullptr);

    quint64 style() const { return m_style; }
    void setStyle(quint64 style) { m_style = style; }
    FMImageView* iconImgView() const { return m_icon; }
    FMLabel* textLabel() const { return m_label; }
    QWidget* animationView() const { return m_animation; }

    // Shows the parts the style names and sizes the box around them, at
    // most `maxWidth` wide and `maxHeight` high: a text too long for that is
    // cut ("…").
    void updateHUDView(int maxWidth, int maxHeight);

protected:
    void initSubViews() override;
    void paintEvent(QPaintEvent* e) override;

private:
    quint64 m_style = Animation;
    QWidget* m_animation = nullptr;
    FMImageView* m_icon = nullptr;
    FMLabel* m_label = nullptr;
};

// Brief, non-modal feedback over a view (by default the active window, for
// an alert the window it sits on, else the main window): the
// loading overlay, shown only when a wait lasts more than a second, and text,
// success and error notices that go by themselves after 2.5 s. Every class
// operation may be called from any thread; the work runs on the main thread.
// A click on an overlay hides it and goes no further. A text is shown as
// alerts show theirs (FMAlert::shownText: plain, its control and direction
// characters made inert, cut when long), within the covered view.
class FMHUD : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLoadingDelay = 1.0;
    static constexpr double kNoticeDuration = 2.5;

    // Loading. Overlapping requests are counted: the overlay ends with the
    // last hideLoading (or a click), not with the first.
    static void showLoading(const QString& text = QString(), QWidget* view = nullptr);
    static void showLoadingToView(QWidget* view) { showLoading(QString(), view); }
    static void hideLoading();

    // Notices; an empty text notice is ignored. A duration of 0 or less keeps
    // the notice until it is clicked.
    static void showText(const QString& text, QWidget* view = nullptr, double afterHide = kNoticeDuration);
    static void showSuccess(const QString& text, QWidget* view = nullptr, double afterHide = kNoticeDuration);
    static void showError(const QString& text, QWidget* view = nullptr, double afterHide = kNoticeDuration);

    // The loading overlay (main thread; made on first use).
    static FMHUD* shared();
    // Loading requests not yet ended (main thread).
    static int loadingCount();
    // The overlays shown over `view`, lowest first (main thread).
    static QList<FMHUD*> shownIn(QWidget* view);

    FMHUDView* hudView() const { return m_box; }
    QString text() const;
    // Hides at once; cancels a pending show.
    void hideHUD();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    explicit FMHUD(bool notice);
    void showHUD();
    void delayShow(double show, double hide);
    void restartLoadingWait();
    void loadingWaitEnded();
    void centreBox();
    static void notice(const char* icon, quint64 style, const QString& text, bool hasText, QWidget* view, double afterHide);

    bool m_notice;
    QPointer<QWidget> m_showView;
    FMHUDView* m_box = nullptr;
    FMKit::Delay m_show;
    FMKit::Delay m_hide;
    bool m_loadingWanted = false;
    double m_loadingDue = 0;
};
