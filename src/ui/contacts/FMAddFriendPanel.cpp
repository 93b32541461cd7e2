/*
 * Builds a two-entry menu and opens or closes it beside a list. toggleUnder hides a visible panel;
 * a hidden one it sets up, measures and places by frameUnder in global coordinates. The two
 * buttons are null until initSubViews has run, so an owner must have the panel set up before
 * giving them actions.
 */
#include "ui/contacts/FMAddFriendPanel.h"

#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QVBoxLayout>

FMAddFriendPanel::FMAddFriendPanel(QWidget* parent) : FMPanel(parent) {}

void FMAddFriendPanel::initSubViews() {
    FMPanel::initSubViews();
    auto* back = new QWidget(contentView());
    back->setAutoFillBackground(true);
    QPalette white = back->palette();
    white.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::Background));
    back->setPalette(white);
    // A widget takes one layout, so one already on the content view is reused.
    auto* outer = qobject_cast<QBoxLayout*>(contentView()->layout());
    if (!outer) outer = new QVBoxLayout(contentView());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(back);
    auto* layout = new QVBoxLayout(back);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    const auto entry = [&](const QString& icon, const QString& text) {
        auto* b = new FMButton;
        b->setImage(FMKit::namedImage(icon));
        b->setImageSize(QSizeF(15, 15));
        b->setImagetextSpace(5);
        b->setText(FMKit::localized(text));
        b->setFont(FMTheme::font(FMTheme::Font::Large));
        b->setFixedHeight(40);
        b->setMaximumWidth(150);
        layout->addWidget(b);
        return b;
    };
    m_group = entry(QStringLiteral("icon_add_menu_creat_group"), QStringLiteral("发起群聊"));
    m_add = entry(QStringLiteral("icon_add_menu_add_friend"), QStringLiteral("添加好友"));
    // Choosing an entry hides the panel; the owner's block acts.
    for (FMButton* b : {m_group, m_add}) connect(b, &FMButton::clicked, this, &QWidget::hide);
}

QRect FMAddFriendPanel::frameUnder(const QRect& listGlobal, const QSize& size) {
    // Left plus width is used because QRect::right() is one less: a list at 100, 50 and 300 wide
    // with a panel 150 wide gives x 250 and y 114.
    return QRect(listGlobal.left() + listGlobal.width() - size.width(), listGlobal.top() + kTopOffset, size.width(),
                 size.height());
}

bool FMAddFriendPanel::toggleUnder(QWidget* list) {
    if (isVisible()) {
        hide();
        return false;
    }
    if (!isSetUp()) setUp();
    adjustSize();
    // Two entries of 40 make the height of 80.
    const QSize size(std::min(sizeHint().width(), 170), 80);
    const QRect global(list->mapToGlobal(QPoint(0, 0)), list->size());
    setGeometry(frameUnder(global, size));
    show();
    raise();
    return true;
}
