/*
 * Builds the forms of the sign-in screens from a list of rows. The functions in FMSignInForm each
 * make one piece (box, caption, agreement row, button) and hand inner widgets back through out
 * pointers, which FMSignInFormView passes as addresses of its own members. Its initSubViews()
 * walks the rows, records each caption and box in m_rows for captionOf() and boxOf(), and calls
 * virtual hooks where a subclass may add or replace widgets. Beside these stand the text, phone
 * number and agreement address helpers, and pictures drawn in code when no image is shipped.
 */
#include "ui/login/FMSignInForm.h"

#include "foundation/versionManage.h"
#include "foundation/FMLog.h"
#include "ui/kit/FMButton.h"
#include "ui/kit/FMHUD.h"
#include "ui/kit/FMImageView.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMLinkLabel.h"
#include "ui/kit/FMView.h"

#include "ui/kit/FMComboBox.h"
#include "ui/kit/FMSecureTextField.h"
#include "ui/login/FMSmsRoad.h"
#include "ui/web/FMWebViewWindow.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QHostAddress>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace FMSignInForm {

void fillContent(FMViewController* controller, QWidget* view) { controller->baseView()->addSubview(view); }

// The literal is used when Qt has neither a display name nor an application name to give.
QString displayName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("quib") : name;
}

// At least six characters, ASCII digits only: "12345" fails and "123456" passes. QChar::isDigit()
// would also let digits of other scripts through.
bool isPhoneNumber(const QString& text) {
    if (text.size() <= 5) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// Cuts the ends and leaves the middle: " +138-0013 " becomes "138-0013". Without a digit the first
// loop runs to the end, the second has nothing left to do, and the result is empty.
QString trimNonDigitEnds(const QString& text) {
    auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    qsizetype from = 0, to = text.size();
    while (from < to && !digit(text.at(from))) ++from;
    while (to > from && !digit(text.at(to - 1))) --to;
    return text.mid(from, to - from);
}

// Takes out every plus sign, wherever it stands: "+86" becomes "86".
QString areaCodeFromText(const QString& text) {
    QString code = text;
    code.remove(QLatin1Char('+'));
    return code;
}

namespace {

// Han, kana, Hangul and the CJK punctuation and full-width forms.
bool isCJK(QChar c) {
    // One UTF-16 unit is seen at a time, so a character beyond the basic plane arrives as half of
    // a surrogate pair. Such halves count as CJK, which means no space is put beside them.
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF) || c.isSurrogate();
}

} // namespace

bool needsSpaceBetween(const QString& first, const QString& second) {
    if (first.isEmpty() || second.isEmpty()) return false;
    const QChar last = first.back(), next = second.front();
    if (last.isSpace() || next.isSpace()) return false;
    return !isCJK(last) && !isCJK(next);
}

QString joined(const QString& first, const QString& second) {
    return needsSpaceBetween(first, second) ? first + QLatin1Char(' ') + second : first + second;
}

void fillAgreement(FMLinkLabel* label) {
    const QString title = FMKit::localized(QStringLiteral("《quib服务协议》"));
    const QString text = joined(FMKit::localized(QStringLiteral("我同意并遵守")), title);
    // Counted from the end, so a space added by joined() is allowed for: a lead of 10, a space and
    // a title of 5 make 16, and the title starts at 11. Colour and click range share this offset.
    const qsizetype at = text.size() - title.size();
    label->setFont(FMTheme::font(FMTheme::Font::Small));
    label->setTextColor(FMTheme::color(FMTheme::Color::PlaceholderText));
    label->setText(text);
    label->setColorInRange(at, title.size(), accentColor());
    label->addClickInRange(at, title.size(), kAgreementTag);
}

// Gives the page's address only for https, or for http on this machine. Anything else gives an
// empty string, which openAgreement() reports as a failure.
QString agreementUrl() {
    const QString base = versionManage::sharedInstance()->h5Url();
    // Plain concatenation: the base has to end in a slash, or "about" would run into its last
    // part.
    const QUrl url(base + QStringLiteral("about/agreement"));
    if (!url.isValid() || url.host().isEmpty()) return {};
    if (url.scheme() == QLatin1String("https")) return url.toString();
    // QHostAddress parses numeric addresses and stays null for a name, so "localhost" needs its
    // own comparison.
    const QHostAddress host(url.host());
    const bool local = url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
    if (url.scheme() == QLatin1String("http") && local) return url.toString();
    return {};
}

namespace {

// Runs paint on a transparent square whose coordinates go from 0 to side. The fill is needed
// because a new QPixmap starts with undefined contents.
QPixmap drawn(int side, const std::function<void(QPainter&)>& paint) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return pixmap;
}

} // namespace

