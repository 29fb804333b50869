#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineProfile>
#include <cstdlib>

#include "browser/engine/LightLoad.h"
#include "browser/engine/WebDom.h"

namespace webdom {
namespace {
QString StoragePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Utils/") +
         QCoreApplication::applicationName();
}

void RemoveSiteStorage(const QString& base) {
  // What pages keep for themselves; the cookies and the HTTP cache stay.
  static const char* const kSiteStorage[] = {"IndexedDB",       "Service Worker", "Local Storage", "Session Storage",
                                             "databases",       "WebStorage",     "blob_storage",  "File System",
                                             "shared_proto_db", "Storage"};
  for (const char* folder : kSiteStorage) QDir(base + u'/' + QLatin1String(folder)).removeRecursively();
}

QWebEngineProfile* MakeProfile() {
  // A page's worker must never answer from its own cache, and nothing a
  // page stored may outlive the run that stored it. Removed while no
  // profile has them open.
  ForgetSiteStorage();
  const QString base = StoragePath();
  if (!QDir().mkpath(base) || !QFileInfo(base).isWritable()) {
    // The engine retries a store it cannot write on every page (measured:
    // 6 s a check under a read-only home); a run that can keep nothing
    // keeps nothing, at once.
    auto* memory = new QWebEngineProfile(QCoreApplication::instance());
    memory->installUrlSchemeHandler(kLightScheme, new LightAnswers(memory));
    return memory;
  }
  const QString name = QCoreApplication::applicationName();
  // Qt 6.4 opens a named profile's store at <data>/<organisation>/<name>/
  // QtWebEngine/<name> before any path can be set; under the settings'
  // organisation that is inside the folder below, not a folder beside it.
  // The organisation is swapped for this one moment of the process only.
  const QString organisation = QCoreApplication::organizationName();
  QCoreApplication::setOrganizationName(QStringLiteral("Utils"));
  auto* profile = new QWebEngineProfile(name, QCoreApplication::instance());
  QCoreApplication::setOrganizationName(organisation);
  // A persistent profile, so a catalogue's cookies survive between runs.
  profile->setPersistentStoragePath(base);
  profile->setCachePath(base + QStringLiteral("/cache"));
  profile->setHttpCacheMaximumSize(kHttpCacheBytes);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
  profile->installUrlSchemeHandler(kLightScheme, new LightAnswers(profile));
  return profile;
}
}  // namespace

void ForgetSiteStorage() { RemoveSiteStorage(StoragePath()); }

void ForgetSiteStorageAtExit() {
  // The engine's storage threads write until the engine shuts down, which
  // is when the application object goes; only after that is it for good.
  static QString base;
  static bool registered = false;
  base = StoragePath();
  if (!registered) registered = std::atexit([] { RemoveSiteStorage(base); }) == 0;
}

QWebEngineProfile* Profile() {
  // Made once per process, with the application object (which owns it).
  static const QPointer<QWebEngineProfile> profile = MakeProfile();
  return profile;
}
}  // namespace webdom
