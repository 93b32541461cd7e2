/*
 * Shows the notice the screen model names by key, as localized text in a word-wrapped line, and
 * hides the line while the key is empty.
 */
#include "ui/kit/FMLinkNoticeLine.h"

#include "presentation/FMMainScreenModel.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QVBoxLayout>

FMLinkNoticeLine::FMLinkNoticeLine(FMMainScreenModel* screen, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("linkNotice"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(8, 6, 8, 6);
    setAutoFillBackground(true);
    QPalette notice = palette();
    notice.setColor(QPalette::Window, FMTheme::color(FMTheme::Color::NegativeSoft));
    notice.setColor(QPalette::WindowText, FMTheme::color(FMTheme::Color::Text));
    setPalette(notice);
    // Shows the current key at once, as the signal tells of later changes alone.
    showNotice(screen ? screen->linkNotice() : QString());
    if (screen) connect(screen, &FMMainScreenModel::linkNoticeChanged, this, &FMLinkNoticeLine::showNotice);
}

// The layout makes `list` and this line children of the new column, which has no parent until the
// caller gives it one.
QWidget* FMLinkNoticeLine::columnUnder(QWidget* list, int width) {
    auto* column = new QWidget;
    column->setFixedWidth(width);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(list, 1);
    layout->addWidget(this);
    return column;
}

void FMLinkNoticeLine::showNotice(const QString& key) {
    setText(key.isEmpty() ? QString() : FMKit::localized(key));
    setVisible(!key.isEmpty());
}
