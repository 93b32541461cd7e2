/*
 * Makes the chat's tool buttons and sets the ones the style mask picks in a row. initSubViews
 * creates all six, each with a picture from toolImage and a localized name, then sorts them into
 * placed and hidden ones. The placed ones go into m_placed, the list that layoutButtons walks at
 * the end of that step and again at each resize. toolImage and buttonFactory are static and use no
 * view state, so other bars build their buttons with them too.
 */
#include "ui/chat/FMChatButtonView.h"

#include "ui/kit/FMButton.h"
#include "ui/kit/FMKit.h"
#include "ui/kit/FMTheme.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

FMChatButtonView::FMChatButtonView(unsigned styleMask, QWidget* parent) : FMView(parent), m_styleMask(styleMask) {
    setFixedHeight(kHeight);
}

QPixmap FMChatButtonView::toolImage(const QString& name) {
    // The tools' artwork goes by the input bar's image names; the bars' own
    // buttons by theirs.
    static const QHash<QString, QString> artwork{
        {QStringLiteral("face"), QStringLiteral("chat_input_button_face")},
        {QStringLiteral("file"), QStringLiteral("chat_input_button_file")},
        {QStringLiteral("voice"), QStringLiteral("chat_input_button_voice")},
        {QStringLiteral("card"), QStringLiteral("chat_input_button_card")},
        {QStringLiteral("audio"), QStringLiteral("chat_input_button_audio")},
        {QStringLiteral("video"), QStringLiteral("chat_input_button_video")},
        {QStringLiteral("close"), QStringLiteral("button_close")},
    };
    // A name outside the table, such as "collect", or one whose image comes back null falls
    // through to the drawing below.
    if (const auto it = artwork.constFind(name); it != artwork.constEnd())
        if (QPixmap shipped = FMKit::namedImage(*it); !shipped.isNull()) return shipped;
    // 40 x 40 pixels at a ratio of 2, so all coordinates below are in a 20 x 20 square. A name
    // that no branch knows gives a transparent picture, not a null one.
    QPixmap pm(QSize(20, 20) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(FMTheme::color(FMTheme::Color::SecondaryText), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (name == QLatin1String("face")) {
        p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: 200
        // to 340 degrees passes through the bottom, which makes the smile.
        p.drawArc(QRectF(6, 7, 8, 7), 200 * 16, 140 * 16);
        p.drawPoint(QPointF(7.5, 8));
        p.drawPoint(QPointF(12.5, 8));
    } else if (name == QLatin1String("file")) {
        QPainterPath page;
        page.moveTo(5, 2.5);
        page.lineTo(12, 2.5);
        page.lineTo(16, 6.5);
        page.lineTo(16, 17.5);
        page.lineTo(5, 17.5);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(12, 2.5), QPointF(12, 6.5), QPointF(16, 6.5)}));
    } else if (name == QLatin1String("voice")) {
        // A microphone on its stand.
        p.drawRoundedRect(QRectF(7, 2.5, 6, 9.5), 3, 3);
        p.drawArc(QRectF(4.5, 6, 11, 9), 180 * 16, 180 * 16);
        p.drawLine(QPointF(10, 15), QPointF(10, 17.5));
        p.drawLine(QPointF(7, 17.5), QPointF(13, 17.5));
    } else if (name == QLatin1String("card")) {
        p.drawRoundedRect(QRectF(2, 4, 16, 12), 2, 2);
        p.drawEllipse(QRectF(5, 7, 4, 4));
        p.drawLine(QPointF(11, 8), QPointF(15.5, 8));
        p.drawLine(QPointF(11, 11), QPointF(15.5, 11));
        p.drawLine(QPointF(4.5, 13.5), QPointF(9.5, 13.5));
    } else if (name == QLatin1String("audio")) {
        QPainterPath phone;
        phone.moveTo(4, 3);
        phone.lineTo(7.5, 3);
        phone.lineTo(9, 7);
        phone.lineTo(7, 8.5);
        phone.cubicTo(8, 11, 9, 12, 11.5, 13);
        phone.lineTo(13, 11);
        phone.lineTo(17, 12.5);
        phone.lineTo(17, 16);
        phone.cubicTo(9, 17, 3, 11, 4, 3);
        p.drawPath(phone);
    } else if (name == QLatin1String("video")) {
        p.drawRoundedRect(QRectF(2, 5, 11, 10), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(13, 9), QPointF(18, 6), QPointF(18, 14), QPointF(13, 11)}));
    } else if (name == QLatin1String("close")) {
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
    } else if (name == QLatin1String("collect")) {
        QPainterPath star;
        // Ten corners 36 degrees apart, outer radius 8 and inner 3.5 in turn, around (10, 10.5).
        // Corner 0 is at -90 degrees, the top point (10, 2.5); corner 1, at -54 degrees, is the
        // inner one near (12.1, 7.7).
        for (int i = 0; i < 10; ++i) {
            const double r = i % 2 ? 3.5 : 8;
            const double a = -M_PI / 2 + i * M_PI / 5;
            const QPointF pt(10 + r * std::cos(a), 10.5 + r * std::sin(a));
            if (i == 0) star.moveTo(pt);
            else star.lineTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
    }
    return pm;
}