// A shipped image wins, then a picture drawn earlier, then a new drawing. The cache is keyed by
// name alone, so a drawn picture keeps the colours of its first drawing. An unknown name yields a
// null pixmap, which is cached as well.
QPixmap image(const QString& name) {
    if (QPixmap shipped = FMKit::namedImage(name); !shipped.isNull()) return shipped;
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(name); it != cache.constEnd()) return *it;
    QPixmap out;
    const QColor accent = accentColor();
    if (name.startsWith(QLatin1String("Captcha_Slide_"))) {
        // The knob: a white key with an arrow, or a tick / cross after a check.
        const bool passed = name.endsWith(QLatin1String("Success")), failed = name.endsWith(QLatin1String("Failed"));
        const QColor tint = passed   ? FMTheme::color(FMTheme::Color::Positive)
                             : failed ? FMTheme::color(FMTheme::Color::Negative)
                                      : accent;
        out = drawn(84, [&](QPainter& p) {
            p.setPen(QPen(tint, 2));
            // After a check the body takes the tint and the mark turns white; before it, the body
            // is white and the arrow carries the tint.
            p.setBrush(passed || failed ? tint : QColor(Qt::white));
            p.drawRoundedRect(QRectF(2, 2, 80, 80), 10, 10);
            p.setPen(QPen(passed || failed ? QColor(Qt::white) : tint, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            if (passed) p.drawPolyline(QPolygonF({QPointF(24, 44), QPointF(37, 57), QPointF(61, 29)}));
            else if (failed) {
                p.drawLine(QPointF(28, 28), QPointF(56, 56));
                p.drawLine(QPointF(56, 28), QPointF(28, 56));
            } else {
                p.drawLine(QPointF(22, 42), QPointF(62, 42));
                p.drawPolyline(QPolygonF({QPointF(48, 28), QPointF(62, 42), QPointF(48, 56)}));
            }
        });
    } else if (name == QLatin1String("Close")) {
        out = drawn(60, [&](QPainter& p) {
            p.setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(18, 18), QPointF(42, 42));
            p.drawLine(QPointF(42, 18), QPointF(18, 42));
        });
    } else if (name == QLatin1String("Arrow_Left_Gray")) {
        out = drawn(30, [&](QPainter& p) {
            p.setPen(QPen(FMTheme::color(FMTheme::Color::PlaceholderText), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(18, 7), QPointF(10, 15), QPointF(18, 23)}));
        });
    } else if (name == QLatin1String("Icon_corner")) {
        out = drawn(160, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawRoundedRect(QRectF(8, 8, 144, 144), 32, 32);
            p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(76, 74), 34, 34);
            // The handle starts on the ring at 45 degrees: 34 × 0.707 is about 24, and (76 + 24,
            // 74 + 24) is (100, 98). Moving or resizing the circle means moving this point too.
            p.drawLine(QPointF(100, 98), QPointF(118, 120));
        });
    } else if (name == QLatin1String("login_qrcode_login") || name == QLatin1String("login_pwd_login")) {
        const bool qr = name == QLatin1String("login_qrcode_login");
        out = drawn(40, [&](QPainter& p) {
            p.setPen(QPen(Qt::white, 3));
            p.setBrush(Qt::NoBrush);
            if (qr) {
                // Three outlined squares, with two small filled ones in the fourth corner.
                for (const QPointF at : {QPointF(4, 4), QPointF(22, 4), QPointF(4, 22)}) p.drawRect(QRectF(at, QSizeF(14, 14)));
                p.fillRect(QRectF(24, 24, 6, 6), Qt::white);
                p.fillRect(QRectF(32, 32, 6, 6), Qt::white);
            } else {
                p.drawRoundedRect(QRectF(4, 10, 32, 22), 3, 3);
                // Dots at x = 12, 20 and 28, centred in the frame, whose middle is (20, 21). The
                // pen of 3 around a radius of 1.5 covers the whole inside, so they look filled
                // without a brush.
                for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(12 + i * 8, 21), 1.5, 1.5);
            }
        });
    }
    cache.insert(name, out);
    return out;
}

