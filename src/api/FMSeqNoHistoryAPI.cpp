/*
 * Fetches messages of one conversation, either by a list of sequence numbers or as one page of a
 * range. Both requests override apiOutcome, so success and failure reach the caller through a
 * single callback that carries the error along with the items.
 */
#include "api/FMSeqNoHistoryAPI.h"

namespace {

// A value of another type counts as no messages, so the callers need no check of their own.
QVariantList listOf(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

} // namespace

FMPullMessagesBySeqNosAPI::FMPullMessagesBySeqNosAPI() {
    // A background repair: nothing on screen.
    reportsWaiting = false;
    reportsFailure = false;
}

void FMPullMessagesBySeqNosAPI::apiOutcome(const FMAPIResult& result) {
    Reply reply;
    reply.error = result.error;
    // A successful reply that is not a map still reaches onReply, with no error, an empty userId
    // and no items.
    if (result.isSuccess() && result.data.typeId() == QMetaType::QVariantMap) {
        const QVariantMap d = result.data.toMap();
        reply.userId = d.value(QStringLiteral("userId")).toString();
        reply.items = listOf(d.value(QStringLiteral("resultList")));
    }
    if (onReply) onReply(reply);
}

QString FMPullMessagesBySeqNosAPI::apiUrl() const {
    return isGroup ? QStringLiteral("tigase/pullGroupMessageBySeqNos") : QStringLiteral("tigase/pullChatMessageBySeqNos");
}

QVariantMap FMPullMessagesBySeqNosAPI::apiParams() const {
    // The key must fit the address chosen in apiUrl; both follow isGroup.
    return {{isGroup ? QStringLiteral("roomJid") : QStringLiteral("toUserId"), conversationId},
            {QStringLiteral("seqNos"), seqNos}};
}

FMQueryMessagesBySeqNoAPI::FMQueryMessagesBySeqNoAPI() {
    reportsWaiting = false;
}

void FMQueryMessagesBySeqNoAPI::apiOutcome(const FMAPIResult& result) {
    Page page;
    page.error = result.error;
    // Here the data is the list itself, without the "resultList" wrapper of the other request.
    if (result.isSuccess()) page.items = listOf(result.data);
    if (onPage) onPage(page);
}

QString FMQueryMessagesBySeqNoAPI::apiUrl() const {
    return isGroup ? QStringLiteral("tigase/queryGroupMessageBySeqNo") : QStringLiteral("tigase/queryChatMessageBySeqNo");
}

QVariantMap FMQueryMessagesBySeqNoAPI::apiParams() const {
    return {{isGroup ? QStringLiteral("roomJid") : QStringLiteral("toUserId"), conversationId},
            {QStringLiteral("startSeqNo"), startSeqNo},
            {QStringLiteral("endSeqNo"), endSeqNo},
            {QStringLiteral("pageIndex"), pageIndex},
            {QStringLiteral("pageSize"), pageSize},
            {QStringLiteral("maxType"), 500}};
}
