#pragma once

#include <memory>

class FMMessageSender;
class JXXMPP;

// The IM session as the message store's sender: read receipts and forwarded
// copies made by the store go out through JXXMPP::sharedInstance(); without
// an IM session they are dropped. The application wires it as the store's
// FMMessageSender.
FMMessageSender& storeMessageSender();

// A sender bound to one IM session: an account session installs it while it
// lives, so nothing is sent through a session that has ended.
std::unique_ptr<FMMessageSender> makeSessionMessageSender(const std::shared_ptr<JXXMPP>& session);
