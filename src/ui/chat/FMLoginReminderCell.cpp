/*
 * Lays out and paints the login reminder: a time pill over a white card with title, description,
 * rows of tips and values, a line and a warning. The row's data is turned into a LoginReminder by
 * one helper, used for the height as well as for painting. partsOf stacks the rectangles from top
 * to bottom and paintContent fills them in. Texts are measured and drawn through the same line
 * breaking, so the measured height fits the lines drawn.
 */
#include "ui/chat/FMLoginReminderCell.h"

#include "presentation/FMChatHistoryModel.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace {

const QColor kGrey(136, 136, 136);
const QColor kTitle(40, 40, 40);
const QColor kLine(229, 229, 229);

// Breaks `text` into lines of `width`; answers each line's start and length.
QList<QPair<int, int>> linesOf(const QString& text, const QFont& font, qreal width) {
    // QTextLayout does not break at '\n', but does at a line separator. One character replaces one
    // character, so the positions found here also hold in the original text.
    QTextLayout layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QPair<int, int>> out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before start and length are read: it decides how much text the
        // line takes.
        line.setLineWidth(width);
        out << qMakePair(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return out;
}

// At most `lines` lines; the last one shown ends in "…" when text is left.
void drawLines(QPainter* p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color, int lines) {
    if (text.isEmpty()) return;
    const QFontMetricsF metrics(font);
    const auto all = linesOf(text, font, rect.width());
    p->setFont(font);
    p->setPen(color);
    qreal y = rect.top();
    for (int i = 0; i < all.size() && i < lines; ++i) {
        QString shown = text.mid(all[i].first, all[i].second);
        // With five lines and a limit of three, lines one and two are drawn as broken. The third
        // takes all the text from its start on, with line breaks turned into spaces by
        // simplified(), and is cut to the width with "…".
        if (i == lines - 1 && all.size() > lines)
            shown = metrics.elidedText(text.mid(all[i].first).simplified(), Qt::ElideRight, rect.width());
        // The baseline lies one ascent below the line's top. Trimming drops the space or line
        // break a broken line may end with.
        p->drawText(QPointF(rect.left(), y + metrics.ascent()), shown.trimmed());
        y += metrics.height();
    }
}

// One line, cut with an ellipsis when too long. The rect is widened to whole coordinates, since
// the parts can start at fractions.
void drawLine(QPainter* p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment alignment = Qt::AlignLeft) {
    FMRowPaint::elidedText(p, rect.toAlignedRect(), text, font, color, alignment);
}

FMSystemRows::LoginReminder reminderAt(const QModelIndex& index) {
    return FMSystemRows::loginReminderOf(index.data(FMChatHistoryModel::TypeRole).toInt(),
                                         index.data(FMChatHistoryModel::ContentRole).toString(),
                                         index.data(FMChatHistoryModel::TimeSendRole));
}

} // namespace

QFont FMLoginMsgCell::titleFont() { return FMTheme::fontOfSize(15, true); }
QFont FMLoginMsgCell::descriptionFont() { return FMTheme::fontOfSize(14); }
QFont FMLoginMsgCell::lineFont() { return FMTheme::fontOfSize(13); }

// An empty text still counts as one line, so its place in the card does not collapse. Otherwise
// the line count is capped: five lines of height 18 with a limit of three give 54.
qreal FMLoginMsgCell::textHeight(const QString& text, const QFont& font, qreal width, int lines) {
    const qreal line = QFontMetricsF(font).height();
    if (text.isEmpty()) return line;
    return line * std::min<qsizetype>(lines, std::max<qsizetype>(1, linesOf(text, font, width).size()));
}

// The limits of two title and three description lines are repeated in partsOf and paintContent;
// change them together, or texts overlap or leave gaps.
int FMLoginMsgCell::rowHeight(int type, const FMSystemRows::LoginReminder& r) {
    const qreal t = std::ceil(textHeight(r.title, titleFont(), kTextWidth, 2));
    const qreal d = std::ceil(textHeight(r.description, descriptionFont(), kTextWidth, 3));
    return int(std::ceil(FMSystemRows::loginReminderHeight(type, t, d)));
}

int FMLoginMsgCell::heightForWidth(const QModelIndex& index, int) const {
    return rowHeight(index.data(FMChatHistoryModel::TypeRole).toInt(), reminderAt(index));
}

// The index is the row's place in the card: 0 account, 1 platform, 2 method, 3 time. Other values
// give an empty string.
QString FMLoginMsgCell::tipsText(int line) {
    static const char* const tips[] = {"登录奎布号：", "登录平台：", "登录方式：", "登录时间："};
    return line >= 0 && line < 4 ? FMKit::localized(QString::fromUtf8(tips[line])) : QString();
}

