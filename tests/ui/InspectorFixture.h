#pragma once
// What the inspector's tests on the in-memory model and on the engine share:
// an inspector opened as the picker opens one, and a catcher of the modal
// ones it opens.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include "browser/core/DocModel.h"
#include "layout/widgets/DialogBuilder.h"
#include "tools/widgets/KDlgElement.h"

namespace tools_test {
inline QStringList Items(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// An inspector opened as the picker opens one, but not run modally.
struct Inspector {
  KDlgElement dlg;
  Inspector(const ComPtr<IHTMLElement>& e, const QString& title = "Tracker") {
    dlg.m_strTitle = title;
    dlg.m_pElement = e;
    dlg.OnInitDialog();
    dlg.show();
  }
  QString Label() { return qobject_cast<QLabel*>(GetDlgItem(&dlg, 1021))->text(); }
};

// Records each inspector as it comes up modal, then closes it.
struct Opened {
  QStringList titles;
  QStringList elements;
  Opened() {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
      auto* d = qobject_cast<KDlgElement*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible() || m_seen.contains(d)) return;
      m_seen << d;
      titles << d->windowTitle();
      elements << (d->m_pElement ? d->m_pElement->get_outerHTML() : QString());
      d->reject();
    });
    m_timer.start();
  }

 private:
  QTimer m_timer;
  QList<QPointer<KDlgElement>> m_seen;
};
}  // namespace tools_test
