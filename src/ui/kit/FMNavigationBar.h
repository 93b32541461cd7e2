#pragma once

#include "ui/kit/FMButtonCell.h"
#include "ui/kit/FMView.h"

#include <QPixmap>
#include <QPointer>
#include <QPushButton>

class FMLabel;

// What the bar shows for one screen: the stack applies it after each reset,
// before the screen's viewWillAppear. The bar's buttons are connected once:
// back pops the screen on top, and a click on the right button reaches the
// item of the screen on top, so a screen connects to rightTriggered once (in
// bindActions), however often it appears. Setting a title, back or right
// button shows the bar.
class FMNavigationItem : public QObject {
    Q_OBJECT
public:
    explicit FMNavigationItem(QObject* parent = nullptr) : QObject(parent) {}

    bool isBarHidden() const { return m_barHidden; }
    void setBarHidden(bool hidden);
    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // The back button: the back image with a title (empty allowed); as a
    // heading it is a disabled, title-only button.
    bool hasBack() const { return !m_backTitle.isNull(); }
    QString backTitle() const { return m_backTitle; }
    bool isBackHeading() const { return m_backHeading; }
    void setBackButton(const QString& title = QStringLiteral(""));
    void setBackHeading(const QString& title);
    void clearBack();

    bool hasRight() const { return !m_rightTitle.isNull() || !m_rightImage.isNull(); }
    QString rightTitle() const { return m_rightTitle; }
    QPixmap rightImage() const { return m_rightImage; }
    // An icon-only right button needs a name for assistive technology.
    QString rightAccessibleName() const { return m_rightName; }
    void setRightButton(const QString& title, const QPixmap& image = QPixmap(), const QString& accessibleName = QString());
    void clearRight();
    // Buttons of the screen's own shown left of the right button, left to
    // right, while its item is on the bar (the screen keeps owning them).
    QList<QWidget*> accessories() const;
    void setAccessories(const QList<QWidget*>& views);

Q_SIGNALS:
    void changed();
    void rightTriggered();

private:
    bool m_barHidden = true;
    QString m_title;
    QString m_backTitle; // null: no back button
    bool m_backHeading = false;
    QString m_rightTitle;
    QPixmap m_rightImage;
    QString m_rightName;
    QList<QPointer<QWidget>> m_accessories;
};

// The back and right buttons of the bar: a normal button (style 0), or a
// disabled, title-only heading drawn in its title colour (style 1).
class FMNavigationButton : public QPushButton {
    Q_OBJECT
public:
    enum Style : quint64 { Normal = 0, TitleOnly = 1 };

    explicit FMNavigationButton(QWidget* parent = nullptr);

    quint64 style() const { return m_style; }
    void setStyle(quint64 style);
    QColor titleColor() const { return m_cell.titleColor; }
    void setTitleColor(const QColor& color);
    QColor disableTitleColor() const { return m_cell.disableTitleColor; }
    void setDisableTitleColor(const QColor& color);
    // Sets the title and re-applies the style (an empty title counts as one).
    void setTitle(const QString& title);
    // Title cleared: a button without a title hides in either style.
    void clearTitle();
    bool hasTitle() const { return !m_title.isNull(); }
    // Style 1 with this title.
    void showToOnlyTitle(const QString& title);

    const FMButtonCell& cell() const { return m_cell; }

private:
    void updateNavButtonConfig();

    quint64 m_style = Normal;
    QString m_title; // null: no title at all
    FMButtonCell m_cell;
};

// The bar on top of a navigation stack: back button, centred title, right
// button, a one-point bottom line. The stack resets it on every change; each
// screen fills it in its viewWillAppear.
class FMNavigationBar : public FMView {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    explicit FMNavigationBar(QWidget* parent = nullptr);

    FMNavigationButton* backButton() const { return m_back; }
    FMNavigationButton* rightButton() const { return m_right; }
    FMLabel* titleLabel() const { return m_title; }
    QWidget* lineView() const { return m_line; }

    // Blank and hidden: empty titles, both buttons hidden, default looks.
    // The buttons' styles and connections are left as they are.
    void resetNavigationBar();
    // Shows `item` (after a reset); null leaves the bar blank. The bar
    // follows the item's later changes until another item is applied.
    void applyItem(FMNavigationItem* item);
    FMNavigationItem* item() const { return m_item; }

    void setVisible(bool visible) override;

Q_SIGNALS:
    void hiddenChanged(bool hidden);
    // The back button was clicked (whatever item is shown).
    void backClicked();

protected:
    void initSubViews() override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutBar();
    void showItem();
    void takeBackAccessories();

    QPointer<FMNavigationItem> m_item;
    QMetaObject::Connection m_itemChanged;
    FMNavigationButton* m_back = nullptr;
    FMNavigationButton* m_right = nullptr;
    FMLabel* m_title = nullptr;
    QWidget* m_line = nullptr;
    QList<QPointer<QWidget>> m_shownAccessories;
};