// Each part starts from the bottom of the one above, so a taller title pushes down everything
// after it. The row height does not come from these parts but from
// FMSystemRows::loginReminderHeight, so a gap changed here has to be matched there.
FMLoginMsgCell::Parts FMLoginMsgCell::partsOf(const FMSystemRows::LoginReminder& r, const QRect& content) {
    Parts s;
    const qreal centre = content.left() + content.width() / 2.0;
    // The time's width plus 10 points on both sides, at most as wide as the card: a time 100 wide
    // gets a pill of 120. paintContent takes the same 10 points off again for the text.
    const qreal pillWidth =
        std::min<qreal>(FMSystemRows::kLoginCardWidth, QFontMetricsF(lineFont()).horizontalAdvance(r.time) + 20);
    s.pill = QRectF(centre - pillWidth / 2, content.top() + 5, pillWidth, 20);
    const qreal left = centre - FMSystemRows::kLoginCardWidth / 2.0;
    const qreal inner = left + 15;
    // QRectF::bottom() is the true edge, without QRect's one-off: the pill covers 5..25 below the
    // content's top and the card begins at 35.
    const qreal top = s.pill.bottom() + 10;
    s.title = QRectF(inner, top + 15, kTextWidth, std::ceil(textHeight(r.title, titleFont(), kTextWidth, 2)));
    s.description = QRectF(inner, s.title.bottom() + 10, kTextWidth,
                           std::ceil(textHeight(r.description, descriptionFont(), kTextWidth, 3)));
    // The tips share one width, so the values line up: the account tips'
    // own, or a longer tips text's (the texts differ by language).
    qreal tipsWidth = 0;
    for (int i = 0; i < 4; ++i)
        tipsWidth = std::max(tipsWidth, std::ceil(QFontMetricsF(lineFont()).horizontalAdvance(tipsText(i))));
    const qreal valueLeft = inner + tipsWidth + 5;
    // The values get what is left up to the 15-point margin at the card's right: with tips 70
    // wide, the card's width minus 105.
    const qreal valueWidth = left + FMSystemRows::kLoginCardWidth - 15 - valueLeft;
    const auto line = [&](qreal y, qreal height, QRectF& tips, QRectF& value) {
        tips = QRectF(inner, y, tipsWidth, height);
        value = QRectF(valueLeft, y, valueWidth, height);
    };
    line(s.description.bottom() + 15, 20, s.accountTips, s.account);
    // Without a platform its row has height 0 and the gap after it is dropped too, so the method
    // row starts 10 points below the account row instead of 35.
    line(s.account.bottom() + 10, r.showsPlatform ? 15 : 0, s.platformTips, s.platform);
    line(s.platform.bottom() + (r.showsPlatform ? 10 : 0), 20, s.methodTips, s.method);
    line(s.method.bottom() + 5, 20, s.timeTips, s.time);
    s.separator = QRectF(inner, s.time.bottom() + 15, kTextWidth, 0.5);
    s.warning = QRectF(inner, s.separator.bottom() + 10, kTextWidth, 15);
    // The height is worked back from the warning, the lowest part, plus a 10-point margin, so the
    // card grows with the texts and shrinks without the platform row.
    s.card = QRectF(left, top, FMSystemRows::kLoginCardWidth, s.warning.bottom() + 10 - top);
    return s;
}

// This row has no message bubble, so the layout is empty; its geometry comes from partsOf.
JXChatCellLayout FMLoginMsgCell::layout(const FMChatRowValue&, const QRect&) const { return {}; }

void FMLoginMsgCell::paintContent(QPainter* p, const QStyleOptionViewItem&, const QRect& content,
                                  const QModelIndex& index) const {
    const FMSystemRows::LoginReminder r = reminderAt(index);
    const Parts s = partsOf(r, content);
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(s.pill, 5, 5);
    p->fillPath(pill, Qt::white);
    drawLine(p, s.pill.adjusted(10, 0, -10, 0), r.time, lineFont(), QColor(Qt::lightGray).darker(115), Qt::AlignHCenter);
    QPainterPath card;
    card.addRoundedRect(s.card, 5, 5);
    p->fillPath(card, Qt::white);
    drawLines(p, s.title, r.title, titleFont(), kTitle, 2);
    drawLines(p, s.description, r.description, descriptionFont(), kGrey, 3);
    const QFont font = lineFont();
    drawLine(p, s.accountTips, tipsText(0), font, kGrey);
    drawLine(p, s.account, r.account, font, kGrey);
    // The platform parts have no height when the row is left out, so their texts must not be
    // drawn.
    if (r.showsPlatform) {
        drawLine(p, s.platformTips, tipsText(1), font, kGrey);
        drawLine(p, s.platform, r.platform, font, kGrey);
    }
    drawLine(p, s.methodTips, tipsText(2), font, kGrey);
    drawLine(p, s.method, r.method, font, kGrey);
    drawLine(p, s.timeTips, tipsText(3), font, kGrey);
    drawLine(p, s.time, r.loginTime, font, kGrey);
    p->fillRect(s.separator, kLine);
    drawLine(p, s.warning, r.warning, font, kGrey);
}
