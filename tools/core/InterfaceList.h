#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// One catalogue entry: interface identifier and its registered name.
using InterfaceEntry = QPair<QString, QString>;

// Names of the catalogue's interfaces that `supports` answers yes for, in
// catalogue order, leaving out names whose first four characters are "Disp"
// (case-sensitive); names longer than 1023 characters cannot be read and are
// skipped, as with the registry's 2048-byte buffer.
QStringList FilterInterfaceNames(const QList<InterfaceEntry>& catalogue,
                                 const std::function<bool(const QString& iid)>& supports);

class IUnknown;
// The inspector's list for one object: its catalogue, asked all at once.
QStringList ListInterfaces(IUnknown* object);
