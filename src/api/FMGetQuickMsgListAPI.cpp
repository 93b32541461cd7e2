/*
 * Asks for one page of quick messages and stores the records of a non-empty first page.
 */
#include "api/FMGetQuickMsgListAPI.h"

#include "storage/FMQuickMsgModel.h"

QVariantMap FMGetQuickMsgListAPI::apiParams() const {
    // A page size below 1 is sent as 20, so 0 becomes 20 while 1 stays 1.
    QVariantMap params{{QStringLiteral("pageIndex"), pageIndex},
                       {QStringLiteral("pageSize"), pageSize >= 1 ? pageSize : 20}};
    if (!quickId.isEmpty()) params.insert(QStringLiteral("id"), quickId);
    return params;
}

void FMGetQuickMsgListAPI::apiDoSuccess(const QVariant& data) {
    // Later pages and an empty first page leave the store untouched, but still reach the base
    // class.
    if (data.typeId() == QMetaType::QVariantList && !data.toList().isEmpty() && pageIndex == 0) {
        QList<std::shared_ptr<FMQuickMsgModel>> items;
        for (const QVariant& element : data.toList()) {
            if (element.typeId() != QMetaType::QVariantMap) continue;
            auto item = std::make_shared<FMQuickMsgModel>();
            item->setFromJSON(element.toMap());
            items << item;
        }
        if (!FMQuickMsgStore::saveQuickMsgList(items)) qWarning("the news flash could not all be stored");
    }
    FMAPIRequest::apiDoSuccess(data);
}
