// Writes many values of one tag into the store, for the two-process test;
// with --location <app>, prints where the store is, starting as the program
// does; with --hold <lock file>, holds that lock (as another process's)
// until its standard input closes; with --history <file> <prefix> <n>,
// records n titles in that history, one scan each.
#include <QCoreApplication>
#include <QLockFile>
#include <cstdio>
#include <cstring>

#include "app/core/HomeFolder.h"
#include "app/core/LastTitleStore.h"
#include "app/core/TitleHistory.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--location") == 0) {
    SetHomeWhenUnset();
    QCoreApplication app(argc, argv);
    std::puts(LastTitleStore(QString::fromLocal8Bit(argv[2])).Location().toLocal8Bit().constData());
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) {
    QLockFile lock(QString::fromLocal8Bit(argv[2]));
    if (!lock.tryLock(0)) return 1;
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--history") == 0) {
    const HistoryFile file(QString::fromLocal8Bit(argv[2]));
    for (int i = 0; i < atoi(argv[4]); ++i)
      if (!file.Record({QString("%1 %2").arg(QString::fromLocal8Bit(argv[3])).arg(i)}, {QString()},
                       QDateTime::currentDateTimeUtc(), -1, nullptr))
        return 1;
    return 0;
  }
  QCoreApplication app(argc, argv);
  if (argc < 4) return 2;
  LastTitleStore store(QString::fromLocal8Bit(argv[1]));
  const int tag = atoi(argv[2]), count = atoi(argv[3]);
  for (int i = 0; i < count; ++i)
    if (!store.WriteProfileString("General", QString("%1.Title%2").arg(tag).arg(i),
                                  QString("value %1/%2").arg(tag).arg(i)))
      return 1;
  return 0;
}
