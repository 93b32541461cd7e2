#pragma once

#include <QByteArray>
#include <QString>

// Masking of IM frames and the derivation of the session mask. Two parts of a
// frame are masked: the command field and the last body byte. The key is the
// body length L, or L XOR M once the session has a mask M. This is
// obfuscation shared with the IM server, not secrecy. No state: callable from
// any thread.
class JXEncryptionAPI {
public:
    // Masks a whole frame in place for sending. False (the buffer untouched)
    // when it is shorter than its header or than its declared length.
    static bool enPacketCmd(QByteArray& frame, const QString& mcode);
    // Unmasks a whole received frame in place; false under the same conditions.
    static bool dePacketCmd(QByteArray& frame, const QString& mcode);
    // The frame key once a session mask exists: L XOR M.
    static qint32 deBodyLen(qint32 bodyLength, const QString& mcode);

    // The session mask text from the auth reply's `mcode` and the company name.
    static QString getMcodeWithMcode(const QString& mcode, const QString& companyName);
    // H = H * 31 + code unit, over 32-bit wrapping arithmetic.
    static qint32 gethashCode(const QString& text);
    // 32 lower-case hex digits of the text's UTF-8 MD5; null for empty text.
    static QString getMD5StringWithString(const QString& text);

    // The integer value of a mask text: leading white space skipped, optional
    // sign, digits; 0 when it does not begin with a number; clamped to 32 bits.
    static qint32 maskValue(const QString& mcode);
};
