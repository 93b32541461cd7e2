#pragma once

#include <QByteArray>
#include <QString>

// Digest and cipher helpers on texts and data (hexadecimal results are lower
// case, 2 characters per byte). Texts are hashed as their UTF-8 bytes up to
// the first NUL.
namespace FMString {

// MD5 of the file at the path, read in 8192-byte pieces (never whole). Null
// when there is no file, it cannot be opened, or a read fails.
QString fm_fileMD5(const QString& self);
// MD5 of the text, 32 hexadecimal characters (the empty text hashes no bytes).
QString fm_encryptMD5(const QString& self);
// SHA-1 (40) and SHA-256 (64 hexadecimal characters) of the text.
QString fm_encryptSHA1(const QString& self);
QString fm_encryptSHA256(const QString& self);
// AES-128 (despite the name) in ECB mode with PKCS#7 padding; key = the
// first 16 UTF-8 bytes of the key text, zero-filled. Plain Base64 of the
// ciphertext; null on failure. The slider captcha's answer.
QString fm_encryptAES256WithKey(const QString& self, const QString& key);

} // namespace FMString

namespace FMData {

// MD5 of all the bytes, fed in pieces of at most 8192 bytes; empty data gives
// the digest of no bytes.
QString fm_MD5StringValue(const QByteArray& self);
QByteArray fm_MD5DataValue(const QByteArray& self);

} // namespace FMData
