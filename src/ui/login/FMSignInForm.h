#pragma once

#include "ui/kit/FMTheme.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <QPixmap>
#include <QUrl>

#include <functional>

class FMButton;
class FMComboBox;
class FMImageView;
class FMLabel;
class FMSecureTextField;
class FMTextField;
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

// Opens the agreement page once: only an https address or one on this
// machine; otherwise an error notice. Answers whether it was opened.
bool openAgreement();
// How pages are opened (the desktop's browser unless a test sets another).
void setPageOpener(std::function<void(const QUrl&)> opener);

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
