/*
 * Turns JSON arrays into account, menu and article records, and makes the stored followed accounts
 * match a given list. valuesFrom is the reader behind each listFromJSON, and menu entries use it
 * again for their sub-entries. The store functions go through FMSQL; a replacement runs its
 * deletes and inserts in one transaction and gives up at the first that fails.
 */
#include "storage/FMOfficialAccountsModel.h"

#include "storage/FDBDatabase.h"
#include "storage/FMSQL.h"

#include <QSet>

#include <QUrl>

namespace {

template <class T>
QList<T> valuesFrom(const QVariant& array) {
    QList<T> out;
    // Anything but a list, a missing value included, gives an empty result and no error.
    if (array.typeId() != QMetaType::QVariantList) return out;
    for (const QVariant& element : array.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        T record;
        record.setFromJSON(element.toMap());
        out << record;
    }
    return out;
}

} // namespace

QList<std::shared_ptr<FMOfficialAccountsModel>> FMOfficialAccountsModel::listFromJSON(const QVariant& array) {
    QList<std::shared_ptr<FMOfficialAccountsModel>> out;
    for (const FMOfficialAccountsModel& account : valuesFrom<FMOfficialAccountsModel>(array))
        out << std::make_shared<FMOfficialAccountsModel>(account);
    return out;
}

bool FMOfficialAccountsMenuModel::modelCustomTransformFromDictionary(const QVariantMap& json) {
    // Assigned even when the key is missing, so sub-entries from an earlier read do not linger.
    menuList = valuesFrom<FMOfficialAccountsMenuModel>(json.value(QStringLiteral("menuList")));
    return true;
}

bool FMOfficialAccountsMenuModel::modelCustomTransformToDictionary(QVariantMap& json) const {
    // An entry without children leaves the key out instead of writing an empty array.
    if (menuList.isEmpty()) return true;
    QVariantList children;
    for (const FMOfficialAccountsMenuModel& child : menuList) children << child.toJSONMap();
    json.insert(QStringLiteral("menuList"), children);
    return true;
}

QList<FMOfficialAccountsMenuModel> FMOfficialAccountsMenuModel::listFromJSON(const QVariant& array) {
    return valuesFrom<FMOfficialAccountsMenuModel>(array);
}

QString FMOfficialAccountsArticleModel::articleUrl(const QString& base, const QString& articleId) {
    // Percent-encoded text is plain ASCII, so the Latin-1 conversion loses nothing: "a/b?c"
    // becomes "a%2Fb%3Fc".
    return base + QString::fromLatin1(QUrl::toPercentEncoding(articleId));
}

QList<FMOfficialAccountsArticleModel> FMOfficialAccountsArticleModel::listFromJSON(const QVariant& array) {
    return valuesFrom<FMOfficialAccountsArticleModel>(array);
}

namespace FMOfficialAccountsStore {

bool replaceOfficialAccountsList(const QList<std::shared_ptr<FMOfficialAccountsModel>>& list) {
    auto sql = FMSQL::sharedInstance();
    // Ids that must survive. Null accounts and those without an mpId are left out here and skipped
    // again when inserting; if no usable id remains, the loop below sets out to delete the stored
    // accounts.
    QSet<QString> kept;
    for (const auto& account : list)
        if (account && !account->mpId.isEmpty()) kept.insert(account->mpId);
    return FDBDatabase::shared()->FDB_inTransaction([&] {
        for (const auto& stored : sql->fetchOfficialAccountsList())
            if (!kept.contains(stored->mpId) && !deleteOfficialAccount(stored->mpId)) return false;
        for (const auto& account : list)
            if (account && !account->mpId.isEmpty() && !sql->fm_insert(*account, QStringLiteral("mpId"), false))
                return false;
        return true;
    });
}

bool deleteOfficialAccount(const QString& mpId) {
    // An empty id is refused before any delete is attempted.
    if (mpId.isEmpty()) return false;
    return FMSQL::sharedInstance()->fm_delete(&FMOfficialAccountsModel::staticMetaObject, QStringLiteral("mpId"), mpId,
                                              false);
}

} // namespace FMOfficialAccountsStore
