#pragma once
#include <QString>

// Whether a page that failed to load may load when asked for again soon: the
// connection refused, reset, closed without an answer or timed out, the name
// not resolved, or an HTTP
// status that says "later" (408, 429, 500, 502, 503, 504). `httpStatus` is 0
// for an engine error, `netError` its name (net::ERR_...).
bool IsTransientLoadFailure(int httpStatus, const QString& netError);

// The pause before attempt `attempt + 1` of a walk, after `attempt` failed
// ones: 1 s, 2 s, 4 s ...
qint64 RetryPauseMs(int attempt);