// The button has no parent yet, so the caller must give it one or own it. It shows only a picture,
// so `name` serves as both tooltip and accessible name. Callers may change the sizes afterwards.
FMButton* FMChatButtonView::buttonFactory(const QPixmap& image, const QString& name) {
    auto* b = new FMButton;
    b->setImage(image);
    b->setImageSize({20, 20});
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setFixedSize(kButtonSize, kButtonSize);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void FMChatButtonView::initSubViews() {
    FMView::initSubViews();
    initButtons();
}

void FMChatButtonView::initButtons() {
    m_face = buttonFactory(toolImage(QStringLiteral("face")), FMKit::localized(QStringLiteral("表情")));
    m_file = buttonFactory(toolImage(QStringLiteral("file")), FMKit::localized(QStringLiteral("文件")));
    m_voice = buttonFactory(toolImage(QStringLiteral("voice")), FMKit::localized(QStringLiteral("语音消息")));
    m_card = buttonFactory(toolImage(QStringLiteral("card")), FMKit::localized(QStringLiteral("名片")));
    m_audio = buttonFactory(toolImage(QStringLiteral("audio")), FMKit::localized(QStringLiteral("语音通话")));
    m_video = buttonFactory(toolImage(QStringLiteral("video")), FMKit::localized(QStringLiteral("视频通话")));
    // The All bit overrides the others. kChatStyle is 2 + 4 + 8 + 16 = 30: it places the first
    // four and hides audio and video. A mask of 0 places none.
    const bool all = m_styleMask & All;
    const std::pair<unsigned, FMButton*> order[] = {
        {Emoji, m_face}, {File, m_file}, {Voice, m_voice}, {Card, m_card}, {Audio, m_audio}, {Video, m_video}};
    for (const auto& [bit, button] : order) {
        if (all || (m_styleMask & bit)) {
            button->setParent(this);
            // setParent leaves a widget hidden, so a placed button has to be shown explicitly.
            button->show();
            m_placed << button;
        } else {
            // Made, never placed: its command may still be bound.
            button->setParent(this);
            button->hide();
        }
    }
    layoutButtons();
}

void FMChatButtonView::resizeEvent(QResizeEvent* e) {
    FMView::resizeEvent(e);
    layoutButtons();
}

void FMChatButtonView::layoutButtons() {
    int x = kFirstLeft;
    const int y = (height() - kButtonSize) / 2;
    // Steps of 30 + 10 put the buttons at x = 15, 55, 95 and so on, at y = 3 in the fixed height
    // of 36. Before initButtons the list is empty and nothing moves.
    for (FMButton* b : m_placed) {
        b->move(x, y);
        x += kButtonSize + kGap;
    }
}
