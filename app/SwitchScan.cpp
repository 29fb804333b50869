/*
 * Turns the arguments into settings and makes the names and messages that go with them.
 * JoinCommandLine() builds one string, putting back delimiters the shell removed; ScanSwitches()
 * and ScanCheckSwitches() search such a string by substring, so the order of the switches does not
 * matter. A switch that is absent leaves its default in place. The functions that look for a start
 * problem return an empty string when nothing stands in the way, otherwise the message to show.
 */
#include "app/SwitchScan.h"

#include <climits>

#include "base/Format.h"

QString DefaultHomeUrl() { return QStringLiteral(TW_HOME_URL); }
QString DefaultLinkText() { return QStringLiteral("New eBooks Additions"); }

// Skips leading white space, takes one sign, then reads digits up to the first other character: "
// -12x" gives -12, and text without digits gives 0. Numbers out of range clamp to the int limits.
int ToInt32(const QString& text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  long long value = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    // The cap is one above INT_MAX so that -2147483648 keeps its exact value once the sign is
    // applied. Capping in each round also keeps value * 10 well inside long long, however many
    // digits follow.
    if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;  // saturate, keep reading digits
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

namespace {
// Value after a blank-terminated switch: up to the next blank or the end.
QString BlankDelimitedValue(const QString& line, qsizetype start) {
  const qsizetype end = line.indexOf(u' ', start);
  // With two blanks after a switch, start is already on a blank: the value is empty, which
  // ToInt32() reads as 0.
  return end < 0 ? line.mid(start) : line.mid(start, end - start);
}
}  // namespace

// The caller fills all four references with defaults before the call: each is written only when
// its switch is found.
void ScanSwitches(const QString& line, int& nTag, QString& strUrl, QString& strLinkText,
                  bool& bExitWhenUnchanged) {
  static const QString kTag = QStringLiteral("-TAG- ");
  static const QString kUrl = QStringLiteral("-URL- ");
  static const QString kLink = QStringLiteral("-NEWEBOOKS- ");
  static const QString kNoExit = QStringLiteral("-NOEXIT-");

  qsizetype pos = line.indexOf(kTag);
  if (pos >= 0) nTag = ToInt32(BlankDelimitedValue(line, pos + kTag.size()));

  pos = line.indexOf(kUrl);
  if (pos >= 0) strUrl = BlankDelimitedValue(line, pos + kUrl.size());

  pos = line.indexOf(kLink);
  if (pos >= 0) {
    const QString rest = line.mid(pos + kLink.size());
    // The shortest accepted form is three characters, such as "a". For "Kids" -TAG- 3 the closing
    // quote is at index 5, so mid(1, 4) takes Kids. Without a closing delimiter strLinkText keeps
    // what it had.
    if (rest.size() >= 3) {
      const QChar delimiter = rest[0];
      const qsizetype close = rest.indexOf(delimiter, 1);
      if (close >= 0) strLinkText = rest.mid(1, close - 1);
    }
  }

  if (line.indexOf(kNoExit) >= 0) bExitWhenUnchanged = false;
}

CheckSwitches ScanCheckSwitches(const QString& line) {
  static const QString kCheck = QStringLiteral("-CHECK-");
  static const QString kDeadline = QStringLiteral("-DEADLINE- ");
  static const QString kSetLast = QStringLiteral("-SETLAST-");
  CheckSwitches out;
  out.bCheck = line.indexOf(kCheck) >= 0;
  const qsizetype pos = line.indexOf(kDeadline);
  if (pos >= 0) {
    const int n = ToInt32(BlankDelimitedValue(line, pos + kDeadline.size()));
    // A value below 1, which includes text that is no number, gives the default; a large one is
    // cut to kMaxDeadlineSec.
    out.nDeadlineSec = n < 1 ? kDefaultDeadlineSec : qMin(n, kMaxDeadlineSec);
  }
  out.bSetLast = line.indexOf(kSetLast) >= 0;
  out.bSections = line.indexOf(QLatin1String("-SECTIONS-")) >= 0;
  out.bLinks = line.indexOf(QLatin1String("-LINKS-")) >= 0;
  static const QString kTries = QStringLiteral("-TRIES- ");
  if (const qsizetype at = line.indexOf(kTries); at >= 0)
    out.nTries = qMax(1, ToInt32(BlankDelimitedValue(line, at + kTries.size())));
  return out;
}

QByteArray EngineFlags(const QByteArray& userFlags) {
  // Qt runs the GPU and network services in the browser process, so the
  // unsandboxed zygote would never start anything for us: one process fewer,
  // the renderers' sandbox unchanged.
  static const QByteArray kOurs = "--no-unsandboxed-zygote";
  const QByteArray user = userFlags.trimmed();
  // Compares whole words, so a longer flag that merely begins the same does not count as this one.
  if (user.split(' ').contains(kOurs)) return user;
  return user.isEmpty() ? kOurs : kOurs + ' ' + user;
}

QString EngineStartProblem(bool root, bool sandboxDisabled, const QString& chromiumFlags, quint64 fileSizeLimit) {
  if (fileSizeLimit < kEngineFileSizeLimitBytes)
    return QStringLiteral("the file size limit of %1 KiB is too small for the engine, which needs %2 KiB: raise it "
                          "(ulimit -f)")
        .arg(fileSizeLimit / 1024)
        .arg(kEngineFileSizeLimitBytes / 1024);
  if (!root || sandboxDisabled) return QString();
  const QStringList flags = chromiumFlags.split(u' ', Qt::SkipEmptyParts);
  if (flags.contains(QLatin1String("--no-sandbox"))) return QString();
  return QStringLiteral("the engine's sandbox cannot start as root: set QTWEBENGINE_DISABLE_SANDBOX=1 "
                        "or run the check as another user");
}

namespace {
// The section text as it reached us, with delimiters the self-delimited scan
// can take back off: a shell has eaten the quotes the text was typed with.
QString DelimitedLinkText(const QString& text) {
  // Already in the delimited form ('"Kids"' in a shell): as it stands.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"' && text.count(u'"') == 2) return text;
  // A null QChar means that no delimiter has been found yet. For the text Kids "A" the double
  // quote is taken, so the apostrophe is used.
  QChar delimiter;
  for (const QChar c : QStringLiteral("\"'|#~^"))
    if (!text.contains(c)) {
      delimiter = c;
      break;
    }
  // Reached with a null delimiter only when all six candidates occur in the text; it then takes
  // the first private-use character from U+E000 on that the text lacks. The delimiter must not
  // occur inside, because the scan stops at its next occurrence and would cut the text short.
  for (char16_t c = 0xE000; delimiter.isNull(); ++c)
    if (!text.contains(QChar(c))) delimiter = QChar(c);
  return delimiter + text + delimiter;
}
}  // namespace

QString NoDisplayProblem(const QString& qpaPlatform, const QString& display, const QString& waylandDisplay) {
  if (!display.isEmpty() || !waylandDisplay.isEmpty()) return QString();
  // "xcb:arg;wayland": names with their arguments, tried in order.
  for (const QString& entry : qpaPlatform.split(u';', Qt::SkipEmptyParts)) {
    const QString name = entry.section(u':', 0, 0).trimmed();
    // One entry that needs no display, such as offscreen, is enough to pass. "xcb:arg;wayland" has
    // none, nor has an empty list, so both end at the message.
    if (!name.isEmpty() && name != QLatin1String("xcb") && !name.startsWith(QLatin1String("wayland"))) return QString();
  }
  return QStringLiteral("the window needs a display (DISPLAY and WAYLAND_DISPLAY are not set); "
                        "-CHECK- runs without one");
}

QString JoinCommandLine(const QStringList& args) {
  static const QString kLink = QStringLiteral("-NEWEBOOKS-");
  QStringList parts;
  parts.reserve(args.size());
  bool linkSeen = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Only the first such argument is delimited, as the scan reads only the first occurrence. The
    // switch is matched without its trailing blank, which join() adds and ScanSwitches() needs.
    if (i > 0 && !linkSeen && args[i - 1].endsWith(kLink)) {
      linkSeen = true;
      parts << DelimitedLinkText(a);
    } else if (a.isEmpty() || a.contains(u' ') || a.contains(u'\t')) {
      parts << QLatin1Char('"') + a + QLatin1Char('"');
    } else {
      parts << a;
    }
  }
  return parts.join(u' ');
}

