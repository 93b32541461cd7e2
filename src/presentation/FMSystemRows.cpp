/*
 * Works out what the chat's non-bubble rows show, from a message's type, JSON content and send
 * time. For articles, articleForm picks the form first, and the caller hands it on to articleKind,
 * articleOf and articleHeight. Login reminders and payment notices are each built in one call that
 * fills a plain struct. Content is read through objectOf and textOf, so broken JSON or a value of
 * the wrong type leaves fields empty or at their fallback instead of failing. No state is kept
 * between calls.
 */
#include "presentation/FMSystemRows.h"

#include "foundation/FMString.h"
#include "foundation/JXConstant.h"
#include "presentation/FMChatRows.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <optional>

namespace FMSystemRows {

namespace {

// The Chinese text is itself the lookup key, so changing any character of a literal, even a
// quotation mark, changes which translation is found.
QString localized(const char* key) { return JXConstant::sharedInstance()->LocalizedWithStr(QString::fromUtf8(key)); }

std::optional<QJsonObject> objectOf(const QString& content) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &error);
    // A top-level array parses without an error, hence the separate isObject check.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Numbers are not turned into text: 5 gives the empty text, "5" gives "5".
QString textOf(const QJsonValue& v) { return v.isString() ? v.toString() : QString(); }

// Fills each "%@" of a format, in order, with the next value; a value that
// itself holds "%@" is not filled again.
QString filled(const QString& format, const QStringList& values) {
    // One pass over the format, never over the values. "a%@b%@" with the single value "x" gives
    // "axb": the second mark finds no value and becomes empty. Surplus values are ignored.
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1) == QLatin1Char('@')) {
            out += next < values.size() ? values.at(next) : QString();
            ++next;
            // Steps over the "@"; the loop's own increment steps over the "%".
            ++i;
            continue;
        }
        out += format.at(i);
    }
    return out;
}

// "articleType" as a whole number: numbers and numeric texts by their
// value, absent or null 0; none for lists and objects.
std::optional<qint64> articleTypeOf(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return 0;
    case QJsonValue::Bool: return v.toBool() ? 1 : 0;
    // The fraction is cut, not rounded: 1.9 counts as 1, and -0.5 as 0.
    case QJsonValue::Double: return qint64(std::trunc(v.toDouble()));
    case QJsonValue::String: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? qint64(std::trunc(d)) : 0;
    }
    default: return std::nullopt;
    }
}

QString cover(const QJsonValue& v) {
    const QString text = textOf(v);
    return text.isEmpty() ? QString() : FMChatRows::encodedAddress(text);
}

} // namespace

// --- articles ------------------------------------------------------------------------------

ArticleForm articleForm(const QString& content) {
    // "articleType" is judged before "img": {"articleType":"1"} is a video even without a picture,
    // while {"img":[]} has type 0 and is a multiple row with no covers.
    const auto o = objectOf(content);
    if (!o) return ArticleForm::None;
    const std::optional<qint64> type = articleTypeOf(o->value(QLatin1String("articleType")));
    if (!type) return ArticleForm::None;
    if (*type == 1) return ArticleForm::Video;
    if (*type != 0) return ArticleForm::None;
    const QJsonValue img = o->value(QLatin1String("img"));
    if (img.isArray()) return ArticleForm::Multiple;
    if (img.isString()) return ArticleForm::Single;
    return ArticleForm::None;
}

QString articleKind(ArticleForm form) {
    switch (form) {
    case ArticleForm::Single: return QStringLiteral("FMTextImageSingleCell");
    case ArticleForm::Multiple: return QStringLiteral("FMTextImageMultipleCell");
    case ArticleForm::Video: return QStringLiteral("FMTextVideoCell");
    case ArticleForm::None: break;
    }
    return QStringLiteral("JXBaseChatCell");
}

Article articleOf(const QString& content, ArticleForm form) {
    Article a;
    const auto o = objectOf(content);
    if (!o || form == ArticleForm::None) return a;
    a.title = textOf(o->value(QLatin1String("title")));
    const QJsonValue img = o->value(QLatin1String("img"));
    if (form == ArticleForm::Multiple) {
        if (img.isArray()) {
            const QJsonArray list = img.toArray();
            // Entries that are not text stay as empty covers, so the others keep their places:
            // ["a", 5, "b", "c"] gives a, empty, b.
            for (int i = 0; i < list.size() && i < 3; ++i) a.covers << cover(list.at(i));
        } else if (img.isString()) {
            a.covers << cover(img);
        }
        return a;
    }
    // Yields exactly one entry in every case. The first element of an empty array is an undefined
    // value, which cover turns into an empty text.
    a.covers << cover(img.isArray() ? img.toArray().first() : img);
    return a;
}

// A single row has a fixed height whatever its title. With a title of 20, a video row is 20 + 245
// = 265, and a multiple row 20 + 55 + 380 / 4.5, about 159.4.
double articleHeight(ArticleForm form, double titleHeight) {
    switch (form) {
    case ArticleForm::Single: return kSingleRowHeight;
    case ArticleForm::Multiple: return titleHeight + kMultipleBelowTitle;
    case ArticleForm::Video: return titleHeight + kVideoBelowTitle;
    case ArticleForm::None: break;
    }
    return 0;
}

// --- login reminders -----------------------------------------------------------------------

