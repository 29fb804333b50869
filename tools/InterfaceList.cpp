/*
 * Reduces a catalogue to the interface names whose identifiers pass the caller's test, keeping
 * catalogue order.
 */
#include "tools/InterfaceList.h"

QStringList FilterInterfaceNames(const QList<InterfaceEntry>& catalogue,
                                 const std::function<bool(const QString&)>& supports) {
  QStringList names;
  for (const auto& entry : catalogue) {
    if (entry.first.isEmpty() || !supports(entry.first)) continue;
    QString name = entry.second;
    // Length is measured before the NUL cut, so 1024 characters with an early NUL are skipped.
    if (name.size() > 1023) continue;
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    if (name.left(4) == QLatin1String("Disp")) continue;
    names << name;
  }
  return names;
}
