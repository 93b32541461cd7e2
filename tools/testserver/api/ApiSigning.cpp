/*
 * Rebuilds the text and key behind a request signature: valueString() flattens the parameters, and
 * the two request secrets put the API key (for a session also user id and token) before it and the
 * salt behind.
 */
#include "api/ApiSigning.h"

#include <QCryptographicHash>
#include <QMap>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace quibtest::ApiSigning {

QString valueString(const ParamList& params) {
    // The map holds one value per key, so b=2, A=1, salt=9, b=3 becomes A=1, b=3, salt=9. The sort
    // puts A before b, salt is skipped, and the result is "13".
    QMap<QString, QString> last;
    for (const auto& p : params) last.insert(p.first, p.second);
    QStringList keys = last.keys();
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    QString out;
    for (const QString& k : keys) {
        if (k == "salt" || k == "access_token" || k == "secret") continue;
        out += last.value(k);
    }
    return out;
}

QString secret(const QByteArray& data, const QByteArray& key) {
    return QString::fromLatin1(QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Md5).toBase64());
}

QString anonymousSecret(const QString& apiKey, const QString& valueString, const QString& salt) {
    const QByteArray key = QCryptographicHash::hash(apiKey.toUtf8(), QCryptographicHash::Md5);
    return secret((apiKey + valueString + salt).toUtf8(), key);
}

QString sessionSecret(const QString& apiKey, const QString& userId, const QString& token,
                      const QString& valueString, const QString& salt, const QByteArray& httpKey) {
    return secret((apiKey + userId + token + valueString + salt).toUtf8(), httpKey);
}

} // namespace quibtest::ApiSigning