// Returns null when no page could be opened. Otherwise the window deletes itself on closing, so a
// caller that keeps the pointer should hold it in a QPointer.
FMWebViewWindow* openAgreement() {
    const QString url = agreementUrl();
    if (url.isEmpty()) {
        qCWarning(lcApp) << "agreement page not opened: its address is neither https nor local";
        FMHUD::showError(FMKit::localized(QStringLiteral("无法打开服务协议")));
        return nullptr;
    }
    // The application's own page window, a new one each time; nobody keeps
    // it, so it goes when it closes. No browser of the desktop is needed.
    auto* window = FMWindow::make<FMWebViewWindow>();
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setUrl(url);
    window->showWindow();
    // Where no page can be shown, showWindow said why and showed nothing.
    if (!window->webView()) {
        // A window that was not shown gets no close from the user, so WA_DeleteOnClose would not
        // free it.
        window->deleteLater();
        return nullptr;
    }
    return window;
}

// The widgets belong to parent, and either out pointer may be null if the caller has no use for
// it.
void addHeader(QVBoxLayout* layout, QWidget* parent, FMImageView** iconOut, FMLabel** nameOut) {
    auto* icon = new FMImageView(parent);
    icon->setBackgroundColor(Qt::transparent);
    icon->setImageMode(FMImageView::AspectFit);
    icon->setImage(image(QStringLiteral("Icon_corner")));
    icon->setFixedSize(80, 80);
    layout->addSpacing(40);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* name = new FMLabel(displayName(), parent);
    name->setAlignment(Qt::AlignCenter);
    name->setTextColor(accentColor());
    name->setFont(FMTheme::font(FMTheme::Font::Large, true));
    // The name is never squeezed away by what follows.
    name->setMinimumHeight(name->sizeHint().height());
    layout->addSpacing(5);
    layout->addWidget(name);
    layout->addSpacing(25);
    if (iconOut) *iconOut = icon;
    if (nameOut) *nameOut = name;
}

FMLabel* caption(const QString& key, QWidget* parent) {
    auto* label = new FMLabel(FMKit::localized(key), parent);
    label->setTextColor(textGrey());
    label->setFont(FMTheme::font(FMTheme::Font::Body));
    // Read after the font is set, since the size hint depends on it.
    label->setMinimumHeight(label->sizeHint().height());
    return label;
}

Box::Box(QWidget* parent) : QFrame(parent) {
    setFixedHeight(35);
    setFrameShape(QFrame::NoFrame);
}

// Call it once per box: a widget holds a single layout, and Qt refuses a second one. The margins
// of 1 above and below leave 33 of the 35 pixels for the content and keep it off the border line.
QHBoxLayout* Box::row(int left, int right) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(left, 1, right, 1);
    layout->setSpacing(5);
    return layout;
}

void Box::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(FMTheme::color(FMTheme::Color::Border), 1));
    p.setBrush(Qt::NoBrush);
    // A pen 1 wide lies half on each side of its path. Moved in by 0.5 the line fills the
    // outermost pixels; on the bare rectangle its outer half would be clipped.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

QFrame* framedBox(QWidget* parent) { return new Box(parent); }

namespace {

// Fields inside a box draw no frame or background of their own.
void fitIntoBox(FMTextField* field, const QString& placeholderKey) {
    field->setFrame(false);
    field->setFont(FMTheme::font(FMTheme::Font::Medium));
    field->setTextColor(textGrey());
    field->setIsVerticallyCenter(true);
    if (!placeholderKey.isEmpty()) field->setPlaceholderText(FMKit::localized(placeholderKey));
}

} // namespace

// Both out pointers are required, unlike those of addHeader(). The area code keeps its 60 pixels
// and the number takes the rest through its stretch of 1.
QFrame* phoneBox(QWidget* parent, FMComboBox** areaComboBox, FMTextField** accountField) {
    auto* box = new Box(parent);
    QHBoxLayout* row = box->row(5, 10);
    *areaComboBox = FMView::make<FMComboBox>(box);
    (*areaComboBox)->setFixedSize(60, 33);
    *accountField = new FMTextField(box);
    fitIntoBox(*accountField, QStringLiteral("请输入手机号码"));
    row->addWidget(*areaComboBox, 0, Qt::AlignVCenter);
    row->addWidget(*accountField, 1, Qt::AlignVCenter);
    return box;
}

QFrame* textBox(QWidget* parent, FMTextField** field, const QString& placeholderKey) {
    auto* box = new Box(parent);
    QHBoxLayout* row = box->row(10, 10);
    *field = new FMTextField(box);
    fitIntoBox(*field, placeholderKey);
    row->addWidget(*field, 1, Qt::AlignVCenter);
    return box;
}

