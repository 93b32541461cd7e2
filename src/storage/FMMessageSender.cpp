/*
 * Sending through the fallback drops the message; one static instance serves every caller.
 */
#include "storage/FMMessageSender.h"

void FMMessageSender::sendMessage(const std::shared_ptr<JXMessageObject>&, const QString&) {}

FMMessageSender& FMMessageSender::fallback() {
    static FMMessageSender none;
    return none;
}
