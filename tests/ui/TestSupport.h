#pragma once
// Shared by the widget and engine tests: an application object like the
// program's, private folders, and helpers for modal boxes.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "app/KTomewatchApp.h"

// Every test program gets its own home, config and data folders.
inline QTemporaryDir& TestHome() {
  static QTemporaryDir dir;
  return dir;
}

#define TW_TEST_MAIN(TestObject)                                              \
  int main(int argc, char** argv) {                                           \
    const QByteArray home = TestHome().path().toLocal8Bit();                  \
    qputenv("HOME", home);                                                    \
    qputenv("XDG_CONFIG_HOME", home + "/config");                             \
    qputenv("XDG_DATA_HOME", home + "/data");                                 \
    qputenv("XDG_CACHE_HOME", home + "/cache");                               \
    KTomewatchApp app(argc, argv);                                            \
    TestObject tc;                                                            \
    QTEST_SET_MAIN_SOURCE_PATH                                                \
    return QTest::qExec(&tc, argc, argv);                                     \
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
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box && box->isVisible()) {
        texts << box->text();
        details << box->detailedText();
        captions << box->windowTitle();
        icons << box->icon();
        box->done(QMessageBox::Ok);
      }
    });
    m_timer.start();
  }
  QStringList texts;
  QStringList details;
  QStringList captions;
  QList<QMessageBox::Icon> icons;

 private:
  QTimer m_timer;
};
