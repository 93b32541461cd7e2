#pragma once

#include "ui/kit/FMTheme.h"
#include "ui/kit/FMView.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <QPixmap>
#include <QUrl>

#include <functional>

class FMButton;
class FMComboBox;
class FMImageView;
class FMLabel;
class FMSecureTextField;
class FMSmsCodeButton;
class FMTextField;
class FMWebViewWindow;
class QCheckBox;
class QHBoxLayout;
class FMLinkLabel;
class FMViewController;
class QFrame;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the account screens share: colours, the screen's view filling the
// controller's content area, the application's display name, and the
// agreement sentence.
namespace FMSignInForm {

inline QColor accentColor() { return FMTheme::color(FMTheme::Color::Accent); }
inline QColor textGrey() { return FMTheme::color(FMTheme::Color::Text); }

// Two texts of a sentence made of separate pieces: joined directly where
// either side is CJK ("还没有注册？立即注册"), with a space between words
// otherwise ("Not registered yet? Register now").
bool needsSpaceBetween(const QString& first, const QString& second);
QString joined(const QString& first, const QString& second);

// Puts `view` into the controller's content area, filling it.
void fillContent(FMViewController* controller, QWidget* view);
// The display name under the icon.
QString displayName();

// The phone check of the SMS road: digits 0-9 only, at least 6 of them.
bool isPhoneNumber(const QString& text);
// Non-digits cut from both ends; digits inside stay with what lies between them.
QString trimNonDigitEnds(const QString& text);
// The area code as sent: every "+" removed.
QString areaCodeFromText(const QString& text);

// The agreement sentence with its title coloured and registered as tag 100.
void fillAgreement(FMLinkLabel* label);
static constexpr int kAgreementTag = 100;

// The agreement page's address from the configured web base, or empty when
// that base is neither https nor this machine (pages over plain http from
// elsewhere could be altered on the way).
QString agreementUrl();

// Opens the agreement page in a new web-page window of the application:
// only an https address or one on this machine, otherwise an error notice
// and no window. Answers the window (null when refused).
FMWebViewWindow* openAgreement();

// A named image of the account screens: the shipped artwork, else one drawn here.
QPixmap image(const QString& name);

// An input box: 35 high, corner radius 5, a one-pixel light border drawn
// over what it holds (its layout keeps a pixel free on every side).
class Box : public QFrame {
public:
    explicit Box(QWidget* parent = nullptr);
    // A row layout inside the box, with the given side margins.
    QHBoxLayout* row(int left, int right);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The shared look of the account screens (theme fonts and colours, sizes in
// logical pixels).
// The icon and the display name under it (each handed back when asked).
void addHeader(QVBoxLayout* layout, QWidget* parent, FMImageView** icon = nullptr, FMLabel** name = nullptr);
FMLabel* caption(const QString& key, QWidget* parent);        // a body-size caption in text grey
QFrame* framedBox(QWidget* parent);                           // a Box
QPushButton* mainButton(const QString& key, QWidget* parent); // 40 high, accent, white title
FMButton* returnButton(QWidget* parent);                      // "返回登录" with a left arrow
// The area code and phone number in one box.
QFrame* phoneBox(QWidget* parent, FMComboBox** areaComboBox, FMTextField** accountField);
// A one-line field in a box.
QFrame* textBox(QWidget* parent, FMTextField** field, const QString& placeholderKey);
// A password field in a box.
QFrame* secureBox(QWidget* parent, FMSecureTextField** field, const QString& placeholderKey);
// The agreement tick and sentence in one row.
QHBoxLayout* agreementRow(QWidget* parent, QCheckBox** tick, FMLinkLabel** label);

} // namespace FMSignInForm

// The one form of the account screens: the icon and the name, the fields
// top to bottom (each caption above its box, or beside it in a grid), the
// main button and, under it, the way back to the login; a corner button may
// lie over its top-right corner. The screens' forms differ only in the Layout
// they pass and in what they add through the two hooks.
class FMSignInFormView : public FMView {
    Q_OBJECT
public:
    enum class Field { Phone, SmsCode, Password, PasswordAgain, Agreement };
    struct Row {
        Field field;
        QString captionKey;     // none for the agreement
        QString placeholderKey; // the code and password fields
    };
    struct Layout {
        QList<Row> rows;
        // A grid: each caption right-aligned left of its box, and the SMS
        // code's button in a box of its own beside the code's.
        bool captionsBeside = false;
        QString confirmKey; // the main button's title; none: no button
        int confirmGap = 20;
        int bottomMargin = 20;
        bool endStretch = true; // the rest of the height stays empty at the bottom
    };

    explicit FMSignInFormView(Layout layout, QWidget* parent = nullptr);

    FMImageView* iconImgView = nullptr;
    FMLabel* appNameLabel = nullptr;
    FMComboBox* areaComboBox = nullptr;
    FMTextField* accountField = nullptr;
    FMTextField* smsCodeField = nullptr;
    FMSmsCodeButton* smsCodeButton = nullptr;
    FMSecureTextField* passwordField = nullptr;
    FMSecureTextField* passwordAgainField = nullptr;
    QCheckBox* agreeButton = nullptr;
    FMLinkLabel* protocolLabel = nullptr;
    QPushButton* confirmButton = nullptr;
    FMButton* returnButton = nullptr;

    // A row's caption and box (null for a field the form does not have).
    FMLabel* captionOf(Field field) const;
    QFrame* boxOf(Field field) const;

protected:
    void initSubViews() override;
    void resizeEvent(QResizeEvent* e) override;
    // The button laid over the form's top-right corner, made right after the
    // header (first in the Tab order after it); none by default.
    virtual QWidget* makeCornerButton() { return nullptr; }
    // What a form adds under its rows, and under its main button (by
    // default the way back, "返回登录").
    virtual void addBelowRows(QVBoxLayout* column);
    virtual void addBelowConfirm(QVBoxLayout* column);

private:
    // The row's box; `line` gets the code box and its button box side by side.
    QFrame* fieldBox(const Row& row, QHBoxLayout** line);
    Layout m_layout;
    QList<QPair<Field, QPair<FMLabel*, QFrame*>>> m_rows;
    QPointer<QWidget> m_corner;
};
