#pragma once
// What the parts of Console share: the check's lines, the process clock and
// the signal net. For those parts only; callers include base/Console.h.
#include <QtGlobal>
#include <atomic>

namespace Console::detail {
// Where Out and Err write (Silence moves them off 1 and 2), and which of 0,
// 1 and 2 were closed when the process started: what goes there is lost, as
// a write to a closed stream would be, and must fail the same way. The net's
// handlers write to the same error stream.
extern int g_out;
extern int g_err;
extern bool g_closed[3];

// Who speaks last: nobody yet, the check writing its verdict, the verdict
// out, the net (its line written or being written, the process ending).
// Claim and Settle move it for the verdict, the net's handlers for the net.
enum State { kOpen, kWriting, kSettled, kNetSpoke };
extern std::atomic<int> g_state;
// The verdict's exit status, once settled.
extern std::atomic<int> g_status;

// Milliseconds on the boot clock, the one the kernel counts a process's
// start on; async-signal-safe.
qint64 BootMs();
}  // namespace Console::detail
