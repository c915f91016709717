#pragma once

#include <QString>

namespace vyo {

// `url` made fit for the log: a user name and password are dropped, and the
// value of every query parameter whose name looks like a credential (it
// contains "sig", "token", "key", "credential", "secret", "password", "auth"
// or "jwt", in any case; e.g. a signed download address's "X-Amz-Signature")
// becomes "REDACTED". Everything else is kept as it is.
QString RedactUrl(const QString &url);

} // namespace vyo
