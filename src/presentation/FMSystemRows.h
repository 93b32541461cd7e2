#pragma once

#include <QJsonValue>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

// The chat's rows that are not bubbles: articles pushed into a chat (type
// 80), login reminders (types 981 and 982) and payment notices of the
// conversation "1100". What they show is read here from the message alone;
// the painted rows only measure and draw it.
namespace FMSystemRows {

// --- articles ------------------------------------------------------------------------------

enum class ArticleForm { None, Single, Multiple, Video };

// Which row shows an article's content: "articleType" 1 a video; 0 or
// absent a picture row by "img" (a list: several thumbnails, a text: one
// cover); anything else, or content that is not a JSON object, none.
ArticleForm articleForm(const QString& content);
// The row kind's class name of a form (the empty row for None).
QString articleKind(ArticleForm form);

struct Article {
    QString title;
    // Cover addresses, percent-encoded as a query allows; an entry that was
    // not text is empty. Single and video rows: one; multiple rows: the
    // first three.
    QStringList covers;
    bool operator==(const Article&) const = default;
};
// What a row of `form` shows of `content` (nothing for content that is not
// a JSON object).
Article articleOf(const QString& content, ArticleForm form);

// The card: 410 wide, 5 above and below it in the row.
constexpr int kArticleCardWidth = 410;
constexpr int kArticleInset = 15;
constexpr double kArticleInnerWidth = kArticleCardWidth - 2 * kArticleInset; // 380
constexpr double kSingleRowHeight = 100;
// Below the title: 20, the strip (2/9 of 380), 15 + 15 + 5.
constexpr double kMultipleBelowTitle = 20 + 15 + kArticleInnerWidth / 4.5 + 15 + 5;
// Below the title: 20, the cover (half of 380), 15 + 15 + 5.
constexpr double kVideoBelowTitle = 20 + 15 + kArticleInnerWidth / 2 + 15 + 5;
// The row's height for a title line of `titleHeight` (0 for None).
double articleHeight(ArticleForm form, double titleHeight);

// --- login reminders -----------------------------------------------------------------------

// The service's own account, the only sender whose reminders are shown.
inline constexpr const char* kSystemAccount = "10000";
// Whether a message comes from the service's account: its sender id is
// that account, and so is the sending connection's when it is known
// (`fromId`, "user/resource").
bool isFromSystemAccount(const QString& fromUserId, const QString& fromId);

// The method text of "loginType": 1 to 4 (numbers only) give their texts,
// anything else the empty text.
QString loginMethod(const QJsonValue& loginType);

struct LoginReminder {
    QString time = {};        // the pill: "MM-dd HH:mm" of the send time
    QString title = {};
    QString description = {};
    QString account = {};
    QString platform = {};    // empty for type 981
    QString method = {};
    QString loginTime = {};   // "yyyy-MM-dd HH:mm:ss", local time
    QString warning = {};
    bool showsPlatform = false; // the platform line (15 high) is open: every type but 981
    bool operator==(const LoginReminder&) const = default;
};
LoginReminder loginReminderOf(int type, const QString& content, const QVariant& timeSend);

// Row height from the measured title and description heights:
// 70 (981) or 95 (otherwise) + t + 50 + 10 + d + 15 + 15 + 1 + 45.
double loginReminderHeight(int type, double titleHeight, double descriptionHeight);
constexpr int kLoginCardWidth = 410;

// --- payment notices -----------------------------------------------------------------------

// The icon of a notice's type (28 and 86 share one); empty for others.
QString walletIcon(int type);
// "amount" in decimal style with the locale's grouping, at most 8 fraction
// digits; the empty text when it is not a number.
QString walletAmount(const QJsonValue& amount, const QLocale& locale = QLocale());

struct WalletNotice {
    QString time;      // "MM-dd HH:mm" above the card
    QString icon;
    QString description;
    QString caption;   // over the amount
    QString amount;    // formatted
    QString coin;
    QString key1, value1, key2, value2, key3, value3; // value1 "--" when empty
    bool operator==(const WalletNotice&) const = default;
    // "amount coin", as the card shows it.
    QString amountLine() const { return amount + QLatin1Char(' ') + coin; }
};
WalletNotice walletNoticeOf(int type, const QString& content, const QVariant& timeSend,
                            const QLocale& locale = QLocale());

constexpr int kWalletRowHeight = 300;
constexpr int kWalletCardWidth = 360;

// The "MM-dd HH:mm" text of a send time in seconds (empty without one).
QString shortTime(const QVariant& timeSend);

} // namespace FMSystemRows
