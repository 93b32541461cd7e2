/*
 * Turns a user or group id into either a local image name or a download address. The fixed system
 * ids are looked up first and end the path there. For other ids the folder numbers are computed
 * from the raw id, while the encoded id serves only as the file name.
 */
#include "storage/FMAvatarAddress.h"

#include "foundation/FMString.h"
#include "foundation/versionManage.h"
#include "storage/FMMessageTexts.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace FMAvatarAddress {

QString systemImageName(const QString& userId) {
    // Tested in this order; the first match names the image.
    static const struct { const char* id; const char* image; } fixed[] = {
        {"10000", "system_user_service"},       {"1300", "system_user_quick_msg"},
        {"1100", "system_user_wallet_help"},    {"LOCAL_10001", "system_user_new_friend"},
        {"LOCAL_10005", "system_user_official_account"}, {"LOCAL_10004", "system_user_tag"},
        {"1400", "system_user_file_help"},      {"LOCAL_10003", "system_user_black_list"},
    };
    if (userId.isEmpty()) return {};
    // Compared as FMString::isEqualToUserId compares ids: up to a "/".
    const qsizetype slash = userId.indexOf(u'/');
    // "10000/phone" is compared as "10000" and so finds its image.
    const QStringView id = slash < 0 ? QStringView(userId) : QStringView(userId).left(slash);
    for (const auto& f : fixed)
        if (id == QLatin1StringView(f.id)) return QString::fromLatin1(f.image);
    return {};
}

QString pathSegment(const QString& id) {
    // Whole-segment dots would climb out of the folder.
    if (id == QLatin1String(".") || id == QLatin1String("..")) return QString(id).replace(u'.', QLatin1String("%2E"));
    QString out;
    out.reserve(id.size());
    for (const QChar c : id) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || c == u'/' || c == u'\\' || c == u'?' || c == u'#' || c == u'%') {
            // The first "%" stays literal and "%1" takes two padded hex digits: "/" gives "%2F", a
            // tab "%09".
            for (const char byte : QString(c).toUtf8()) out += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

QString userHeadImgUrl(const QString& userId, bool isGroup) {
    if (userId.isEmpty()) return QString(QLatin1String(""));
    const QString image = systemImageName(userId);
    if (!image.isEmpty()) return image;

    const QString base = versionManage::sharedInstance()->downloadAvatarUrl();
    const QString segment = pathSegment(userId);
    if (isGroup) {
        const qint32 h = qint32(FMString::fm_hashCodeValue(userId));
        // The remainder is taken before std::abs, so the smallest 32-bit hash cannot overflow it:
        // -34567 gives folders 4567 and 14567. One arg() call fills all the places in a single
        // pass; chained calls would take the "%2" of an encoded "%2F" for a placeholder.
        return QStringLiteral("%1avatar_group/t/%2/%3/%4.jpg")
            .arg(base, QString::number(std::abs(h % 10000)), QString::number(std::abs(h % 20000)), segment);
    }
    // The id read as a 32-bit integer the way a text's intValue reads it.
    const qint64 wide = FMMessageTexts::leadingInteger(userId);
    // A leading integer of 5000000000 is held at 2147483647, giving folder 3647; a bare cast would
    // wrap to 705032704 and folder 2704.
    const qint32 value = qint32(std::clamp<qint64>(wide, std::numeric_limits<qint32>::min(),
                                                   std::numeric_limits<qint32>::max()));
    return QStringLiteral("%1avatar/t/%2/%3.jpg").arg(base, QString::number(value % 10000), segment);
}

} // namespace FMAvatarAddress
