#pragma once
// The watch dialog of the widget and scan tests, made and opened as the
// application makes and opens it, but not run modally.
#include <optional>

#include "ManualClock.h"
#include "TestSupport.h"
#include "app/widgets/KTomewatchDlg.h"
#include "app/core/LastTitleStore.h"
#include "app/core/SwitchScan.h"
#include "layout/widgets/DialogBuilder.h"
#include "scanner/widgets/KDlgScanner.h"

// What the tests' dialogs differ in; the defaults are the application's.
struct WatchOptions {
  int tag = 0;
  QString url = QStringLiteral("http://catalogue.invalid/home");
  bool exitWhenUnchanged = true;
  QString linkText = DefaultLinkText();
  // Stored as the tag's last title before the dialog opens.
  std::optional<QString> lastTitle = std::nullopt;
  bool shown = true;
  // Boxes are caught (in `boxes`) from before the dialog opens; tests that
  // catch them only from a later point bring their own catcher.
  bool catchBoxes = false;
  int deadlineSec = kDefaultDeadlineSec;
  int tries = 0;
};

struct OpenWatch {
  // Before the dialog, so that it outlives every box the dialog shows.
  BoxCatcher boxes;
  // Time stands still unless a test moves it: no deadline passes and no
  // retry comes by itself.
  ManualClock clock;
  KTomewatchDlg dlg;

  explicit OpenWatch(const WatchOptions& o = {}) : boxes(o.catchBoxes) {
    if (o.lastTitle)
      QVERIFY(LastTitleStore(QApplication::applicationName())
                  .WriteProfileString("General", LastTitleValueName(o.tag), *o.lastTitle));
    dlg.m_nTag = o.tag;
    dlg.m_strUrl = o.url;
    dlg.m_strLinkText = o.linkText;
    dlg.m_bExitWhenUnchanged = o.exitWhenUnchanged;
    dlg.m_nDeadlineSec = o.deadlineSec;
    dlg.m_nTries = o.tries;
    dlg.m_pClock = &clock;
    dlg.OnInitDialog();
    if (o.shown) dlg.show();
  }
  // The host's missed document calls count once it closes.
  ~OpenWatch() {
    if (dlg.m_pScanner) MissedAnswersOfClosedHosts() += dlg.m_pScanner->m_walk.m_browser.MissedAnswers();
  }
  // The scan ends having read `current` as the first title.
  void Finish(const QString& current) {
    ScanWalk& walk = dlg.Session().Walk();
    walk.m_strCurrentTitle = current;
    emit walk.Finished();
  }
  bool Enabled(int id) const { return GetDlgItem(&dlg, id)->isEnabled(); }
  // No scan under way: Scan can be pressed and the caption counts no step.
  bool Idle() const { return Enabled(1002) && dlg.windowTitle() == "Tomewatch"; }
};
