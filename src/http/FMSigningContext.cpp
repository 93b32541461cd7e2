#include "http/FMSigningContext.h"

#include "http/FMRequestSigning.h"

QByteArray FMSigningContext::sessionKey() const { return FMRequestSigning::sessionKey(m_httpKey); }