// Sets font, colour and placeholder itself instead of using fitIntoBox(), because the secure field
// takes its placeholder through a different call, setPlaceholderString().
QFrame* secureBox(QWidget* parent, FMSecureTextField** field, const QString& placeholderKey) {
    auto* box = new Box(parent);
    QHBoxLayout* row = box->row(10, 10);
    *field = FMView::make<FMSecureTextField>(box);
    (*field)->setFont(FMTheme::font(FMTheme::Font::Medium));
    (*field)->setTextColor(textGrey());
    (*field)->setIsVerticallyCenter(true);
    (*field)->setPlaceholderString(FMKit::localized(placeholderKey));
    row->addWidget(*field, 1);
    return box;
}

// The returned row has no parent yet, so the caller has to add it to a layout, as initSubViews()
// does. The box starts ticked, and the screens read its state when the user confirms.
QHBoxLayout* agreementRow(QWidget* parent, QCheckBox** tick, FMLinkLabel** label) {
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    *tick = new QCheckBox(parent);
    (*tick)->setChecked(true);
    (*tick)->setCursor(Qt::PointingHandCursor);
    *label = new FMLinkLabel(parent);
    // Has to come before the accessible name below: the tick has no text of its own and borrows
    // the label's.
    fillAgreement(*label);
    (*tick)->setAccessibleName((*label)->text());
    row->addWidget(*tick, 0, Qt::AlignVCenter);
    row->addWidget(*label, 1, Qt::AlignVCenter);
    return row;
}

QPushButton* mainButton(const QString& key, QWidget* parent) {
    auto* button = new QPushButton(FMKit::localized(key), parent);
    button->setFixedHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(FMTheme::font(FMTheme::Font::Large));
    // The text takes the theme's background colour on an accent ground. Both are written into the
    // style sheet as fixed values, so the button keeps the colours it was made with.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 5px; color: %1; background: %2; }")
                              .arg(FMTheme::color(FMTheme::Color::Background).name(), accentColor().name()));
    return button;
}

FMButton* returnButton(QWidget* parent) {
    auto* button = new FMButton(parent);
    button->setText(FMKit::localized(QStringLiteral("返回登录")));
    button->setImage(image(QStringLiteral("Arrow_Left_Gray")));
    button->setTextColor(FMTheme::color(FMTheme::Color::PlaceholderText));
    button->setFont(FMTheme::font(FMTheme::Font::Small));
    button->setImagetextSpace(0);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace FMSignInForm

// --- The form ------------------------------------------------------------------------

namespace {

constexpr int kCaptionMaxWidth = 60;

// A caption beside its box: right-aligned, at most 60 wide and two lines (a
// longer translation wraps instead of squeezing the box).
FMLabel* besideCaption(const QString& key, QWidget* parent) {
    FMLabel* label = FMSignInForm::caption(key, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setWordWrap(true);
    // The height of a Box, so that caption and box line up. It also replaces the minimum height
    // that caption() set.
    label->setFixedHeight(35);
    label->setMaximumWidth(kCaptionMaxWidth);
    // Text 30 wide gives a minimum of 30, while text 90 wide gives 60, equal to the maximum, and
    // so has to wrap.
    label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(label->text()), kCaptionMaxWidth));
    return label;
}

} // namespace

// Just stores the rows. The widgets wait for initSubViews(), because the virtual hooks it calls
// would not reach a subclass from this constructor.
FMSignInFormView::FMSignInFormView(Layout layout, QWidget* parent) : FMView(parent), m_layout(std::move(layout)) {
    setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
}

// Null for a field the form does not have, and for the agreement row, which is recorded without a
// caption. If a field is listed twice, the first row answers.
FMLabel* FMSignInFormView::captionOf(Field field) const {
    for (const auto& r : m_rows)
        if (r.first == field) return r.second.first;
    return nullptr;
}

// Null in the same cases as captionOf(). For the SMS code it is the box of the text field, not the
// separate one around the button.
QFrame* FMSignInFormView::boxOf(Field field) const {
    for (const auto& r : m_rows)
        if (r.first == field) return r.second.second;
    return nullptr;
}

