#pragma once
#include <QDeadlineTimer>
#include <QString>
#include <functional>

class QObject;

// The verdict channel of an unattended check, in three parts: the check's
// lines (ConsoleLines.cpp), the process clock (ConsoleClock.cpp) and the
// signal net under the check (ConsoleNet.cpp).
namespace Console {
// --- The check's lines. Silence() points the process's standard output and
// error (and so those of the engine's helper processes, which inherit them)
// at the null device, so that only what Out and Err write reaches the
// caller: cron mails whatever a job prints.

// Puts the null device on any of 0, 1 and 2 that is closed, so that nothing
// opened later (the engine's files and sockets) lands in those slots.
void GuardStandardFds();
void Silence();
// One line each, UTF-8, to the original standard output or error; false with
// the reason when the line could not be written whole.
bool Out(const QString& line, QString* why = nullptr);
bool Err(const QString& line, QString* why = nullptr);
// The descriptor Err writes to (the original standard error); -1 when that
// was closed at start.
int ErrFd();
// Makes what Out wrote durable where that means something (a file); false
// with the reason when it is not.
bool FlushOut(QString* why = nullptr);
// Taken by the one function that writes the verdict; false when the net has
// already written one (the caller then writes nothing).
bool Claim();
// The verdict is out with this status; whatever arrives now ends the process
// with it.
void Settle(int status);

// --- The process clock.

// Milliseconds since the kernel started this process, library loading
// included.
qint64 SinceStartMs();
// A deadline `ms` after the process's start.
QDeadlineTimer FromStart(qint64 ms);

// --- The signal net under a check, armed before anything slow:
// - a request to end (TERM, INT, HUP and every other signal whose default
//   ends the process and that only someone else sends) reaches the event loop
//   through a pipe and ends the check in order, once OnEndRequest has a
//   receiver; before that, the net writes the line itself, status 2;
// - a crash (a fault, abort, QUIT, a CPU limit) before the verdict writes one
//   line, prepared in advance, on an alternate stack, and ends the process by
//   the signal's default action, so a core can be kept; after the verdict the
//   verdict's status stands and stderr says the process crashed after it;
// - an exit() from inside a library before the verdict: a line, status 2;
// - the process is gone `hardLimitMs` after its start (counted by the kernel
//   from the fork), with a line and 2 before the verdict, or the verdict's
//   status; a request to end shortens that to 2 s.
// SIGPIPE and SIGXFSZ are ignored: a failed write is then the writer's to
// report. Signals the caller ignores (nohup) stay ignored, faults excepted.
void ArmNet(qint64 hardLimitMs);
// Moves the hard limit to `ms` from now: a check that goes on after its
// verdict (waiting on its notice) is still bounded, and ends with the
// verdict's status at the limit.
void RearmGuard(qint64 ms);
// The part of the net's line before its reason; follows the scan's progress.
// Once the net has spoken it is left as it was.
void SetNetPrefix(const QString& prefix);
// `ended` is called on `context`'s thread with the reason when a request to
// end arrives, while `context` lives.
void OnEndRequest(QObject* context, std::function<void(const QString& reason)> ended);
// During a check the toolkit's messages go nowhere, whatever their level: Qt
// carries on after a critical one (a stale XDG_RUNTIME_DIR is one). A fatal
// one ends the process through the net, its text as the reason.
void CatchMessages();
// For a fatal message: writes the net's line with this reason and ends the
// process (status 2) unless a verdict was already claimed.
[[noreturn]] void FailNow(const QString& reason);
}  // namespace Console
