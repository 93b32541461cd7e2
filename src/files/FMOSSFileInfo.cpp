/*
 * Builds and updates the record of one file transfer. initWithURL sets up a new record in memory,
 * and applyUploadInfo later merges a server reply into it without letting the reply change the
 * local identity fields.
 */
#include "files/FMOSSFileInfo.h"

#include "files/FMFileNames.h"

#include <QUuid>

std::shared_ptr<FMOSSFileInfo> FMOSSFileInfo::initWithURL(const QString& url, const QString& filePath,
                                                          const QString& fileMD5) {
    auto info = std::make_shared<FMOSSFileInfo>();
    info->infoId = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toLower();
    info->fileURL = url;
    info->filePath = filePath;
    info->fileMD5 = fileMD5;
    info->m_fileName = FMFileNames::lastComponentOfPath(filePath);
    // With a URL the length is the server's to tell, so a placeholder is used even if a local file
    // exists.
    if (!url.isEmpty() || !FMFileNames::fileExists(filePath))
        info->fileTotalSize = 100;
    else
        info->fileTotalSize = static_cast<quint64>(FMFileNames::fileSize(filePath));
    info->fileCurrentSize = 0;
    return info;
}

QString FMOSSFileInfo::fileName() {
    if (!m_fileName.isEmpty()) return m_fileName;
    if (!filePath.isEmpty()) m_fileName = FMFileNames::lastComponentOfPath(filePath);
    return m_fileName;
}

// Works out the same name as the other overload but cannot store it, so it is derived again on
// each call.
QString FMOSSFileInfo::fileName() const {
    if (!m_fileName.isEmpty() || filePath.isEmpty()) return m_fileName;
    return FMFileNames::lastComponentOfPath(filePath);
}

double FMOSSFileInfo::fileCurrentProgress() const {
    if (fileTotalSize == 0) return 0.0;
    return static_cast<double>(fileCurrentSize) / static_cast<double>(fileTotalSize);
}

void FMOSSFileInfo::applyUploadInfo(const QVariantMap& reply) {
    QVariantMap merged = reply;
    const QVariant config = reply.value(QStringLiteral("ossConfig"));
    if (config.typeId() == QMetaType::QVariantMap) {
        const QVariantMap c = config.toMap();
        // On equal keys the nested entry wins over the top-level one.
        for (auto it = c.cbegin(); it != c.cend(); ++it) merged.insert(it.key(), it.value());
    }
    // The removals follow the merge, so these keys are also dropped when they came from inside
    // "ossConfig".
    merged.remove(QStringLiteral("fileName"));
    // Only what the reply names: the id and local fields are not the server's.
    merged.remove(QStringLiteral("infoId"));
    merged.remove(QStringLiteral("filePath"));
    setFromJSON(merged);
}
