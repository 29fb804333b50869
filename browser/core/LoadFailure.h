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

// Why a load failed, as a person can act on it, with the engine's code kept
// in brackets for searching: "sign-in required (HTTP status 401)", "nothing
// is listening at the address (net::ERR_CONNECTION_REFUSED)"; an unknown code
// is said to be one. `secure`: the address asked for a secure connection
// (https://), which a plain site closes without a word.
QString LoadFailureReason(int httpStatus, const QString& netError, bool secure = false);

// Why the page's renderer stopped, from the engine's termination status
// (0 normal, 1 abnormal, 2 crashed, 3 killed) and exit code or signal:
// "the page's renderer stopped: out of memory (signal 5)".
QString RendererStopReason(int terminationStatus, int exitCode);
