/*
 * Defines the categories declared in the header, once for the whole program; the quoted names are
 * what logging rules match, so renaming one detaches the rules written for it.
 */
#include "foundation/FMLog.h"

Q_LOGGING_CATEGORY(lcFoundation, "quib.foundation")
Q_LOGGING_CATEGORY(lcSecurity, "quib.security")
Q_LOGGING_CATEGORY(lcStorage, "quib.storage")
Q_LOGGING_CATEGORY(lcContacts, "quib.contacts")
Q_LOGGING_CATEGORY(lcEncryption, "quib.encryption")
Q_LOGGING_CATEGORY(lcHttp, "quib.http")
Q_LOGGING_CATEGORY(lcApi, "quib.api")
Q_LOGGING_CATEGORY(lcIm, "quib.im")
Q_LOGGING_CATEGORY(lcFiles, "quib.files")
Q_LOGGING_CATEGORY(lcPresentation, "quib.presentation")
Q_LOGGING_CATEGORY(lcSession, "quib.session")
Q_LOGGING_CATEGORY(lcApp, "quib.app")
