#pragma once

#include "foundation/FMModel.h"

#include <QList>
#include <QString>
#include <QStringList>

// A followed official (creator) account; second-mapper table
// "FMOfficialAccountsModel" keyed by "mpId". JSON keys are the field names; a
// number the server sends for a text field is read as its decimal text. Its
// JSON text is also the content of an account card message (type 11).
class FMOfficialAccountsModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMOfficialAccountsModel)
    Q_CLASSINFO("fmsql_keyName", "mpId")
    Q_PROPERTY(QString mpId MEMBER mpId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString headImg MEMBER headImg)
    Q_PROPERTY(QString serviceUserId MEMBER serviceUserId)
    Q_PROPERTY(QString articleCount MEMBER articleCount)
    Q_PROPERTY(QString intr MEMBER intr)
    Q_PROPERTY(QString followStatus MEMBER followStatus)
    Q_PROPERTY(QString owner MEMBER owner)
    Q_PROPERTY(QString orgType MEMBER orgType)
    Q_PROPERTY(QString orgName MEMBER orgName)
    Q_PROPERTY(QString companyBusinessLicense MEMBER companyBusinessLicense)
public:
    QString mpId;
    QString name;
    QString headImg;
    QString serviceUserId;
    QString articleCount;
    QString intr;
    QString followStatus;
    QString owner;
    QString orgType;
    QString orgName;
    QString companyBusinessLicense;

    // One record per JSON object of the list (other elements skipped).
    static QList<std::shared_ptr<FMOfficialAccountsModel>> listFromJSON(const QVariant& array);
};

// One entry of an account's menu bar. "menuList" holds its sub-entries, made
// the same way, so the tree may nest; whether an entry opens a pop-up is
// decided by menuList being non-empty, never by haveChild.
class FMOfficialAccountsMenuModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMOfficialAccountsMenuModel)
    Q_PROPERTY(QString menuId MEMBER menuId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString parentId MEMBER parentId)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString desc MEMBER desc)
    Q_PROPERTY(qint64 index MEMBER index)
    Q_PROPERTY(bool haveChild MEMBER haveChild)
public:
    QString menuId;
    QString name;
    QString parentId;
    QString url;
    QString userId;
    QString desc;
    qint64 index = 0;
    bool haveChild = false;
    QList<FMOfficialAccountsMenuModel> menuList;

    QHash<QString, QStringList> modelCustomPropertyMapper() const override {
        return {{QStringLiteral("menuId"), {QStringLiteral("id")}}};
    }
    bool modelCustomTransformFromDictionary(const QVariantMap& json) override;
    bool modelCustomTransformToDictionary(QVariantMap& json) const override;

    bool hasSubEntries() const { return !menuList.isEmpty(); }
    // One entry per JSON object of the reply's array, in order.
    static QList<FMOfficialAccountsMenuModel> listFromJSON(const QVariant& array);
};

// One published article (the history lists them, the browser shows one).
class FMOfficialAccountsArticleModel : public FMModel {
    Q_GADGET
    FM_MODEL(FMOfficialAccountsArticleModel)
    Q_PROPERTY(QString mpId MEMBER mpId)
    Q_PROPERTY(QString mpName MEMBER mpName)
    Q_PROPERTY(QString headImg MEMBER headImg)
    Q_PROPERTY(QString serviceUserId MEMBER serviceUserId)
    Q_PROPERTY(QString articleId MEMBER articleId)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(QString summary MEMBER summary)
    Q_PROPERTY(QStringList coverUrlList MEMBER coverUrlList)
    Q_PROPERTY(QString videoUrl MEMBER videoUrl)
    Q_PROPERTY(qint64 readTimes MEMBER readTimes)
    Q_PROPERTY(qint64 releaseTime MEMBER releaseTime)
    Q_PROPERTY(qint64 articleType MEMBER articleType)
public:
    QString mpId;
    QString mpName;
    QString headImg;
    QString serviceUserId;
    QString articleId;
    QString title;
    QString summary;
    QStringList coverUrlList;
    QString videoUrl;
    qint64 readTimes = 0;
    qint64 releaseTime = 0;
    qint64 articleType = 0; // 0 pictures, 1 video, 2 a third kind

    QHash<QString, QStringList> modelCustomPropertyMapper() const override {
        return {{QStringLiteral("articleId"), {QStringLiteral("id")}}};
    }

    // The row kind: 0, 1 or 2 as articleType says, 0 for any other value.
    uint type() const { return articleType >= 0 && articleType <= 2 ? uint(articleType) : 0u; }
    // The article's page: the base followed by the id, percent-encoded so an
    // id cannot add a path, query or fragment of its own.
    QString articleUrl(const QString& base) const { return articleUrl(base, articleId); }
    static QString articleUrl(const QString& base, const QString& articleId);

    static QList<FMOfficialAccountsArticleModel> listFromJSON(const QVariant& array);
};

// The stored followed accounts (table "FMOfficialAccountsModel" of the second
// mapper, one row per mpId).
namespace FMOfficialAccountsStore {
// The followed accounts become exactly the list: upserted by mpId, and the
// rows of accounts it no longer names removed, in one transaction.
bool replaceOfficialAccountsList(const QList<std::shared_ptr<FMOfficialAccountsModel>>& list);
bool deleteOfficialAccount(const QString& mpId);
} // namespace FMOfficialAccountsStore
