#pragma once

#include <QByteArray>
#include <QString>

// Protocol constants of this deployment. The servers and every other client
// of the same deployment carry the same values, so they are shipped in every
// binary and readable by anyone: they give no secrecy. They only make our
// key derivations and cipher settings match the other ends; change them only
// together with the servers.
namespace FMBuildSettings {

// Product name: the sub-folder of the data and cache folders.
inline constexpr char kProductName[] = "quib";

// The client API key: 13 lower-case letters and digits. It is the first part
// of the digests that derive the message, content and room keys, the IM
// authentication digests and the request MACs.
inline constexpr char kClientApiKey[] = "q8m3k1z7w2c5v";

// Fixed initialisation vectors of every AES-128-CBC and every 3DES-CBC
// operation.
inline constexpr unsigned char kAESIV[16] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                             0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10};
inline constexpr unsigned char kDES3IV[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

// Company name: its MD5 digest goes into the IM authentication, and its hash
// into the IM session mask.
inline constexpr char kCompanyName[] = "quib";

// Bit mask K of the IM session mask: the session mask is the server's number
// plus (hash of the company digest AND K). Only frame obfuscation.
inline constexpr quint32 kIMMaskBits = 0x5f3759dfu;

// The application's bundle identifier: the "appId" of the login data.
inline constexpr char kBundleIdentifier[] = "com.quib.desktop";

inline QString clientApiKey() { return QString::fromLatin1(kClientApiKey); }
inline QByteArray aesIV() { return QByteArray(reinterpret_cast<const char*>(kAESIV), sizeof kAESIV); }
inline QByteArray des3IV() { return QByteArray(reinterpret_cast<const char*>(kDES3IV), sizeof kDES3IV); }
inline QString companyName() { return QString::fromLatin1(kCompanyName); }
inline QString bundleIdentifier() { return QString::fromLatin1(kBundleIdentifier); }

} // namespace FMBuildSettings
