// The switch scan over a whole command-line text.
#include <QStringList>

#include "FuzzCheck.h"
#include "app/core/SwitchScan.h"

namespace {
struct Values {
  int tag = 0;
  QString url = DefaultHomeUrl();
  QString link = DefaultLinkText();
  bool exitFlag = true;
  CheckSwitches check;
};

Values Scan(const QString& line) {
  Values v;
  ScanSwitches(line, v.tag, v.url, v.link, v.exitFlag);
  v.check = ScanCheckSwitches(line);
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString line = FuzzText(data, size);
  const Values v = Scan(line);
  // Every value comes from the text, or is the default.
  FUZZ_CHECK(v.url == DefaultHomeUrl() || line.contains(v.url));
  FUZZ_CHECK(v.link == DefaultLinkText() || line.contains(v.link));
  FUZZ_CHECK(v.tag == 0 || line.contains(QStringLiteral("-TAG- ")));
  FUZZ_CHECK(v.exitFlag == !line.contains(QStringLiteral("-NOEXIT-")));
  FUZZ_CHECK(v.check.bCheck == line.contains(QStringLiteral("-CHECK-")));
  FUZZ_CHECK(v.check.bLinks == line.contains(QStringLiteral("-LINKS-")));
  FUZZ_CHECK(v.check.bNotify == line.contains(QStringLiteral("-NOTIFY-")));
  FUZZ_CHECK(v.check.bHistory == line.contains(QStringLiteral("-HISTORY-")));
  FUZZ_CHECK(v.check.nDeadlineSec >= 1);
  // Applying the scan to its own settings again changes nothing: it only
  // reads the text.
  const Values again = Scan(line);
  FUZZ_CHECK(again.tag == v.tag && again.url == v.url && again.link == v.link &&
             again.exitFlag == v.exitFlag && again.check.nDeadlineSec == v.check.nDeadlineSec);

  // The one reading both faces go by agrees with the scans, and says a
  // refusal in one line that points at the usage.
  const RunSwitches run = ParseRunSwitches(line);
  FUZZ_CHECK(run.nTag == v.tag && run.strUrl == v.url && run.strLinkText == v.link &&
             run.bExitWhenUnchanged == v.exitFlag && run.check.bCheck == v.check.bCheck &&
             run.check.bNotify == v.check.bNotify && run.check.nDeadlineSec == v.check.nDeadlineSec && run.check.nTries == v.check.nTries);
  FUZZ_CHECK(!run.error.contains(u'\n'));
  FUZZ_CHECK(run.error.isEmpty() || run.error.endsWith(QStringLiteral("(Tomewatch --help lists the switches)")));

  // The same input as arguments (one per line); for arguments without
  // blanks, joining them and scanning agrees with reading them one by one.
  QStringList args;
  for (const QString& a : line.split(u'\n'))
    if (!a.isEmpty() && !a.contains(u' ') && !a.contains(u'\t') && !a.contains(u'"')) args << a;
  const Values joined = Scan(JoinCommandLine(args));
  // The argument after the first one ending in -NEWEBOOKS- is its value.
  qsizetype linkValue = -1;
  for (qsizetype i = 0; i + 1 < args.size() && linkValue < 0; ++i)
    if (args[i].endsWith(QStringLiteral("-NEWEBOOKS-"))) linkValue = i + 1;
  FUZZ_CHECK(linkValue < 0 || joined.link == args[linkValue]);
  int expectedTag = 0;
  QString expectedUrl = DefaultHomeUrl();
  bool tagFound = false, urlFound = false;
  for (int i = 0; i + 1 < args.size(); ++i) {
    if (i == linkValue) continue;
    // A switch text with its blank can only end an argument.
    if (!tagFound && args[i].endsWith(QStringLiteral("-TAG-"))) {
      expectedTag = ToInt32(args[i + 1]);
      tagFound = true;
    }
    if (!urlFound && args[i].endsWith(QStringLiteral("-URL-"))) {
      expectedUrl = args[i + 1];
      urlFound = true;
    }
  }
  FUZZ_CHECK(joined.tag == expectedTag);
  FUZZ_CHECK(joined.url == expectedUrl);
  return 0;
}
