#pragma once

#include <QColor>
#include <QString>

#include <QPixmap>
#include <QUrl>

#include <functional>

class FMButton;
class FMLabel;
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

inline QColor accentColor() { return QColor(72, 84, 223); }
inline QColor textGrey() { return QColor(40, 40, 40); }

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

// The shared look of the account screens.
void addHeader(QVBoxLayout* layout, QWidget* parent);         // icon and display name
FMLabel* caption(const QString& key, QWidget* parent);        // a 13-pt grey caption
QFrame* framedBox(QWidget* parent);                           // 35 high, radius 5, light border
QPushButton* mainButton(const QString& key, QWidget* parent); // 40 high, accent, white title
FMButton* returnButton(QWidget* parent);                      // "返回登录" with a left arrow

} // namespace FMSignInForm