bool isFromSystemAccount(const QString& fromUserId, const QString& fromId) {
    const QString system = QString::fromLatin1(kSystemAccount);
    if (!FMString::isEqualToUserId(fromUserId, system)) return false;
    if (fromId.isEmpty()) return true;
    // Takes the part before the first slash, or the whole text if there is none: "10000/pc" gives
    // "10000". Both ids have to match, so a known connection of another account is refused.
    return FMString::isEqualToUserId(fromId.section(QLatin1Char('/'), 0, 0), system);
}

QString loginMethod(const QJsonValue& loginType) {
    // Stricter than "articleType": the text "1" is not accepted here.
    if (!loginType.isDouble()) return {};
    static const char* const methods[] = {"密码登录", "短信登录", "Apple登录", "Google登录"};
    const double n = std::trunc(loginType.toDouble());
    // Tested while still a double, so a huge value never reaches the int cast, and the index below
    // stays within 0 to 3. 1.9 is cut to 1 and gives the first text.
    if (n < 1 || n > 4) return {};
    return localized(methods[int(n) - 1]);
}

// The time and the platform flag are set before the content is looked at, so a reminder with
// unreadable content or another type still carries them.
LoginReminder loginReminderOf(int type, const QString& content, const QVariant& timeSend) {
    LoginReminder r;
    r.time = shortTime(timeSend);
    r.showsPlatform = type != 981;
    const auto o = objectOf(content);
    if (!o || (type != 981 && type != 982)) return r;
    const auto text = [&](const char* key) { return textOf(o->value(QLatin1String(key))); };
    const QJsonValue loginTime = o->value(QLatin1String("loginTime"));
    const double seconds = loginTime.isDouble() ? loginTime.toDouble() : 0;
    r.account = text("account");
    r.method = loginMethod(o->value(QLatin1String("loginType")));
    r.loginTime = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (type == 981) {
        r.title = localized("创作号登录提醒");
        // Values are filled by position, so a translation has to keep the nickname before the
        // official name.
        r.description = filled(localized("你好，“%@”刚刚登录了创作号”%@“"), {text("nickName"), text("officialName")});
        r.warning = localized("如有疑问，请联系奎布团队");
    } else {
        r.title = localized("新设备登录提醒");
        r.description = filled(localized("你的奎布账号“%@”登录了一个新设备"), {text("nickName")});
        r.platform = text("deviceType");
        r.warning = localized("如果不是本人操作，请立即修改密码");
    }
    return r;
}

double loginReminderHeight(int type, double titleHeight, double descriptionHeight) {
    // The fixed parts add up to 206 for type 981 and 231 otherwise. With a title of 20 and a
    // description of 40 the row is 266 or 291 high.
    return (type == 981 ? 70 : 95) + titleHeight + 50 + 10 + descriptionHeight + 15 + 15 + 1 + 45;
}

// --- payment notices -----------------------------------------------------------------------

QString walletIcon(int type) {
    switch (type) {
    case 28: case 86: return QStringLiteral("icon_wallect_msg_redpacket");
    case 29: return QStringLiteral("icon_wallect_msg_extract");
    case 911: return QStringLiteral("icon_wallect_msg_reward");
    case 960: return QStringLiteral("icon_wallect_msg_charge");
    case 961: return QStringLiteral("icon_wallect_msg_send");
    default: return {};
    }
}

QString walletAmount(const QJsonValue& amount, const QLocale& locale) {
    if (!amount.isDouble()) return {};
    // Always written with 8 decimals first, then shortened: in an English locale 1234.5 becomes
    // "1,234.50000000" and ends as "1,234.5".
    QString text = locale.toString(amount.toDouble(), 'f', 8);
    // Up to 8 digits: the trailing zeros (and a bare decimal point) go.
    const QString point = locale.decimalPoint();
    const int at = text.lastIndexOf(point);
    // Trimming is confined to the part after the decimal point, so the zeros of a whole number
    // survive: "100.00000000" shrinks to "100." and then, with the bare point dropped, to "100".
    if (at >= 0) {
        int end = int(text.size());
        while (end > at + point.size() && text.at(end - 1) == locale.zeroDigit().at(0)) --end;
        if (end == at + point.size()) end = at;
        text.truncate(end);
    }
    return text;
}

WalletNotice walletNoticeOf(int type, const QString& content, const QVariant& timeSend, const QLocale& locale) {
    WalletNotice n;
    n.time = shortTime(timeSend);
    n.icon = walletIcon(type);
    // Unreadable content becomes an empty object, so the notice still has its time, its icon and
    // the "--" of value1, with the other texts empty.
    const QJsonObject o = objectOf(content).value_or(QJsonObject());
    const auto text = [&](const char* key) { return textOf(o.value(QLatin1String(key))); };
    n.description = text("desc");
    n.caption = text("title");
    n.amount = walletAmount(o.value(QLatin1String("amount")), locale);
    n.coin = text("coin");
    n.key1 = text("key1");
    n.value1 = text("value1");
    if (n.value1.isEmpty()) n.value1 = QStringLiteral("--");
    n.key2 = text("key2");
    n.value2 = text("value2");
    n.key3 = text("key3");
    n.value3 = text("value3");
    return n;
}

QString shortTime(const QVariant& timeSend) {
    // Without this check a missing time would convert to 0 and show a date at the epoch. Other
    // times are seconds, scaled to milliseconds and shown in local time.
    if (!timeSend.isValid() || timeSend.isNull()) return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(timeSend.toDouble() * 1000.0)).toString(QStringLiteral("MM-dd HH:mm"));
}

} // namespace FMSystemRows
