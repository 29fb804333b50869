#include "app/SwitchScan.h"

#include <climits>

#include "app/Format.h"

QString DefaultHomeUrl() { return QStringLiteral(TW_HOME_URL); }
QString DefaultLinkText() { return QStringLiteral("New eBooks Additions"); }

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
  return end < 0 ? line.mid(start) : line.mid(start, end - start);
}
}  // namespace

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
    if (rest.size() >= 3) {
      const QChar delimiter = rest[0];
      const qsizetype close = rest.indexOf(delimiter, 1);
      if (close >= 0) strLinkText = rest.mid(1, close - 1);
    }
  }

  if (line.indexOf(kNoExit) >= 0) bExitWhenUnchanged = false;
}

QString JoinCommandLine(const QStringList& args) {
  QStringList parts;
  parts.reserve(args.size());
  for (const QString& a : args) {
    if (a.isEmpty() || a.contains(u' ') || a.contains(u'\t'))
      parts << QLatin1Char('"') + a + QLatin1Char('"');
    else
      parts << a;
  }
  return parts.join(u' ');
}

QString LastTitleValueName(int nTag) { return Format(QStringLiteral("%d.LastTitle"), nTag); }

bool TitlesEqual(const QString& last, const QString& current) {
  return QString::compare(last, current, Qt::CaseSensitive) == 0;
}
