#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace quibtest {

// The language of the data the servers make up for a try-out or a test: the
// names of the service's own accounts, the creator accounts with their
// menus and articles, the news flash. One language for one reader: English
// unless Chinese is asked for. The service's error messages are worded as
// the service words them whatever this is.
enum class SeedLanguage { English, Chinese };

// "en" or "zh", as the server program's option takes it; nothing for another name.
std::optional<SeedLanguage> seedLanguageNamed(const QString& name);

// One text of the seed in its language.
inline QString seedText(SeedLanguage language, const char* english, const char* chinese) {
    return QString::fromUtf8(language == SeedLanguage::Chinese ? chinese : english);
}

// The service's own accounts as the service names them.
struct ServiceAccount {
    QString id;
    QString name;
    QString description;
    bool inFriendLists = false; // every user's friend list holds it
};
QList<ServiceAccount> serviceAccounts(SeedLanguage language);
// The name of one of them (empty for another id).
QString serviceAccountName(const QString& id, SeedLanguage language);

// A payment notice of the wallet account ("1100"): its message type and its
// content ("messageDes", the line the conversation list previews; "desc",
// "title", "amount", "coin" and three captioned rows, as its card shows them).
struct PaymentNotice {
    int type = 0;
    QJsonObject content;
};
// The demo's notices, oldest first: a red packet's refund (86), then a
// withdrawal (29), each describing itself.
QList<PaymentNotice> demoPaymentNotices(SeedLanguage language);

} // namespace quibtest
