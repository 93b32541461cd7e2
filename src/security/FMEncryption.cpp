#include "security/FMEncryption.h"

#include "foundation/FMData.h"
#include "security/FMCrypto.h"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr qsizetype kPiece = 8192;

QString hexDigest(const char* name, const QString& text) {
    return QString::fromLatin1(FMCrypto::digest(name, FMCrypto::utf8UpToNul(text.toUtf8())).toHex());
}

} // namespace

namespace FMString {

QString fm_fileMD5(const QString& self) {
    if (self.isEmpty() || !QFileInfo::exists(self))
        return {};
    QFile file(self);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    FMCrypto::Digest md5("MD5");
    char buffer[kPiece];
    for (;;) {
        const qint64 n = file.read(buffer, kPiece);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (!md5.update(buffer, size_t(n)))
            return {};
    }
    const QByteArray digest = md5.finish();
    return digest.isEmpty() ? QString() : QString::fromLatin1(digest.toHex());
}

QString fm_encryptMD5(const QString& self) { return hexDigest("MD5", self); }
QString fm_encryptSHA1(const QString& self) { return hexDigest("SHA1", self); }
QString fm_encryptSHA256(const QString& self) { return hexDigest("SHA256", self); }

QString fm_encryptAES256WithKey(const QString& self, const QString& key) {
    bool ok = false;
    const QByteArray out =
        FMCrypto::cipher("AES-128-ECB", FMCrypto::fitKey(key.toUtf8(), 16), QByteArray(), self.toUtf8(), true, &ok);
    if (!ok)
        return {};
    return FMData::base64EncodedString(out);
}

} // namespace FMString

namespace FMData {

QByteArray fm_MD5DataValue(const QByteArray& self) {
    FMCrypto::Digest md5("MD5");
    for (qsizetype offset = 0; offset < self.size(); offset += kPiece)
        md5.update(self.constData() + offset, size_t(qMin(kPiece, self.size() - offset)));
    return md5.finish();
}

QString fm_MD5StringValue(const QByteArray& self) {
    return QString::fromLatin1(fm_MD5DataValue(self).toHex());
}

} // namespace FMData
