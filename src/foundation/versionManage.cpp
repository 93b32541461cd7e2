/*
 * Keeps the client configuration in one shared object that is filled in two stages. Construction
 * runs getDefaultValue, which takes the version from the application and the API base from a
 * property list in the documents folder. Later didReceive lays a server answer over those values,
 * records the server's message on disk and schedules showNewVersion. The helpers ahead of the
 * class read and write property lists and turn loosely typed JSON values into texts and integers.
 * One mutex guards the instance pointer and another the folder override; the configuration fields
 * have no lock.
 */
#include "foundation/versionManage.h"
#include "foundation/FMLog.h"

#include "foundation/FMDispatch.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>

#ifndef QUIB_APP_VERSION
#define QUIB_APP_VERSION ""
#endif
#ifndef QUIB_DEFAULT_API_URL
#define QUIB_DEFAULT_API_URL "http://127.0.0.1:8092/"
#endif

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<versionManage> g_instance;
// Separate from g_instanceMutex because the constructor runs under that one and asks for the
// documents folder: a single non-recursive mutex would deadlock. The order is instance first, then
// documents.
std::mutex g_documentsMutex;
QString g_documentsDirectory;

// ---- XML property lists (the only plist form read or written here) ----

QVariant readPlistValue(QXmlStreamReader& xml);

// Expects the reader on a start element and leaves it on the matching end element, which lets the
// array and dict loops go on with readNextStartElement. Containers recurse. Structural faults are
// raised on the reader, so callers must check hasError rather than the returned value.
QVariant readPlistElement(QXmlStreamReader& xml) {
    const auto name = xml.name();
    if (name == QLatin1String("string")) return xml.readElementText();
    if (name == QLatin1String("integer")) {
        bool ok = false;
        const qlonglong v = xml.readElementText().trimmed().toLongLong(&ok);
        // A number that does not parse yields an invalid value without a reader error, so the rest
        // of the document is still read.
        return ok ? QVariant(v) : QVariant();
    }
    if (name == QLatin1String("real")) {
        bool ok = false;
        const double v = xml.readElementText().trimmed().toDouble(&ok);
        return ok ? QVariant(v) : QVariant();
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        // Taken before the skip, because name is a view into the reader's own data and may not
        // outlive the next read.
        const bool v = name == QLatin1String("true");
        xml.skipCurrentElement();
        return v;
    }
    if (name == QLatin1String("data"))
        return QByteArray::fromBase64(xml.readElementText().toLatin1());
    if (name == QLatin1String("date")) return xml.readElementText();
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            const QVariant v = readPlistElement(xml);
            // An error in a nested element drops the partly filled list, and the outer levels
            // unwind the same way.
            if (xml.hasError()) return {};
            list << v;
        }
        return list;
    }
    if (name == QLatin1String("dict")) {
        QVariantMap map;
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("key")) {
                xml.raiseError(QStringLiteral("key expected"));
                return {};
            }
            const QString key = xml.readElementText();
            // Having read the key's text, the reader must find the value as the next sibling; a
            // key directly before </dict> is an error.
            if (!xml.readNextStartElement()) {
                xml.raiseError(QStringLiteral("value expected"));
                return {};
            }
            const QVariant v = readPlistElement(xml);
            if (xml.hasError()) return {};
            // With a repeated key the last value wins.
            map.insert(key, v);
        }
        return map;
    }
    xml.raiseError(QStringLiteral("unknown element"));
    return {};
}

// Reads the first element below the plist root and looks at nothing after it. An error anywhere on
// the way discards the whole result, including containers that were already filled.
QVariant readPlistValue(QXmlStreamReader& xml) {
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return {};
    if (!xml.readNextStartElement()) return {};
    const QVariant v = readPlistElement(xml);
    return xml.hasError() ? QVariant() : v;
}

// The property list in the file, or an invalid value when it cannot be read.
QVariant readPlistFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QXmlStreamReader xml(&file);
    return readPlistValue(xml);
}

// Writes a flat dictionary whose values are all stored as strings. QSaveFile collects the output
// in a temporary file, so the previous file stays in place unless commit succeeds.
bool writePlistDictionary(const QString& path, const QVariantMap& map) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1); // tabs
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    for (auto it = map.begin(); it != map.end(); ++it) {
        xml.writeTextElement(QStringLiteral("key"), it.key());
        xml.writeTextElement(QStringLiteral("string"), it.value().toString());
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    // After a stream error commit is not reached, and the destructor of the QSaveFile throws the
    // temporary file away.
    return !xml.hasError() && file.commit();
}

