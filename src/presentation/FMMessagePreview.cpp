#include "presentation/FMMessagePreview.h"

#include "presentation/FMEmojiFaces.h"
#include "storage/FMMessageManager.h"
#include "storage/FMMessageTexts.h"
#include "storage/FMUserModel.h"
#include "storage/JXMessageObject.h"
#include "storage/JXUserObject.h"

using FMMessageTexts::format;
using FMMessageTexts::L;

namespace {

FMAttributedString faces(const QString& text) {
    if (text.isEmpty()) return {};
    return FMEmoji::get().getFaceStringWithString(text);
}

} // namespace

FMAttributedString FMMessagePreview::getNickAndLastContentAttributedString(const JXMessageObject& m, int atType) {
    FMParagraphStyle paragraph;
    paragraph.lineBreakMode = FMParagraphStyle::ByTruncatingTail;
    paragraph.alignment = FMParagraphStyle::Left;
    paragraph.minimumLineHeight = 18;

    FMAttributedString body = faces(FMMessageManager::getNickAndLastContent(m));
    FMTextAttributes bodyStyle;
    bodyStyle.foregroundColor = FMTextColor::rgb(136 / 255.0, 136 / 255.0, 136 / 255.0, 1);
    bodyStyle.systemFontSize = 12;
    bodyStyle.paragraphStyle = paragraph;
    body.addAttributes(bodyStyle);

    QString marker;
    switch (atType) {
    case 3: marker = format(QStringLiteral("[%@]"), {L(QStringLiteral("有人@我"))}); break;
    case 2: marker = format(QStringLiteral("[@%@]"), {L(QStringLiteral("全体成员"))}); break;
    case 1: marker = format(QStringLiteral("[%@]"), {L(QStringLiteral("关注的人"))}); break;
    default: return body;
    }
    FMTextAttributes markerStyle;
    markerStyle.foregroundColor = FMTextColor::systemRed();
    markerStyle.systemFontSize = 12;
    markerStyle.paragraphStyle = paragraph;
    body.prepend(FMAttributedString(marker, markerStyle));
    return body;
}

FMAttributedString FMMessagePreview::getNickAndLastContentAttributedString(const JXMessageObject& m,
                                                                          const FMUserModel& user) {
    return getNickAndLastContentAttributedString(m, user.atType);
}
