/*
 * Asks an object which interfaces of its own catalogue it supports and turns the answer into
 * display names. ListInterfaces sends the identifiers in a single query, then FilterInterfaceNames
 * checks the entries against the reply.
 */
#include "tools/core/InterfaceList.h"

#include <QSet>

#include "browser/core/DocModel.h"

QStringList FilterInterfaceNames(const QList<InterfaceEntry>& catalogue,
                                 const std::function<bool(const QString&)>& supports) {
  QStringList names;
  for (const auto& entry : catalogue) {
    if (entry.first.isEmpty() || !supports(entry.first)) continue;
    QString name = entry.second;
    if (name.size() > 1023) continue;
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0) name.truncate(nul);
    // Compared after the NUL cut: "DispHTMLImg" is dropped, "IDispatch" stays.
    if (name.left(4) == QLatin1String("Disp")) continue;
    names << name;
  }
  return names;
}

QStringList ListInterfaces(IUnknown* object) {
  if (!object) return {};
  const QList<InterfaceEntry> catalogue = object->InterfaceCatalogue();
  QStringList iids;
  for (const auto& e : catalogue) iids << e.first;
  const QStringList supported = object->SupportedInterfaces(iids);
  // The set makes each membership test a hash lookup instead of a list scan.
  const QSet<QString> yes(supported.begin(), supported.end());
  return FilterInterfaceNames(catalogue, [&](const QString& iid) { return yes.contains(iid); });
}
