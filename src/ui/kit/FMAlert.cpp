#include "ui/kit/FMAlert.h"

#include "foundation/FMDispatch.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMWindow.h"

#include <QApplication>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QLabel>
#include <QMessageBox>

namespace {

// The standard buttons that carry the first, second and third title: Escape
// answers the second (cancel) when there is one.
const QMessageBox::StandardButton kButtons[] = {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Ignore};

constexpr int kIconSide = 48;

// Set on a sheet closed without an answer.
constexpr char kWithdrawn[] = "fmWithdrawn";

// Warnings and notes carry the application's own icon (none when it has
// none); only a critical alert adds the caution sign. A caution sign on
// every "greeting sent" would make each note look like a fault.
void setIconFor(QMessageBox* box, quint64 style) {
    if (style == FMAlert::Critical) {
        box->setIcon(QMessageBox::Warning);
        return;
    }
    const QIcon app = QApplication::windowIcon();
    QPixmap icon = app.isNull() ? QPixmap() : app.pixmap(QSize(kIconSide, kIconSide), box->devicePixelRatioF());
    // The artwork the sign-in screens show stands for the application.
    if (icon.isNull()) icon = FMKit::namedImage(QStringLiteral("Icon_corner"), box->devicePixelRatioF());
    if (icon.isNull()) {
        box->setIcon(QMessageBox::NoIcon);
        return;
    }
    const qreal ratio = icon.devicePixelRatio();
    icon = icon.scaled(QSize(kIconSide, kIconSide) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    icon.setDevicePixelRatio(ratio);
    box->setIconPixmap(icon);
}

// The active window when it is one of the application's secondary windows
// (not the main window, not a menu or another alert).
QWidget* frontSecondaryWindow() {
    QWidget* active = QApplication::activeWindow();
    if (!active || !active->isVisible() || active == FMKit::mainWindow()) return nullptr;
    if (qobject_cast<QMessageBox*>(active)) return nullptr;
    if (!qobject_cast<FMWindow*>(active)) return nullptr;
    return active;
}

// Keeps an alert on screen when the window it sits on goes first (a window
// that closes itself once its request has ended): as that window hides or
// is deleted, the alert moves to the main window, still open, and its
// handler still runs when it is answered.
class AlertHome : public QObject {
public:
    AlertHome(QMessageBox* box, QWidget* window) : QObject(box), m_box(box), m_window(window) {
        window->installEventFilter(this);
        // Emitted before the window deletes its children: the alert is still whole.
        connect(window, &QObject::destroyed, this, [this] { moveHome(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::Hide) moveHome();
        return false;
    }

private:
    void moveHome() {
        if (!m_box || m_box->parentWidget() != m_window) return;
        if (m_window) m_window->removeEventFilter(this);
        QWidget* home = FMKit::mainWindow();
        if (home) home = home->window();
        // The main window itself may be what goes (no main window set).
        for (QWidget* w = home; w; w = w->parentWidget())
            if (w == m_window) home = nullptr;
        const bool shown = m_box->isVisible();
        m_box->setParent(home, m_box->windowFlags());
        m_box->setWindowModality(Qt::WindowModal);
        if (shown) m_box->show();
    }

    QPointer<QMessageBox> m_box;
    QPointer<QWidget> m_window;
};

// A character that changes the direction of what follows it.
bool isDirectionControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

} // namespace

QString FMAlert::shownText(const QString& text) {
    QString out;
    int lines = 1;
    int characters = 0;
    int run = 0; // characters since the last place a line may break
    bool cut = false;
    const QList<uint> points = text.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        char32_t c = points[i];
        // A line break in any of its forms is one break.
        if (c == '\r' && i + 1 < points.size() && points[i + 1] == '\n') continue;
        if (c == '\r' || c == 0x2028 || c == 0x2029) c = '\n';
        if (characters == kShownCharacters || (c == '\n' && lines == kShownLines)) {
            cut = true;
            break;
        }
        ++characters;
        // A word longer than a line would widen the alert past the screen:
        // an invisible break opportunity now and then.
        run = QChar::isSpace(c) || c == '/' || c == '-' ? 0 : run + 1;
        if (run > kUnbrokenRun) {
            out += QChar(0x200B);
            run = 1;
        }
        if (c == '\n') {
            ++lines;
            out += QLatin1Char('\n');
        } else if (c == '\t') {
            out += QLatin1Char(' ');
        } else if (c < 0x20) {
            out += QChar(char16_t(0x2400 + c)); // its picture: U+2400 to U+241F
        } else if (c == 0x7F) {
            out += QChar(char16_t(0x2421));
        } else if ((c >= 0x80 && c < 0xA0) || isDirectionControl(c)) {
            out += QChar(QChar::ReplacementCharacter);
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    if (cut) out += QChar(0x2026);
    return out;
}

FMAlert::FMAlert() = default;

std::shared_ptr<FMAlert> FMAlert::newAlert() { return std::shared_ptr<FMAlert>(new FMAlert); }

std::shared_ptr<FMAlert> FMAlert::defaultAlert() {
    return newAlert()->addButton(FMKit::localized(QStringLiteral("确定")));
}

std::shared_ptr<FMAlert> FMAlert::forWindow(QWidget* window) {
    m_window = window;
    m_windowSet = true;
    return shared_from_this();
}

std::shared_ptr<FMAlert> FMAlert::alertStyle(quint64 style) {
    m_style = style;
    return shared_from_this();
}

std::shared_ptr<FMAlert> FMAlert::addButton(const QString& title) {
    if (!title.isNull()) m_buttons.append(title);
    return shared_from_this();
}

std::shared_ptr<FMAlert> FMAlert::messageText(const QString& text) {
    m_message = text;
    return shared_from_this();
}

std::shared_ptr<FMAlert> FMAlert::informativeText(const QString& text) {
    m_info = text;
    return shared_from_this();
}

QMessageBox* FMAlert::completionHandler(Handler handler) {
    m_handler = std::move(handler);
    return show();
}

QMessageBox* FMAlert::show() {
    // An alert raised while a secondary window of ours is in front is about
    // that window: it sits on it, so the window does not lose the focus to it.
    QWidget* parent = m_windowSet ? m_window.data() : frontSecondaryWindow();
    if (!m_windowSet && !parent) parent = FMKit::mainWindow();
    if (parent) parent = parent->window();
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    setIconFor(box, m_style);
    box->setWindowTitle(QCoreApplication::applicationName());
    // Plain text always: a server's or peer's "<a href=...>" stays characters.
    box->setTextFormat(Qt::PlainText);
    box->setText(shownText(m_message));
    box->setInformativeText(shownText(m_info));
    if (auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        info->setTextFormat(Qt::PlainText);
    // With no titles the platform's single default button answers 1000.
    const QStringList titles = m_buttons.isEmpty() ? QStringList{FMKit::localized(QStringLiteral("确定"))} : m_buttons;
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        QAbstractButton* b = i < qsizetype(std::size(kButtons)) ? box->addButton(kButtons[i])
                                                                 : box->addButton(titles[i], QMessageBox::ActionRole);
        b->setText(titles[i]);
        // Titles only: a style that puts stock pictures on standard buttons
        // (a tick, a cross) would say something the title does not.
        b->setIcon(QIcon());
        buttons.append(b);
    }
    if (!buttons.isEmpty()) box->setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    box->setEscapeButton(buttons.size() > 1 ? buttons.at(1) : buttons.value(0));
    if (parent) box->setWindowModality(Qt::WindowModal);
    if (parent && parent != FMKit::mainWindow()) new AlertHome(box, parent);

    // The alert lives until its sheet has ended.
    auto self = shared_from_this();
    QObject::connect(box, &QMessageBox::finished, box, [self, box, buttons](int) {
        if (box->property(kWithdrawn).toBool()) return;
        const qint64 code = kFirstButton + std::max<qsizetype>(0, buttons.indexOf(box->clickedButton()));
        FMDispatch::mainAsync([self, code] {
            if (self->m_handler) self->m_handler(code);
        });
    });
    box->open();
    return box;
}

void FMAlert::withdraw(QMessageBox* sheet) {
    if (!sheet) return;
    sheet->setProperty(kWithdrawn, true);
    sheet->done(0);
}
