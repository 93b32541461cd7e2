#pragma once

class FMAccountSession;
class FMUserInterface;

// The one place where the application installs the implementation of every
// interface the core owns (FMUI, FMAccount through the account session, ...)
// and plugs the services into each other. Each engineer's part keeps its own
// commented block in AppWiring.cpp.
namespace AppWiring {

// Called once at launch, before any session exists.
void install();
// Empties the slots install() filled (tests; the application never calls it).
void uninstall();

// Hands the process-wide objects that act for the signed-in account (the
// call signalling) the services of `session` as its steps are built, and
// takes them back as they end; called before the session starts.
void attachSession(FMAccountSession& session);

// The screens' implementation installed by install() (null before).
FMUserInterface* userInterface();

} // namespace AppWiring
