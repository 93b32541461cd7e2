#pragma once

#include <QString>

namespace FMCountText {

// A count format of the text table ("%zd" or "%@" in it) filled with `n`, in the
// interface language; for exactly one the table's "<key>|1" text when it has
// one ("1 contact selected", not "1 contacts selected").
QString localized(const QString& key, qint64 n);

} // namespace FMCountText
