#include "ui/kit/FMTheme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace FMTheme {

QColor color(Color token) {
    switch (token) {
    case Color::Text: return QColor(40, 40, 40);
    case Color::SecondaryText: return QColor(136, 136, 136);
    case Color::PlaceholderText: return QColor(160, 160, 160);
    case Color::Accent: return QColor(72, 84, 223);
    case Color::AccentSoft: return QColor(230, 232, 255);
    case Color::Positive: return QColor(0, 187, 88);
    case Color::PositiveSoft: return QColor(234, 255, 244);
    case Color::Negative: return QColor(255, 0, 0);
    case Color::NegativeSoft: return QColor(255, 237, 237);
    case Color::SwitchOn: return QColor(76, 217, 100);
    case Color::SwitchOff: return QColor(204, 204, 204);
    case Color::Background: return QColor(Qt::white);
    case Color::ScreenBackground: return QColor(250, 250, 250);
    case Color::WindowBackground: return QColor(242, 242, 242);
    case Color::OnShade: return QColor(Qt::white);
    case Color::SecondaryBackground: return QColor(248, 248, 248);
    case Color::Hover: return QColor(243, 243, 245);
    case Color::Separator: return QColor(229, 229, 229);
    case Color::Border: return QColor(220, 220, 220);
    case Color::Disabled: return QColor(190, 190, 190);
    case Color::Shade: return QColor(0, 0, 0, 102);
    case Color::OverlayBackground: return QColor(0, 0, 0, 128);
    case Color::SearchHighlight: return QColor(255, 255, 0, 77);
    case Color::OwnBubble: return QColor(209, 231, 255);
    case Color::OtherBubble: return QColor(255, 255, 255);
    case Color::BubbleText: return QColor(40, 40, 40);
    case Color::BurnPlaceholder: return QColor(0, 145, 255);
    case Color::NoticeText: return QColor(181, 181, 181);
    case Color::QuoteText: return QColor(136, 136, 136);
    case Color::OwnQuoteLine: return QColor(183, 205, 229);
    case Color::OtherQuoteLine: return QColor(230, 230, 230);
    case Color::ChatBackground: return QColor(244, 244, 244);
    case Color::SelectedRow: return QColor(243, 243, 245);
    case Color::Badge: return QColor(250, 83, 83);
    case Color::BadgeMuted: return QColor(187, 187, 187);
    case Color::SystemTag: return QColor(238, 244, 254);
    case Color::SystemTagText: return QColor(70, 136, 246);
    }
    return {};
}

static qreal pixelsOf(Font token) {
    switch (token) {
    case Font::Caption: return 11;
    case Font::Small: return 12;
    case Font::Body: return 13;
    case Font::Medium: return 14;
    case Font::Large: return 15;
    case Font::Title: return 16;
    case Font::Heading: return 20;
    }
    return 13;
}

QFont fontOfSize(qreal pixels, bool bold) {
    QFont f = QApplication::font();
    f.setPixelSize(qMax(1, qRound(pixels)));
    f.setBold(bold);
    return f;
}

QFont font(Font token, bool bold) { return fontOfSize(pixelsOf(token), bold); }

QPalette palette() {
    QPalette p = QApplication::palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, color(Color::Background));
        p.setColor(group, QPalette::Base, color(Color::Background));
        p.setColor(group, QPalette::AlternateBase, color(Color::SecondaryBackground));
        p.setColor(group, QPalette::WindowText, color(Color::Text));
        p.setColor(group, QPalette::Text, color(Color::Text));
        p.setColor(group, QPalette::ButtonText, color(Color::Text));
        p.setColor(group, QPalette::Highlight, color(Color::AccentSoft));
        p.setColor(group, QPalette::HighlightedText, color(Color::Text));
        p.setColor(group, QPalette::Link, color(Color::Accent));
        p.setColor(group, QPalette::PlaceholderText, color(Color::PlaceholderText));
        p.setColor(group, QPalette::Mid, color(Color::Separator));
    }
    p.setColor(QPalette::Disabled, QPalette::Text, color(Color::Disabled));
    p.setColor(QPalette::Disabled, QPalette::WindowText, color(Color::Disabled));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, color(Color::Disabled));
    return p;
}

void apply() { QApplication::setPalette(palette()); }

QPalette withColor(QPalette base, QPalette::ColorRole role, Color token) {
    base.setColor(role, color(token));
    return base;
}

void styleScrollBars(QAbstractScrollArea* area) {
    // The bars keep the platform's thickness: the layouts beside them stay.
    const int thickness = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
    const int radius = std::max(1, thickness / 2 - 3);
    const QString sheet =
        QStringLiteral("QScrollBar { background: transparent; border: none; margin: 0; }"
                       "QScrollBar:vertical { width: %1px; }"
                       "QScrollBar:horizontal { height: %1px; }"
                       "QScrollBar::handle { background: %2; border-radius: %3px; margin: 3px; }"
                       "QScrollBar::handle:vertical { min-height: 24px; }"
                       "QScrollBar::handle:horizontal { min-width: 24px; }"
                       "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %4; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
            .arg(thickness)
            .arg(color(Color::Disabled).name(), QString::number(radius), color(Color::SecondaryText).name());
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
}

} // namespace FMTheme
