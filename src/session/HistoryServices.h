#pragma once

class FMHistoryLinks;

// The IM session as the history endpoints' way to join every stored group
// (JXXMPP::sharedInstance()'s room pool). The application wires it as the
// endpoints' FMHistoryLinks.
FMHistoryLinks& historyLinks();
