/*
 * Sorts files into numbered kinds by extension and copies server records into the model. Both work
 * from fixed tables built on first use: the extension lists and the accepted server keys.
 */
#include "storage/FMSharedFileModel.h"

#include <QFileInfo>
#include <QStringList>

namespace {

struct Kind {
    quint64 type;
    QStringList extensions;
};

const QList<Kind>& kinds() {
    static const QList<Kind> table{
        {1, {"jpg", "png", "jpeg", "bmp", "gif"}},
        // "aac" is the audio format; "flv" is a video container.
        {2, {"amr", "mp3", "wav", "wma", "aac", "ogg", "ape", "flac"}},
        {3, {"wmv", "avi", "mkv", "rmvb", "rm", "xvid", "mp4", "3gp", "mpg", "mov", "mpv", "flv"}},
        {4, {"ppt", "pptx"}},
        {5, {"xls", "xlsx"}},
        {6, {"doc", "docx"}},
        {7, {"zip", "rar", "7z"}},
        {8, {"txt"}},
        {10, {"pdf"}},
    };
    return table;
}

} // namespace

quint64 FMSharedFileModel::typeForExtension(const QString& extension) {
    // The table holds lower-case entries only, so "JPG" becomes "jpg" and gives 1.
    const QString ext = extension.toLower();
    if (ext.isEmpty()) return 9;
    for (const Kind& k : kinds())
        if (k.extensions.contains(ext)) return k.type;
    return 9;
}

// Only the part after the last dot counts: "a.tar.gz" gives "gz", which is not listed, hence 9.
quint64 FMSharedFileModel::typeForPath(const QString& path) { return typeForExtension(QFileInfo(path).suffix()); }

const QStringList& FMSharedFileModel::serverKeys() {
    static const QStringList keys{"shareId", "name", "url", "userId", "nickname", "size", "time", "type", "roomId"};
    return keys;
}

void FMSharedFileModel::applyServerRecord(const QVariantMap& record) {
    QVariantMap known;
    for (const QString& key : serverKeys()) {
        const auto it = record.constFind(key);
        // A key missing from the record is left out, not passed on as a null value.
        if (it != record.constEnd()) known.insert(key, it.value());
    }
    setFromJSON(known);
}