// ---- loose JSON values ----

bool isAbsent(const QVariant& v) {
    // A JSON null arrives as a valid variant that is null, hence both tests. An empty text is not
    // absent and so overwrites a field.
    return !v.isValid() || v.isNull();
}

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    // Bool counts as a number here; numberText and intOfNumber turn it into 1 or 0.
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

QString numberText(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    const double d = v.toDouble();
    // Whole numbers print without fraction or exponent: 5222.0 gives "5222", while 1.5 goes to the
    // line below. The bound lies under 2^53, up to which a double holds every whole number
    // exactly.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15) return QString::number(qint64(d));
    return QString::number(d, 'g', 17);
}

// The leading integer of a text ("12abc" -> 12, "abc" -> 0), saturating.
int leadingInt(const QString& text) {
    const QString s = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) negative = s[i++] == QLatin1Char('-');
    qint64 value = 0;
    // isDigit also accepts digits of other scripts, for which subtracting '0' would give nonsense,
    // so the range is cut to ASCII.
    for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
        value = value * 10 + (s[i].unicode() - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // The negative limit is one larger: "-99999999999" stops at 2147483648 and is returned as
        // INT_MIN, the same digits without the sign as INT_MAX.
        if (value > INT_MAX) { value = INT_MAX + qint64(negative); break; }
    }
    return int(negative ? -value : value);
}

int intOfNumber(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return 0;
    // Drops the fraction towards zero (-2.7 gives -2) and clamps before the cast, since converting
    // an out-of-range double to int is undefined.
    return int(std::clamp(std::trunc(d), double(INT_MIN), double(INT_MAX)));
}

// A text field's value: texts as they are, numbers as their decimal text.
std::optional<QString> textValue(const QVariant& v) {
    if (isText(v)) return v.toString();
    if (isNumber(v)) return numberText(v);
    return std::nullopt;
}

// A text always yields a value, 0 if it starts with no digits; nullopt is left for kinds such as
// maps, lists and null.
std::optional<int> intValue(const QVariant& v) {
    if (isNumber(v)) return intOfNumber(v);
    if (isText(v)) return leadingInt(v.toString());
    return std::nullopt;
}

// Truth of a text the way the server's clients read one: "YES", "true", a
// non-zero leading digit.
bool textTruth(const QString& text) {
    // Skips one sign and the leading zeros, then judges a single character: "007" is true through
    // its 7, "000" runs out of characters and is false, "no" is false.
    const QString s = text.trimmed();
    int i = 0;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ++i;
    while (i < s.size() && s[i] == QLatin1Char('0')) ++i;
    if (i >= s.size()) return false;
    const QChar c = s[i];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')
           || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

void logWrongType(const char* key) {
    qCWarning(lcFoundation) << "config: ignoring" << key << "with a value of the wrong kind";
}

} // namespace

std::shared_ptr<versionManage> versionManage::sharedInstance() {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
    // also what makes weak_from_this work in didReceive.
    if (!g_instance) g_instance = std::shared_ptr<versionManage>(new versionManage);
    return g_instance;
}

void versionManage::destroyInstance() {
    // Declared before the lock and therefore destroyed after it is released, so the object's
    // destructor does not run under the mutex. Holders of another shared_ptr keep the old object
    // alive.
    std::shared_ptr<versionManage> old;
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    old.swap(g_instance);
}

void versionManage::setDocumentsDirectory(const QString& path) {
    std::lock_guard<std::mutex> lock(g_documentsMutex);
    g_documentsDirectory = path;
}

QString versionManage::documentsDirectory() {
    {
        std::lock_guard<std::mutex> lock(g_documentsMutex);
        if (!g_documentsDirectory.isEmpty()) return g_documentsDirectory;
    }
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::home().filePath(QStringLiteral("Documents")) : docs;
}

QString versionManage::defaultApiUrl() {
    return QStringLiteral(QUIB_DEFAULT_API_URL);
}

QString versionManage::builtVersion() { return QStringLiteral(QUIB_APP_VERSION); }

versionManage::versionManage() {
    getDefaultValue();
}

