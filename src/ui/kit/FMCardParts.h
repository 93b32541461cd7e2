#pragma once

#include "ui/kit/FMButton.h"
#include "ui/kit/FMTextField.h"
#include "ui/kit/FMTheme.h"

#include <QFrame>

class FMImageView;
class ProfilePhotoView;
class QHBoxLayout;
#include <QString>

// The small pieces the cards and pages share: plain labels in the theme's
// look, thin separator lines and the accent button.
namespace FMCardParts {

// A button on a rounded fill, with an optional border.
class FilledButton : public FMButton {
public:
    QColor fill;
    QColor border;
    qreal radius = 5;

protected:
    void paintEvent(QPaintEvent* e) override;
};

FMLabel* label(const QString& text, FMTheme::Font font, FMTheme::Color color, bool bold = false);
// A 1-px line (horizontal unless `vertical`).
QFrame* line(bool vertical = false);
// The accent button with white text ("发消息", "发布", "加入群聊").
FMButton* accentButton(const QString& text, int minWidth = 80, int height = 35);
// A plain white button with secondary text ("取消").
FMButton* plainButton(const QString& text, int minWidth = 60, int height = 30);
// The head of a person's card or page: nickname with the sex mark, a
// second line under it, and the avatar on the right.
struct PersonHeader {
    FMLabel* nick = nullptr;
    FMImageView* sex = nullptr;
    FMLabel* line = nullptr;
    ProfilePhotoView* avatar = nullptr;
    QHBoxLayout* layout = nullptr;
};
PersonHeader personHeader(const QFont& nickFont, FMTheme::Font lineFont, int lineGap, int avatarSide);

// A named image of the cards: the shipped artwork, else one drawn here
// (panel buttons, sex marks, edit and delete marks, the close cross).
QPixmap image(const QString& name);
// Text set on a label as plain text, elided to the label's width by Qt.
void setPlain(FMLabel* label, const QString& text);

} // namespace FMCardParts
