#pragma once
#include <QString>

// The verdict channel of an unattended check. Silence() points the process's
// standard output and error (and so those of the engine's helper processes,
// which inherit them) at the null device, so that only what Out and Err write
// reaches the caller: cron mails whatever a job prints.
namespace Console {
// Puts the null device on any of 0, 1 and 2 that is closed, so that nothing
// opened later (the engine's files and sockets) lands in those slots.
void GuardStandardFds();
void Silence();
// One line each, UTF-8, to the original standard output or error; false with
// the reason when the line could not be written whole.
bool Out(const QString& line, QString* why = nullptr);
bool Err(const QString& line, QString* why = nullptr);
// Makes what Out wrote durable where that means something (a file); false
// with the reason when it is not.
bool FlushOut(QString* why = nullptr);

// The safety net under a check: if the process ends before Claim() (an
// exit() from inside a library, a fatal message, a signal, a stuck main
// thread past the hard limit), one failure line goes to the kept standard
// error, "<prefix><reason>", and the status is 2.
void ArmNet(qint64 hardLimitMs);
// The part of the net's line before its reason; follows the scan's progress.
void SetNetPrefix(const QString& prefix);
// Taken by the one function that writes the verdict; false when the net has
// already written one (the caller then writes nothing).
bool Claim();
// The verdict is out with this status; the net now only ends a process that
// hangs past the hard limit, with this status.
void Settle(int status);
// During a check the toolkit's messages go nowhere; a fatal one ends the
// process through the net (its text as the reason), a critical one is
// handed to `critical` (on the thread that reported it) with the reason.
void CatchMessages(void (*critical)(const QString& reason));
// For a fatal message: writes the net's line with this reason and ends the
// process (status 2) unless a verdict was already claimed.
[[noreturn]] void FailNow(const QString& reason);
}  // namespace Console