// Makes the row's widgets and stores the inner ones in the members. When *line is set, the box is
// already inside that line and the caller must place the line instead. In the other cases *line is
// left alone, so it has to start as null.
QFrame* FMSignInFormView::fieldBox(const Row& row, QHBoxLayout** line) {
    switch (row.field) {
    case Field::Phone: return FMSignInForm::phoneBox(this, &areaComboBox, &accountField);
    case Field::SmsCode: {
        QFrame* codeBox = FMSignInForm::textBox(this, &smsCodeField, row.placeholderKey);
        // With captions above, the button shares the code's box, whose layout textBox() has
        // already made; with captions beside, it gets a box of its own to the right.
        if (!m_layout.captionsBeside) {
            smsCodeButton = new FMSmsCodeButton(codeBox);
            codeBox->layout()->addWidget(smsCodeButton);
            return codeBox;
        }
        auto* buttonBox = new FMSignInForm::Box(this);
        smsCodeButton = new FMSmsCodeButton(buttonBox);
        buttonBox->row(10, 10)->addWidget(smsCodeButton);
        // Room for the longest title ("重新验证", or "60S").
        smsCodeButton->setMinimumWidth(smsCodeButton->sizeHint().width());
        *line = new QHBoxLayout;
        (*line)->setSpacing(15);
        (*line)->addWidget(codeBox, 1);
        (*line)->addWidget(buttonBox);
        return codeBox;
    }
    case Field::Password: return FMSignInForm::secureBox(this, &passwordField, row.placeholderKey);
    case Field::PasswordAgain: return FMSignInForm::secureBox(this, &passwordAgainField, row.placeholderKey);
    // No box here: initSubViews() handles the agreement row before it would call this function.
    case Field::Agreement: break;
    }
    return nullptr;
}

// Stacks the header, the rows, addBelowRows(), the confirm button and addBelowConfirm() in one
// column. Member pointers are filled along the way, so only what the layout asks for gets created.
void FMSignInFormView::initSubViews() {
    FMView::initSubViews();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(60, 0, 60, m_layout.bottomMargin);
    column->setSpacing(0);
    FMSignInForm::addHeader(column, this, &iconImgView, &appNameLabel);
    // Kept out of the column; resizeEvent() places it.
    m_corner = makeCornerButton();

    // Doubles as the switch between the two arrangements: null means captions above their boxes.
    QGridLayout* grid = nullptr;
    if (m_layout.captionsBeside) {
        grid = new QGridLayout;
        grid->setColumnStretch(1, 1);
        grid->setHorizontalSpacing(15);
        grid->setVerticalSpacing(25);
    }
    for (const Row& row : m_layout.rows) {
        if (row.field == Field::Agreement) {
            if (!m_rows.isEmpty()) column->addSpacing(20);
            column->addLayout(FMSignInForm::agreementRow(this, &agreeButton, &protocolLabel));
            m_rows.append({row.field, {nullptr, nullptr}});
            continue;
        }
        FMLabel* caption =
            grid ? besideCaption(row.captionKey, this) : FMSignInForm::caption(row.captionKey, this);
        QHBoxLayout* line = nullptr;
        QFrame* box = fieldBox(row, &line);
        m_rows.append({row.field, {caption, box}});
        if (grid) {
            // The row has just been appended, so the first one gives 1 - 1 = 0.
            const int at = int(m_rows.size()) - 1;
            grid->addWidget(caption, at, 0);
            if (line)
                grid->addLayout(line, at, 1);
            else
                grid->addWidget(box, at, 1);
            continue;
        }
        // This row is already counted, so the first has size 1 and gets no gap. The agreement
        // branch appends after its test and therefore asks isEmpty().
        if (m_rows.size() > 1) column->addSpacing(20);
        column->addWidget(caption);
        column->addSpacing(10);
        column->addWidget(box);
    }
    if (grid) column->addLayout(grid);
    // The phone number's Tab goes to the field of the row under it.
    if (accountField) {
        // The SMS code goes before the password if a form has both. For a password, the target is
        // the text field inside the secure field.
        if (smsCodeField)
            setTabOrder(accountField, smsCodeField);
        else if (passwordField)
            setTabOrder(accountField, passwordField->secureTextField());
    }

    addBelowRows(column);
    // Without a key there is no confirm button, and addBelowConfirm() is skipped too, so the
    // default return button is missing as well. Screens that connect to confirmButton need a key.
    if (!m_layout.confirmKey.isEmpty()) {
        column->addSpacing(m_layout.confirmGap);
        confirmButton = FMSignInForm::mainButton(m_layout.confirmKey, this);
        column->addWidget(confirmButton);
        addBelowConfirm(column);
    }
    if (m_layout.endStretch) column->addStretch(1);
}

void FMSignInFormView::addBelowRows(QVBoxLayout*) {}

// An override that does not call this version leaves the form without a return button.
void FMSignInFormView::addBelowConfirm(QVBoxLayout* column) {
    column->addSpacing(15);
    returnButton = FMSignInForm::returnButton(this);
    returnButton->setFixedHeight(20);
    column->addWidget(returnButton, 0, Qt::AlignLeft);
}

void FMSignInFormView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    if (!m_corner) return;
    // No layout manages this button, so its place is worked out on each resize: in a view 400
    // wide, a button of 60 goes to x = 340. Raising it keeps it above widgets it overlaps.
    m_corner->move(width() - m_corner->width(), 0);
    m_corner->raise();
}
