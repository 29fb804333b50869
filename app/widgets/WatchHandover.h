#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

#include "base/Clock.h"

// One window per watch. The first window of a tag, address and link text
// listens on a socket of its own in the user's runtime folder; a later run
// of the same watch hands its run to it and ends, instead of stacking a
// second window on the first.
class WatchHandover : public QObject {
  Q_OBJECT
 public:
  // Waits for the open window's answer on `clock`.
  WatchHandover(int tag, const QString& url, const QString& linkText, ScanClock& clock = ProcessClock());
  ~WatchHandover() override;

  enum class Outcome {
    Listening,    // no window of this watch is open: this run listens now
    HandedOver,   // the open window took the run over: the caller ends
    NoAnswer,     // a window of this watch is open but does not answer
  };
  Outcome HandOverOrListen();
  // Tells the open window of this watch, if there is one, that the tag's
  // acknowledgement was stored elsewhere; true when one took it.
  bool TellStoreChanged();
  // The socket's path.
  QString Path() const { return m_strPath; }
  // Long enough for a window busy in a page call to answer, short enough
  // that a window that hangs does not hold the next run.
  static constexpr int kAnswerMs = 5000;

 signals:
  // A later run of this watch handed its run over.
  void RunHandedOver();
  // Another run stored an acknowledgement of this watch's tag.
  void StoreChanged();

 private:
  void OnConnection();
  QString m_strPath;
  QLocalServer m_server;
  ScanClock& m_clock;
};
