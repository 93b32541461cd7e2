#pragma once

class FMMessageSender;

// The IM session as the message store's sender: read receipts and forwarded
// copies made by the store go out through JXXMPP::sharedInstance(). The
// application wires it as the store's FMMessageSender.
FMMessageSender& storeMessageSender();
