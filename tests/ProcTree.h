#pragma once
// The processes whose environment holds a marker: a program started with it
// and every engine helper it spawned (they inherit the environment).
#include <QDir>
#include <QFile>
#include <vector>

inline std::vector<int> ProcessesWithEnv(const QByteArray& marker) {
  std::vector<int> pids;
  for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
    if (!pid.toInt()) continue;
    QFile env("/proc/" + pid + "/environ");
    if (env.open(QIODevice::ReadOnly) && env.readAll().contains(marker)) pids.push_back(pid.toInt());
  }
  return pids;
}