// Tag 3 gives "3.LastTitle". MergeStores() recognises these three names by a pattern, so a suffix
// changed here must change there too.
QString LastTitleValueName(int nTag) { return Format(QStringLiteral("%d.LastTitle"), nTag); }
QString SeenTitlesValueName(int nTag) { return Format(QStringLiteral("%d.SeenTitles"), nTag); }
QString FailuresValueName(int nTag) { return Format(QStringLiteral("%d.Failures"), nTag); }

// The match is exact: a difference in case or spacing alone makes two titles differ.
bool TitlesEqual(const QString& last, const QString& current) {
  return QString::compare(last, current, Qt::CaseSensitive) == 0;
}

QString UsageText(const QString& homeUrl) {
  const QString urlDefault =
      homeUrl.isEmpty() ? QStringLiteral("no default") : QStringLiteral("default ") + homeUrl;
  // One arg() call: a value holding "%1" or "%2F" stays as it is.
  return QStringLiteral(
      "Usage: Tomewatch [-URL- address] [-TAG- n] [-NEWEBOOKS- \"text\"] [-NOEXIT-]\n"
      "                 [-CHECK- [-DEADLINE- seconds] [-SETLAST-] [-TRIES- n]\n"
      "                          [-LINKS-]]\n"
      "       Tomewatch -URL- address -SECTIONS-\n"
      "       Tomewatch --help | -h | --version\n"
      "\n"
      "Watches a library's e-book catalogue list. Its window shows while it scans,\n"
      "without taking the focus; it comes forward when the first title differs\n"
      "from the one last acknowledged and closes by itself when it does not.\n"
      "Switches are found anywhere in the command line, case-sensitively, first\n"
      "occurrence only.\n"
      "\n"
      "  -URL- address      the catalogue's home page (%1)\n"
      "  -TAG- n            which stored last title to use (default 0)\n"
      "  -NEWEBOOKS- \"t\"    heading of the section to follow\n"
      "                     (default \"%2\");\n"
      "                     its first character is the delimiter\n"
      "  -NOEXIT-           stay open when nothing is new\n"
      "  -SECTIONS-         print the section texts the home page offers, for\n"
      "                     -NEWEBOOKS-, one per line\n"
      "  -CHECK-            unattended check: no window (always the offscreen\n"
      "                     platform); prints the new titles: those not on the\n"
      "                     page last acknowledged that stand above one that was\n"
      "  -DEADLINE- n       seconds a check may take, retries of a page that did\n"
      "                     not answer included (default %3)\n"
      "  -SETLAST-          a check that printed new titles stores the current one\n"
      "  -TRIES- n          a failed check prints its line only on the n-th, 2n-th\n"
      "                     ... failure in a row (default 1)\n"
      "  -LINKS-            each new title with a tab and the address of its link\n"
      "\n"
      "Exit status: 0 the list is unchanged, 1 new titles, 2 the scan failed (a\n"
      "check prints why on standard error) or no scan completed.\n"
      "\n"
      "Last titles: <tag>.LastTitle (with <tag>.SeenTitles and <tag>.Failures) in\n"
      "section [%General] of ~/.config/Utils/Tomewatch.conf.\n")
      .arg(urlDefault, DefaultLinkText(), QString::number(kDefaultDeadlineSec));
}
