#pragma once

#include "api/FMGroupAPIRequest.h"

class FMSharedFileModel;

// "room/share/find": a page of a group's shared files into its table
// "SharedFile_<room id>". Stored files missing from the list are deleted
// (uploads in preparation stay) only when the page is the whole list: page 0
// holding fewer records than asked for. The completion gets the page's records
// (std::shared_ptr<FMSharedFileModel> each).
class FMGroupSharedFileListAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMGroupSharedFileListAPI)
public:
    QString roomId;
    quint64 pageIndex = 0;
    quint64 pageSize = 0; // 0 asks for 20

    quint64 effectivePageSize() const { return pageSize == 0 ? 20 : pageSize; }
    QString apiUrl() const override { return QStringLiteral("room/share/find"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
};

// "room/add/share": registers an uploaded file. The server's record takes
// the place of the local placeholder row `shareId`, then the list's first
// page is loaded again; success is reported when that load ends.
class FMAddGroupSharedFileAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMAddGroupSharedFileAPI)
public:
    QString roomId;
    QString url;
    QString name;
    quint64 size = 0;
    quint64 type = 0;
    QString shareId; // the placeholder row; not sent
    QString infoId;  // the transfer record; not sent

    QString apiUrl() const override { return QStringLiteral("room/add/share"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }

    // Registers an uploaded file whose row is still marked as an upload (its
    // URL set). The row keeps the mark until the server has taken the file,
    // so a merge never drops it and a failed registration is sent again by
    // the next call (a list refresh). One request per row at a time; false
    // when the row is not waiting for registration or one is under way.
    static bool registerUpload(const FMSharedFileModel& file, const QString& infoId = QString());
    static bool isRegistering(const QString& roomId, const QString& shareId);
    // Stored rows uploaded but not registered yet.
    static bool awaitsRegistration(const FMSharedFileModel& file);
};

// "room/share/delete": deletes a shared file; the local record also goes
// when the server answers that the file is gone (10102, 1010101), which the
// caller hears as an error without the common handling.
class FMDeleteGroupSharedFileAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMDeleteGroupSharedFileAPI)
public:
    QString roomId;
    QString shareId;

    QString apiUrl() const override { return QStringLiteral("room/share/delete"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override;
    AnswerWrites apiAnswerWrites() const override { return AnswerWrites::StoredThenEnds; }
    bool apiHandlesCode(qint64 code) const override;
    void apiDoError(const QVariant& reply) override;
};

// "room/share/get": one shared-file record, handed to the caller.
class FMDownloadGroupSharedFileAPI : public FMGroupAPIRequest {
    Q_GADGET
    FM_MODEL(FMDownloadGroupSharedFileAPI)
public:
    QString roomId;
    QString shareId;

    QString apiUrl() const override { return QStringLiteral("room/share/get"); }
    QVariantMap apiParams() const override;
    void apiDoSuccess(const QVariant& data) override { finishSuccess(data); }
};
