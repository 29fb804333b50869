// Ends in one of the ways a check can end without its verdict, under the
// safety net, for the net's test.
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "base/Console.h"

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  const QByteArray how = argv[1];
  if (how == "hup ignored") std::signal(SIGHUP, SIG_IGN);
  Console::GuardStandardFds();
  Console::Silence();
  Console::SetNetPrefix(QStringLiteral("Tomewatch: http://h/: step 2 of 4: "));
  Console::ArmNet(how.endsWith("hang") ? 300 : 60000);
  std::fputs("noise that must not get out\n", stderr);
  if (how == "exit") std::exit(1);
  if (how == "abort") std::abort();
  if (how == "term") std::raise(SIGTERM);
  if (how == "fatal") Console::FailNow(QStringLiteral("a fatal message"));
  Console::CatchMessages([](const QString& reason) {
    if (!Console::Claim()) return;
    Console::Err(QStringLiteral("critical: ") + reason);
    Console::Settle(2);
  });
  qWarning("a warning goes nowhere");
  if (how == "qfatal") qFatal("fatal\nin two lines");
  if (how == "qcritical") {
    qCritical("something critical");
    return 2;
  }
  if (how == "hang") std::this_thread::sleep_for(std::chrono::seconds(30));
  if (how == "verdict" && Console::Claim()) {
    Console::Out(QStringLiteral("A Title"));
    Console::Settle(1);
    return 1;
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
  if (how == "verdict then hang" && Console::Claim()) {
    Console::Settle(1);
    std::this_thread::sleep_for(std::chrono::seconds(30));
  }
  return 0;
}
