#pragma once
// Shared by the widget and engine tests: an application object like the
// program's, private folders, and helpers for modal boxes.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <functional>

#include "app/widgets/KTomewatchApp.h"

// Every test program gets its own home, config and data folders.
inline QTemporaryDir& TestHome() {
  static QTemporaryDir dir;
  return dir;
}

// A page must end before its profile, which the application object owns:
// Qt WebEngine 6.8 crashes at exit otherwise, 6.4 only warns. Both warn, so
// a test program that leaves a page behind fails on either.
inline bool& PageOutlivedProfile() {
  static bool outlived = false;
  return outlived;
}
inline void WatchForPagesOutlivingProfiles() {
  static const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("WebEnginePage still not deleted"))) PageOutlivedProfile() = true;
        if (previous) previous(type, context, message);
      });
}

// Every test program gets its own home, config, data, cache, state and
// runtime folders, and so do the programs it starts: tests run side by side,
// and the window's sockets and locks live in the runtime folder.
inline void IsolateHome() {
  const QByteArray home = TestHome().path().toLocal8Bit();
  qputenv("HOME", home);
  qputenv("XDG_CONFIG_HOME", home + "/config");
  qputenv("XDG_DATA_HOME", home + "/data");
  qputenv("XDG_CACHE_HOME", home + "/cache");
  qputenv("XDG_STATE_HOME", home + "/state");
  const QByteArray runtime = home + "/runtime";
  QDir().mkpath(QString::fromLocal8Bit(runtime));
  QFile::setPermissions(QString::fromLocal8Bit(runtime), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", runtime);
}

#define TW_TEST_MAIN(TestObject)                                              \
  int main(int argc, char** argv) {                                           \
    IsolateHome();                                                            \
    WatchForPagesOutlivingProfiles();                                         \
    int status = 0;                                                           \
    {                                                                         \
      KTomewatchApp app(argc, argv);                                          \
      TestObject tc;                                                          \
      QTEST_SET_MAIN_SOURCE_PATH                                              \
      status = QTest::qExec(&tc, argc, argv);                                 \
    }                                                                         \
    if (PageOutlivedProfile()) {                                              \
      std::fputs("a page outlived its profile\n", stderr);                   \
      return 1;                                                               \
    }                                                                         \
    return status;                                                            \
  }

// For a test whose engine is the program's, run as a process: a plain
// application object, in folders of its own.
#define TW_PROCESS_TEST_MAIN(TestObject)                                      \
  int main(int argc, char** argv) {                                           \
    IsolateHome();                                                            \
    QApplication app(argc, argv);                                             \
    TestObject tc;                                                            \
    QTEST_SET_MAIN_SOURCE_PATH                                                \
    return QTest::qExec(&tc, argc, argv);                                     \
  }

// Runs the event loop until `done` holds, at most `timeoutMs`: it looks
// again after each pass of events, waiting for the next event rather than
// sleeping between passes (QTest::qWaitFor does), so that nothing this
// process answers (a site, a socket) is held back.
template <typename Done>
[[nodiscard]] bool WaitUntil(Done done, int timeoutMs = 5000) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;  // the last pass ends at the deadline
  wake.setSingleShot(true);
  wake.start(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Makes a shown window the active one, as a click on it would, and waits
// until it is. (qWaitForWindowActive would not wait: a window counts as
// active while a dialog it is transient for has the focus.)
[[nodiscard]] inline bool Activate(QWidget* window) {
  window->activateWindow();
  return WaitUntil([window] { return QApplication::activeWindow() == window; });
}

// Document calls that missed their deadline, summed over the browser hosts
// the tests have closed: each fixture adds its host's count as it goes.
inline int& MissedAnswersOfClosedHosts() {
  static int missed = 0;
  return missed;
}

// While alive, closes every message box that shows (with OK) and keeps its
// text and caption; one made not catching does nothing.
class BoxCatcher {
 public:
  explicit BoxCatcher(bool catching = true) {
    if (!catching) return;
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      // Boxes that must not take the focus are not modal.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      for (QWidget* w : QApplication::topLevelWidgets())
        if (!box && qobject_cast<QMessageBox*>(w) && w->isVisible()) box = static_cast<QMessageBox*>(w);
      if (box && box->isVisible()) {
        texts << box->text();
        details << box->detailedText();
        captions << box->windowTitle();
        icons << box->icon();
        activating << !box->testAttribute(Qt::WA_ShowWithoutActivating);
        box->done(QMessageBox::Ok);
      }
    });
    m_timer.start();
  }
  QStringList texts;
  QStringList details;
  QStringList captions;
  QList<QMessageBox::Icon> icons;
  // Whether each box asked to take the keyboard focus when shown.
  QList<bool> activating;

 private:
  QTimer m_timer;
};
