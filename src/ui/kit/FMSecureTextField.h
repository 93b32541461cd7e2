#pragma once

#include "ui/kit/FMView.h"

class FMTextField;
class QToolButton;

// The password input: a plain and a hidden half on top of each other with
// one text, switched by the eye at the right end. Callers treat it as one
// field (text, look, focus, Return).
class FMSecureTextField : public FMView {
    Q_OBJECT
public:
    explicit FMSecureTextField(QWidget* parent = nullptr);

    FMTextField* textField() const { return m_plain; }
    FMTextField* secureTextField() const { return m_secure; }
    QToolButton* switchButton() const { return m_switch; }

    // true: the hidden half is shown.
    bool isSecure() const { return m_isSecure; }
    bool isShowSecureButton() const { return m_showSwitch; }
    void setIsShowSecureButton(bool show);
    void setIsVerticallyCenter(bool on);
    void setTextColor(const QColor& color);
    void setFont(const QFont& font);
    void setPlaceholderString(const QString& text);
    void setStringValue(const QString& text);
    QString stringValue() const;

    // The eye's action: shows the other half; text, focus and caret stay.
    void switchButtonClick();

Q_SIGNALS:
    // Return pressed in the field (either half).
    void returnPressed();

protected:
    void initSubViews() override;
    void bindActions() override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    void layoutHalves();

    FMTextField* m_plain = nullptr;
    FMTextField* m_secure = nullptr;
    QToolButton* m_switch = nullptr;
    bool m_isSecure = true;
    bool m_showSwitch = true;
};