// Sets the version and the API base and touches no other field, so calling it again does not undo
// what didReceive stored elsewhere.
void versionManage::getDefaultValue() {
    const QString appVersion = QCoreApplication::applicationVersion();
    m_version = appVersion.isEmpty() ? builtVersion() : appVersion;

    const QVariant servers = readPlistFile(QDir(documentsDirectory()).filePath(QStringLiteral("serverList.plist")));
    // A missing or unreadable file, or one whose top value is not an array, becomes an empty list
    // and so leads to the default address.
    const QVariantList list = servers.typeId() == QMetaType::QVariantList ? servers.toList() : QVariantList();
    // Only a non-empty text can be an address; anything else falls back.
    if (!list.isEmpty() && isText(list.first()) && !list.first().toString().isEmpty())
        m_apiUrl = list.first().toString();
    else
        m_apiUrl = defaultApiUrl();
}

QString versionManage::downloadAvatarUrl() const {
    if (m_uploadType == QLatin1String("oss")) return m_ossDownloadUrl;
    return m_downloadAvatarUrl;
}

int versionManage::XMPPPortValue() const { return intValue(m_XMPPPort).value_or(0); }

int versionManage::isOpenClusterValue() const { return intValue(m_isOpenCluster).value_or(0); }

QString versionManage::getVersion(const QString& version) {
    // The cut counts characters, not parts: "1.10.2" joins to "1102" and gives "110". A shorter
    // result is not padded, so "2.0" gives "20".
    return version.split(QLatin1Char('.')).join(QString()).left(3);
}

