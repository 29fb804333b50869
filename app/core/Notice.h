#pragma once
// What a check tells the desktop (-NOTIFY-): the notice's texts, decided
// here once from the verdict and what the notification server can show.
// Plain text work; the D-Bus side only sends what this makes.
#include <QString>
#include <QStringList>

// What the notification server said it can show (GetCapabilities).
struct NoticeServer {
  bool actions = false;     // "actions": buttons a person can press
  bool markup = false;      // "body-markup": the body is read as markup
  bool hyperlinks = false;  // "body-hyperlinks": <a href> in the body
  static NoticeServer FromCapabilities(const QStringList& capabilities);
};

// The freedesktop notification urgency levels.
enum class NoticeUrgency { Low = 0, Normal = 1, Critical = 2 };

// The actions' keys, as the server hands them back.
inline const QString kOpenListAction = QStringLiteral("open");
inline const QString kSeenAction = QStringLiteral("seen");

struct Notice {
  QString summary;
  QString body;
  NoticeUrgency urgency = NoticeUrgency::Normal;
  // Key and label pairs, as Notify takes them; empty for none.
  QStringList actions;
  // With actions the check waits for one and then takes the notice away.
  bool HasActions() const { return !actions.isEmpty(); }
};

// How long a check waits, after its verdict, for a person to act on its
// notice before it takes the notice away.
constexpr int kNoticeWaitSec = 600;

// The notice of new titles in the section `sectionText` (the -NEWEBOOKS-
// text, as the page's markup writes it): "3 new titles in <section>", the
// titles as read (`titles`, decoded) one per line, each a link to its
// address in `links` where the server shows links and the address is
// http(s); "Open list" and "Mark as seen" where it shows actions.
Notice NewsNotice(const QString& sectionText, const QStringList& titles, const QStringList& links,
                  const NoticeServer& server);
// The notice of a failed check: its line (as standard error shows it),
// critical, without actions.
Notice FailureNotice(const QString& line, const NoticeServer& server);
// Text for a body the server reads as markup: & < > " ' as references.
QString NoticeEscaped(const QString& text);
// Whether a notice may link to or open this address: an absolute http or
// https address with a host, nothing else (no javascript:, file:, data:).
bool IsWebLink(const QString& address);
// The one line a check adds to standard error when it showed no notice.
QString NoNoticeLine(const QString& reason);
