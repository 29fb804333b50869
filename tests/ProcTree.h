#pragma once
// The processes whose environment holds a marker: a program started with it
// and every engine helper it spawned (they inherit the environment).
#include <QDir>
#include <QFile>
#include <functional>
#include <map>
#include <unistd.h>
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

// Resident memory in MiB of a process, and of it with all its descendants.
inline double RssMiB(int pid) {
  QFile f(QString("/proc/%1/statm").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : 0;
}

// A process and all its descendants.
inline std::vector<int> Descendants(int root) {
  std::multimap<int, int> children;
  for (const QString& p : QDir("/proc").entryList(QDir::Dirs)) {
    if (!p.toInt()) continue;
    QFile stat("/proc/" + p + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
    if (f.size() > 1) children.emplace(f[1].toInt(), p.toInt());
  }
  std::vector<int> out;
  std::function<void(int)> add = [&](int pid) {
    out.push_back(pid);
    auto [a, b] = children.equal_range(pid);
    for (auto it = a; it != b; ++it) add(it->second);
  };
  add(root);
  return out;
}

inline double TreeRssMiB(int root) {
  double total = 0;
  for (int pid : Descendants(root)) total += RssMiB(pid);
  return total;
}
