// Ends in one of the ways a check can end, under the safety net, for the
// net's test.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "base/Console.h"

namespace {
// Deep enough to leave any stack; the frame's bytes are used after the call,
// so it is no tail call.
__attribute__((noinline)) int Recurse(int depth) {
  volatile char frame[512];
  frame[depth % 512] = char(depth);
  if (depth > 100000000) return 0;  // 50 GB of frames: never reached
  return Recurse(depth + 1) + frame[(depth + 1) % 512];
}

// The check's normal end, as the check does it: its line, status 2.
void EndInOrder(const QString& reason) {
  if (!Console::Claim()) return;
  Console::Err(QStringLiteral("ended in order: ") + reason);
  Console::Settle(2);
  QCoreApplication::exit(2);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  const QByteArray how = argv[1];
  if (how == "hup ignored") std::signal(SIGHUP, SIG_IGN);
  Console::GuardStandardFds();
  Console::Silence();
  Console::SetNetPrefix(QStringLiteral("Tomewatch: http://h/: step 2 of 4: "));
  Console::ArmNet(how.endsWith("hang") ? 300 : 60000);
  std::fputs("noise that must not get out\n", stderr);
  if (how == "dispositions") {
    // Each signal's handling after arming: h handled, i ignored, d default.
    QString line;
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
      struct sigaction sa {};
      if (::sigaction(sig, nullptr, &sa) != 0) continue;
      const char kind = sa.sa_handler == SIG_IGN ? 'i' : sa.sa_handler == SIG_DFL ? 'd' : 'h';
      line += QString::number(sig) + u':' + QLatin1Char(kind) + u' ';
    }
    Console::Claim();
    Console::Out(line.trimmed());
    Console::Settle(0);
    return 0;
  }
  if (how == "exit") std::exit(1);
  if (how == "abort") std::abort();
  if (how == "segv") *static_cast<volatile int*>(nullptr) = 1;
  if (how == "stack overflow") return Recurse(0);
  if (how == "two aborts") {
    std::atomic<int> ready{0};
    auto aborter = [&ready] {
      ++ready;
      while (ready.load() < 2) {
      }
      std::abort();
    };
    std::thread a(aborter), b(aborter);
    a.join();
    b.join();
  }
  if (how == "term") std::raise(SIGTERM);
  if (how == "fatal") Console::FailNow(QStringLiteral("a fatal message"));
  Console::CatchMessages();
  qWarning("a warning goes nowhere");
  if (how == "qfatal") qFatal("fatal\nin two lines");
  if (how == "qcritical") {
    // Qt carries on after a critical message, and so does the check.
    qCritical("something critical");
    Console::Claim();
    Console::Settle(0);
    return 0;
  }
  if (how == "term after the verdict, heard") {
    // A check waiting on its notice hears a request to end after its verdict.
    QCoreApplication app(argc, argv);
    QObject receiver;
    Console::OnEndRequest(&receiver, [](const QString& reason) {
      Console::Err(QStringLiteral("heard after the verdict: ") + reason);
      QCoreApplication::exit(1);
    });
    if (!Console::Claim()) return 3;
    Console::Out(QStringLiteral("A Title"));
    Console::Settle(1);
    std::raise(SIGTERM);
    return app.exec();
  }
  if (how.endsWith("listened")) {
    QCoreApplication app(argc, argv);
    QObject receiver;
    Console::OnEndRequest(&receiver, EndInOrder);
    if (how == "term listened") std::raise(SIGTERM);
    if (how == "usr1 listened") std::raise(SIGUSR1);
    if (how == "term after the verdict, listened" && Console::Claim()) {
      Console::Out(QStringLiteral("A Title"));
      Console::Settle(1);
      std::raise(SIGTERM);
      QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
    }
    if (how == "term while the loop is held, listened") {
      std::raise(SIGTERM);
      std::this_thread::sleep_for(std::chrono::seconds(30));
    }
    return app.exec();
  }
  if (how == "hang") std::this_thread::sleep_for(std::chrono::seconds(30));
  if (how == "verdict" && Console::Claim()) {
    Console::Out(QStringLiteral("A Title"));
    Console::Settle(1);
    return 1;
  }
  if (how == "crash after the verdict" && Console::Claim()) {
    Console::Out(QStringLiteral("A Title"));
    Console::Settle(1);
    std::raise(SIGSEGV);
  }
  if (how == "signal while writing" && Console::Claim()) {
    Console::Out(QStringLiteral("A Title"));
    std::raise(SIGTERM);
  }
  if (how == "hup ignored" && Console::Claim()) {
    std::raise(SIGHUP);
    Console::Settle(0);
    return 0;
  }
  if (how == "verdict, then a bound of its own" && Console::Claim()) {
    Console::Out(QStringLiteral("A Title"));
    Console::Settle(1);
    Console::RearmGuard(300);
    std::this_thread::sleep_for(std::chrono::seconds(30));
  }
  if (how == "verdict then hang" && Console::Claim()) {
    Console::Settle(1);
    std::this_thread::sleep_for(std::chrono::seconds(30));
  }
  return 0;
}
