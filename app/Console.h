#pragma once
#include <QString>

// The verdict channel of an unattended check. Silence() points the process's
// standard output and error (and so those of the engine's helper processes,
// which inherit them) at the null device, so that only what Out and Err write
// reaches the caller: cron mails whatever a job prints.
namespace Console {
void Silence();
// One line each, UTF-8, to the original standard output or error.
void Out(const QString& line);
void Err(const QString& line);
}  // namespace Console
