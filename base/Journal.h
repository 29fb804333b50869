#pragma once
#include <QByteArray>
#include <QString>

// Whether the descriptor `fd` is the journal's stream, by systemd's own test:
// a service whose standard error goes to the journal gets JOURNAL_STREAM,
// "<device>:<inode>" in decimal, of that stream; `fd` is the journal when
// fstat(2) gives it the same device and inode. An unset or malformed
// variable, or one that names another file (a redirection, a pipe a caller
// reads), is not. `journalStream` is the variable's text.
bool IsJournalStream(const QByteArray& journalStream, int fd);

// The line of a failed check that -TRIES- n holds back (its `count` is no
// multiple of n), for where it is not printed to a person: "<k> of <n>
// failed checks in a row: <line>", k counting towards the next n-th.
QString HeldBackFailureLine(int count, int tries, const QString& line);
