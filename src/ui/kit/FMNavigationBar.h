#pragma once

#include "ui/kit/FMButtonCell.h"
#include "ui/kit/FMView.h"

#include <QPushButton>

class FMLabel;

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

    void setVisible(bool visible) override;

Q_SIGNALS:
    void hiddenChanged(bool hidden);

protected:
    void initSubViews() override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutBar();

    FMNavigationButton* m_back = nullptr;
    FMNavigationButton* m_right = nullptr;
    FMLabel* m_title = nullptr;
    QWidget* m_line = nullptr;
};
