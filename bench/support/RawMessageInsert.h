/*
 * Measures how fast plain SQLite can insert a conversation's messages. rawValues turns each
 * message into a list of values in the order of the INSERT's columns, and runRawMessageInsert
 * writes those lists to a newly created database in every iteration. Only the call to writeRowsRaw
 * is timed; file removal, opening, settings and table creation happen while the timer is paused.
 * The column list, the placeholders and rawValues must be changed together, since values are
 * matched by position alone.
 */
#pragma once

// The raw reference of the message-insert benchmarks: the same conversation
// table (layout and messageId index), one prepared INSERT of the same 32
// values per message, one transaction, no lookup and no row update, under
// the account connection's journal and sync settings.

#include "storage/FDBDatabase.h"
#include "storage/JXMessageObject.h"
#include "RawRows.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariantList>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

// The conversation table's layout and the insert's columns, as the store
// writes them.
inline constexpr char kRawMessageColumns[] =
    "('messageNo' INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL  UNIQUE , "
    "'fromUserId' VARCHAR, 'toUserId' VARCHAR, 'content' VARCHAR, 'timeSend' DATETIME,'timeReceive' DATETIME,"
    "'type' INTEGER, 'messageId' VARCHAR, 'fileName' VARCHAR,'fileSize' INTEGER,'location_x' INTEGER,"
    "'location_y' INTEGER,'timeLen' INTEGER,'isRead' INTEGER,'isSend' INTEGER,'objectId' INTEGER,"
    "'fileMD5' VARCHAR,'isReceive' INTEGER,'isUpload' INTEGER,'fromUserName' VARCHAR,'toUserName' VARCHAR,"
    "'isReadDel' INTEGER,'fromId' VARCHAR,'toId' VARCHAR,'readPersons' INTEGER,'readTime' DATETIME,"
    "'seqNo' INTEGER DEFAULT 1,'subType' INTEGER DEFAULT 0,'signature' VARCHAR,"
    "'isVerifySignatureFailed' INTEGER,'generalMark' INTEGER,'isEncrypt' INTEGER,'encryptType' INTEGER, "
    "'deleteTime' INTEGER, 'isDelete' INTEGER, 'cellHeight' INTEGER)";
// The order differs from the table's: type is fourth here but seventh there. messageNo is left out
// so that SQLite assigns it, and omitted columns such as subType take their defaults.
inline constexpr char kRawMessageInsertTail[] =
    "(fromUserId,toUserId,content,type,messageId,timeSend,timeReceive,fileMD5,"
    "fileName,fileSize,location_x,location_y,timeLen,isRead,isSend,objectId,isReceive,isUpload,fromUserName,"
    "toUserName,isReadDel,fromId,toId,readPersons,readTime,seqNo,signature,encryptType,isEncrypt,deleteTime,"
    "isDelete,cellHeight) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

inline QVariantList rawValues(const JXMessageObject& m) {
    // An unset number stays an invalid variant instead of turning into 0, so it remains distinct
    // from a real zero.
    auto num = [](const QVariant& v) { return v.isValid() ? QVariant(v.toLongLong()) : QVariant(); };
    return {m.fromUserId(), m.toUserId(), m.content, num(m.type), m.messageId, m.timeSend.toDouble(), QVariant(),
            QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), num(m.isRead), num(m.isSend),
            QVariant(), num(m.isReceive), num(m.isUpload), m.fromUserName, QVariant(), QVariant(), m.fromId, m.toId,
            QVariant(), QVariant(), num(m.seqNo), QVariant(), 0, 0, 0.0, 0, 0.0};
}

// Times inserting `rows` (from rawValues) into a fresh database under `root`.
inline void runRawMessageInsert(benchmark::State& state, const QList<QVariantList>& rows, const QString& root) {
    // Both statements go through one sqlite3_exec call, so the index is in place before the
    // inserts and its upkeep is part of the measured time.
    const QByteArray create = QByteArray("CREATE  TABLE IF NOT EXISTS \"msg_20002\" ") + kRawMessageColumns +
                              ";CREATE INDEX \"msg_20002_messageId\" ON \"msg_20002\" (messageId);";
    const QByteArray insert = QByteArray("INSERT INTO \"msg_20002\" ") + kRawMessageInsertTail;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(root).filePath(QStringLiteral("raw_messages.db"));
        // Must come before the open: IF NOT EXISTS would otherwise accept the previous iteration's
        // table, and its rows would pile up.
        removeRawDatabase(path);
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // Set before the timed write, so that its commit already runs under these settings.
        useAccountJournal(db);
        sqlite3_exec(db, create.constData(), nullptr, nullptr, nullptr);
        state.ResumeTiming();
        writeRowsRaw(db, insert, rows);
        state.PauseTiming();
        // Closing the last connection to a WAL database normally checkpoints it, and that work
        // stays outside the timing.
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