// What a missing key does depends on its group: the article address and the "ios" texts are
// cleared, the "money" numbers become 0, and the flat texts further down keep their earlier value.
// The red packet value is replaced by whatever is there, even nothing.
void versionManage::didReceive(const QVariantMap& D) {
    // Each key is applied on its own: a value of the wrong kind is skipped
    // (and logged) and the rest of the answer still applies.
    m_isShowRedPacket = D.value(QStringLiteral("displayRedPacket"));

    {
        const QVariant v = D.value(QStringLiteral("mpArticleUrl"));
        if (isAbsent(v)) m_mpArticleUrl.clear();
        else if (auto t = textValue(v)) m_mpArticleUrl = *t;
        else logWrongType("mpArticleUrl");
    }

    const QVariant ios = D.value(QStringLiteral("ios"));
    // A missing "ios" passes as an empty map and clears the four texts. A null is a valid variant
    // of another type, so it is logged and the texts stay.
    if (!ios.isValid() || ios.typeId() == QMetaType::QVariantMap) {
        const QVariantMap I = ios.toMap();
        const std::pair<const char*, QString*> fields[] = {
            {"version", &m_theNewVersion}, {"versionRemark", &m_versionRemark},
            {"disableVersion", &m_disableVersion}, {"message", &m_message}};
        for (const auto& [key, field] : fields) {
            const QVariant v = I.value(QLatin1String(key));
            if (isAbsent(v)) field->clear();
            else if (auto t = textValue(v)) *field = *t;
            else logWrongType(key);
        }
    } else {
        logWrongType("ios");
    }

    const QVariant money = D.value(QStringLiteral("money"));
    if (!money.isValid() || money.typeId() == QMetaType::QVariantMap) {
        const QVariantMap M = money.toMap();
        const std::pair<const char*, int*> fields[] = {
            {"audioMeeting", &m_money_audioMeeting}, {"videoMeeting", &m_money_videoMeeting},
            {"intro", &m_money_intro}, {"login", &m_money_login}, {"share", &m_money_share},
            {"videoMaxLen", &m_videoMaxLen}, {"audioMaxLen", &m_audioMaxLen}};
        for (const auto& [key, field] : fields) {
            // Unlike the texts above, a missing key and a null differ here: the first sets 0, the
            // second falls through to the log and keeps the old number.
            if (!M.contains(QLatin1String(key))) { *field = 0; continue; }
            const QVariant v = M.value(QLatin1String(key));
            if (auto n = isAbsent(v) ? std::nullopt : intValue(v)) *field = *n;
            else logWrongType(key);
        }
        const QVariant change = M.value(QStringLiteral("isCanChange"));
        if (!M.contains(QStringLiteral("isCanChange"))) m_isCanChange = false;
        else if (isNumber(change)) m_isCanChange = change.typeId() == QMetaType::Bool ? change.toBool() : change.toDouble() != 0;
        else if (isText(change)) m_isCanChange = textTruth(change.toString());
        else logWrongType("isCanChange");
    } else {
        logWrongType("money");
    }

    // Rule-5 keys: set only when present with a value; null counts as absent.
    const std::pair<const char*, QString*> texts[] = {
        {"h5Url", &m_h5Url}, {"ftpHost", &m_ftpHost}, {"ftpUsername", &m_ftpUsername},
        {"ftpPassword", &m_ftpPassword}, {"buyUrl", &m_buyUrl}, {"helpUrl", &m_helpUrl},
        {"softUrl", &m_softUrl}, {"shareUrl", &m_shareUrl}, {"apiUrl", &m_apiUrl},
        {"uploadUrl", &m_uploadUrl}, {"downloadUrl", &m_downloadUrl},
        {"downloadAvatarUrl", &m_downloadAvatarUrl}, {"XMPPDomain", &m_XMPPDomain},
        {"XMPPHost", &m_XMPPHost}, {"meetingHost", &m_meetingHost}, {"website", &m_website},
        {"jitsiServer", &m_jitsiServer}, {"uploadType", &m_uploadType},
        {"ossDownloadUrl", &m_ossDownloadUrl}, {"ossUploadUrl", &m_ossUploadUrl}, {"address", &m_address}};
    for (const auto& [key, field] : texts) {
        const QVariant v = D.value(QLatin1String(key));
        // Skipping absent values keeps the start value of the API base until an answer names
        // another one.
        if (isAbsent(v)) continue;
        if (auto t = textValue(v)) *field = *t;
        else logWrongType(key);
    }
    // The resume base arrives under either name; nothing reads it.
    for (const char* key : {"backUrl", "resumeBaseUrl"}) {
        // If both names carry a value, the later one, "resumeBaseUrl", wins.
        const QVariant v = D.value(QLatin1String(key));
        if (isAbsent(v)) continue;
        if (auto t = textValue(v)) m_backUrl = *t;
        else logWrongType(key);
    }
    // Stored unconverted; XMPPPortValue and isOpenClusterValue derive the integer at each read.
    const std::pair<const char*, QVariant*> asReceived[] = {{"tcpPort", &m_XMPPPort}, {"isOpenCluster", &m_isOpenCluster}};
    for (const auto& [key, field] : asReceived) {
        const QVariant v = D.value(QLatin1String(key));
        if (isAbsent(v)) continue;
        if (isText(v) || isNumber(v)) *field = v;
        else logWrongType(key);
    }
    {
        const QVariant v = D.value(QStringLiteral("xmppPingTime"));
        if (!isAbsent(v)) {
            if (auto n = intValue(v)) m_XMPPPingTime = *n;
            else logWrongType("xmppPingTime");
        }
    }

    // Only a JSON true or a non-zero number switches secure chat on.
    const QVariant secure = D.value(QStringLiteral("isOpenSecureChat"));
    // Assigned on every answer: a missing key or a text such as "true" switches it off.
    m_isOpenSecureChat = isNumber(secure) && (secure.typeId() == QMetaType::Bool ? secure.toBool() : secure.toDouble() != 0);

    showDisableUse();
    // Must follow the "ios" block, which sets the m_message it reads.
    showServerMsg();
    // The delayed call holds only a weak pointer, so it neither keeps a destroyed instance alive
    // nor touches it.
    std::weak_ptr<versionManage> weak = weak_from_this();
    FMDispatch::mainAfter(5000, [weak] {
        if (auto self = weak.lock()) self->showNewVersion();
    });
}

// Uses the message text itself as the key of a property list dictionary, so a message already on
// file causes no second write.
void versionManage::showServerMsg() {
    if (m_message.isEmpty()) return;
    const QString path = QDir(documentsDirectory()).filePath(QStringLiteral("messages.txt"));
    QVariantMap recorded;
    if (QFile::exists(path)) {
        const QVariant stored = readPlistFile(path);
        if (stored.typeId() == QMetaType::QVariantMap) recorded = stored.toMap();
    }
    // Replaces the field with the file's content even when the message turns out to be known.
    m_msg = recorded;
    if (m_msg.contains(m_message)) return;
    m_msg.insert(m_message, QStringLiteral("1"));
    // QSaveFile does not create missing folders, so the directory has to exist before the write.
    QDir().mkpath(documentsDirectory());
    if (!writePlistDictionary(path, m_msg)) qCWarning(lcFoundation) << "config: messages.txt could not be written";
}
