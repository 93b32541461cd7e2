#pragma once

#include "ui/kit/FMView.h"

#include <QPushButton>
#include <functional>

class FMImageView;
class FMTextField;

// The header bar above the lists: style 0 a rounded search field and the
// add-menu button, 1 a title and the add button, 2 the search field only;
// any other style only the bottom line. The style is fixed at construction.
// Escape in the search field empties it.
class FMSearchNavView : public FMView {
    Q_OBJECT
public:
    explicit FMSearchNavView(quint64 style, QWidget* parent = nullptr);
    ~FMSearchNavView() override;
    static FMSearchNavView* initWithStyle(quint64 style, QWidget* parent = nullptr);

    quint64 style() const { return m_style; }
    // Stores only: the parts stay those of the construction style.
    void setStyle(quint64 style) { m_style = style; }

    // Parts, made on first read (and then only added for their style).
    QWidget* searchBackView();
    FMImageView* searchImgView();
    FMTextField* searchField();
    FMTextField* titleLabel();
    QPushButton* searchButton();

    // Called on Return in the search field, once the bar is the field's
    // delegate (setIsSearchFieldDelegate); the field still gets the Return.
    std::function<void()> didEnterReturnAction;
    void setIsSearchFieldDelegate(bool on);
    // The delegate step of Return; answers false so the field goes on as usual.
    bool controlDoCommandInsertNewline();

    static QColor lineColor() { return QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1.0f); }

protected:
    void initSubViews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void layoutParts();

    quint64 m_style = 0;
    QWidget* m_back = nullptr;
    FMImageView* m_icon = nullptr;
    FMTextField* m_field = nullptr;
    FMTextField* m_title = nullptr;
    QPushButton* m_button = nullptr;
    QMetaObject::Connection m_returnConnection;
};
