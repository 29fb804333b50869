/*
 * Fills an unset or empty HOME from the real user's password entry, and leaves it alone without
 * one.
 */
#include "app/core/HomeFolder.h"

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

void SetHomeWhenUnset() {
#ifdef Q_OS_UNIX
  if (!qEnvironmentVariableIsEmpty("HOME")) return;
  const passwd* pw = getpwuid(getuid());
  if (pw && pw->pw_dir && pw->pw_dir[0]) qputenv("HOME", QByteArray(pw->pw_dir));
#endif
}
