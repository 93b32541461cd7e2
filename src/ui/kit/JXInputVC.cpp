/*
 * Asks for a line of text in an overlay and reports it to a weakly held delegate by method name.
 * loadView makes the widgets and wires the buttons and the Return key; showInView fills the field
 * and attaches the overlay to a host. Both actions end by detaching it, so one object can be shown
 * again. Enter copies the field into inputText before it queues the delegate call, so the receiver
 * can read the text from the object it is handed.
 */
#include "ui/kit/JXInputVC.h"
#include "foundation/FMDispatch.h"
#include "ui/kit/FMTheme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

JXInputVC::JXInputVC(QObject* parent) : JXBaseViewController(parent) {}

QWidget* JXInputVC::loadView() {
    auto* dim = FMView::make<FMView>();
    dim->setBackgroundColor(FMTheme::color(FMTheme::Color::OverlayBackground));
    m_dim = dim;

    auto* box = FMView::make<FMView>();
    box->setBackgroundColor(FMTheme::color(FMTheme::Color::Background));
    box->setCornerRadius(3);
    m_box = box;
    m_box->setFixedSize(300, 130);

    m_input = new QLineEdit;
    m_input->setFrame(false);
    m_input->setFixedHeight(30);
    const auto line = [] {
        auto* l = FMView::make<FMView>();
        l->setBackgroundColor(FMTheme::color(FMTheme::Color::Separator));
        l->setFixedHeight(1);
        return l;
    };
    m_line1 = line();
    m_line2 = line();
    // The helper makes lines one pixel high; this one becomes an upright divider as tall as the
    // 40-pixel buttons.
    m_line2->setFixedSize(1, 40);
    m_cancel = new QPushButton(FMKit::localized(QStringLiteral("取消")));
    m_enter = new QPushButton(FMKit::localized(QStringLiteral("确定")));
    for (QPushButton* b : {m_cancel, m_enter}) {
        b->setFlat(true);
        b->setFixedHeight(40);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_line2);
    buttons->addWidget(m_enter);
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(15, 20, 15, 0);
    boxLayout->addWidget(m_input);
    // Takes up the spare height of the fixed box, which keeps the line and the buttons at its
    // bottom edge.
    boxLayout->addStretch();
    boxLayout->addWidget(m_line1);
    boxLayout->addLayout(buttons);

    auto* centre = new QVBoxLayout(dim);
    centre->addWidget(m_box, 0, Qt::AlignCenter);

    connect(m_cancel, &QPushButton::clicked, this, [this] { cancelBtnAction(); });
    connect(m_enter, &QPushButton::clicked, this, [this] { enterBtnAction(); });
    connect(m_input, &QLineEdit::returnPressed, this, [this] { enterBtnAction(); });
    return dim;
}

void JXInputVC::viewDidLoad() {
    JXBaseViewController::viewDidLoad();
    m_input->setText(inputText);
    m_input->setPlaceholderText(placeholder);
}

void JXInputVC::showInView(QWidget* host) {
    // The field exists only once loadView has run, so the view is asked for before m_input is
    // touched.
    QWidget* overlay = view();
    // Filled again at each showing: the caller may have changed the strings since loading, and a
    // cancelled entry may have left its text behind.
    m_input->setText(inputText);
    m_input->setPlaceholderText(placeholder);
    if (!host) return;
    overlay->setParent(host);
    overlay->setGeometry(host->rect());
    overlay->raise();
    overlay->show();
    m_input->setFocus();
}

void JXInputVC::removeFromSuperview() {
    // Once detached, the overlay is no longer deleted along with the host. A second call finds no
    // parent and does nothing.
    if (m_dim && m_dim->parentWidget()) {
        m_dim->hide();
        m_dim->setParent(nullptr);
    }
}

void JXInputVC::cancelBtnAction() { removeFromSuperview(); }

void JXInputVC::enterBtnAction() {
    inputText = m_input ? m_input->text() : QString();
    if (inputText.isNull()) inputText = QString(QLatin1String(""));
    if (QObject* target = delegate.data(); target && !didTouch.isEmpty()) {
        // Only a delegate that has the method hears about it, a turn later.
        const QMetaObject* meta = target->metaObject();
        // "inputDidFinish" becomes "inputDidFinish(JXInputVC*)". The meta object lists only slots,
        // signals and invokable methods, so a plain member function is not found.
        const QByteArray signature = QMetaObject::normalizedSignature(didTouch + "(JXInputVC*)");
        if (meta->indexOfMethod(signature.constData()) >= 0) {
            // Either object may be deleted before the queued call runs, so both are guarded; the
            // name is copied so that a later change of didTouch does not alter this call.
            QPointer<JXInputVC> self(this);
            QPointer<QObject> receiver(target);
            const QByteArray name = didTouch;
            FMDispatch::mainAsync(target, [self, receiver, name] {
                if (self && receiver)
                    QMetaObject::invokeMethod(receiver.data(), name.constData(), Qt::DirectConnection,
                                              Q_ARG(JXInputVC*, self.data()));
            });
        }
    }
    // Enter closes the overlay even when there is no delegate to tell.
    removeFromSuperview();
}
