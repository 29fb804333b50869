#include "layout/widgets/DialogBuilder.h"

#include <QApplication>
#include <QEventLoop>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBrowser>

QFont DialogFont() {
  QFont f = QApplication::font();
  f.setPointSize(8);
  return f;
}

namespace {
// Windows dialog keys that Qt widgets do not have by themselves: a focused
// push button takes Enter (without becoming the dialog's default, which
// Qt's auto-default would do), and a multi-line edit without "wants return"
// leaves Enter to its dialog and Tab to the focus chain.
class DialogKeys : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (auto* b = qobject_cast<QPushButton*>(obj)) {
      if (!enter || k->modifiers() & ~Qt::KeypadModifier) return false;
      b->click();
      return true;
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(obj); edit && enter) {
      QKeyEvent copy(QEvent::KeyPress, k->key(), k->modifiers(), k->text());
      QCoreApplication::sendEvent(edit->window(), &copy);
      return true;
    }
    return false;
  }
};

// The dialog manager's base units of a font.
struct BaseUnits {
  int x;
  int y;
  explicit BaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    // Average character width as GdiGetCharDimensions computes it.
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    x = (fm.horizontalAdvance(kAlphabet) / 26 + 1) / 2;
    y = fm.height();
  }
  QRect Map(const QRect& dlu) const {
    auto mx = [&](int v) { return (v * x + 2) / 4; };
    auto my = [&](int v) { return (v * y + 4) / 8; };
    return QRect(mx(dlu.x()), my(dlu.y()), mx(dlu.width()), my(dlu.height()));
  }
};
}  // namespace

QRect MapDialogRect(const QFont& font, const QRect& dlu) { return BaseUnits(font).Map(dlu); }

// The resources live in a static library: they must be pulled in by hand.
static void InitResources() { Q_INIT_RESOURCE(res); }

QIcon AppIcon() {
  InitResources();
  return QIcon(QStringLiteral(":/res/icon128.png"));
}

QWidget* GetDlgItem(const QWidget* dialog, int id) {
  if (!dialog) return nullptr;
  return dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

namespace {
// Font, caption, frame buttons and size, before any control exists.
void SetUpWindow(QDialog* dialog, const DialogTemplate& t, const QFont& font, const BaseUnits& units) {
  dialog->setFont(font);
  dialog->setWindowTitle(t.caption);
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (t.style & kDlgMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  dialog->setWindowFlags(flags);
  const QRect size = units.Map(QRect(0, 0, t.cx, t.cy));
  if (t.style & kDlgSizing)
    dialog->resize(size.size());
  else
    dialog->setFixedSize(size.size());
}

QWidget* MakeLabel(const ControlTemplate& c, QWidget* dialog) {
  auto* l = new QLabel(c.text, dialog);
  l->setAlignment((c.style & kRightAlign ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
  return l;
}

QWidget* MakeIcon(QWidget* dialog, QRect& place) {
  auto* l = new QLabel(dialog);
  l->setPixmap(AppIcon().pixmap(32, 32));
  place.setSize(QSize(32, 32));
  return l;
}

QWidget* MakeEdit(const ControlTemplate& c, QWidget* dialog, QObject* keys) {
  if (c.style & kMultiline) {
    auto* e = new QPlainTextEdit(dialog);
    e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    e->setReadOnly(c.style & kReadOnly);
    e->setTabChangesFocus(true);
    e->installEventFilter(keys);
    return e;
  }
  auto* e = new QLineEdit(c.text, dialog);
  e->setReadOnly(c.style & kReadOnly);
  return e;
}

QWidget* MakeButton(const ControlTemplate& c, QWidget* dialog, QObject* keys) {
  auto* b = new QPushButton(c.text, dialog);
  // Only the template's default button is one.
  b->setAutoDefault(false);
  b->setDefault(c.kind == CtlKind::DefPushButton);
  b->installEventFilter(keys);
  return b;
}

QWidget* MakeEtchedLine(QWidget* dialog, QRect& place) {
  auto* f = new QFrame(dialog);
  f->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  place.setHeight(qMax(2, place.height()));
  return f;
}

QWidget* MakeListBox(const ControlTemplate& c, QWidget* dialog) {
  auto* l = new QListWidget(dialog);
  l->setSortingEnabled(c.style & kSorted);
  return l;
}

QWidget* MakeDropList(const ControlTemplate& c, QWidget* dialog, QRect& place) {
  auto* cb = new QComboBox(dialog);
  cb->addItems(c.items);
  cb->setCurrentIndex(-1);
  // The template height is the open list's; the closed box is one line.
  place.setHeight(cb->sizeHint().height());
  return cb;
}

// The control's widget; `place` comes in as the template's and leaves as
// where the widget goes.
QWidget* MakeControl(const ControlTemplate& c, QWidget* dialog, QObject* keys, QRect& place) {
  switch (c.kind) {
    case CtlKind::Label: return MakeLabel(c, dialog);
    case CtlKind::Icon: return MakeIcon(dialog, place);
    case CtlKind::Edit: return MakeEdit(c, dialog, keys);
    case CtlKind::PushButton:
    case CtlKind::DefPushButton: return MakeButton(c, dialog, keys);
    case CtlKind::EtchedHorz: return MakeEtchedLine(dialog, place);
    case CtlKind::ListBox: return MakeListBox(c, dialog);
    case CtlKind::DropList: return MakeDropList(c, dialog, place);
  }
  return nullptr;
}

void PlaceControl(QWidget* w, const ControlTemplate& c, const QFont& font, const QRect& place) {
  w->setFont(font);
  w->setGeometry(place);
  if (c.id != IDC_STATIC) w->setObjectName(QString::number(c.id));
  if (c.style & kHidden) w->hide();
}
}  // namespace

void BuildDialog(QDialog* dialog, int templateId) {
  const DialogTemplate& t = GetDialogTemplate(templateId);
  const QFont font = DialogFont();
  const BaseUnits units(font);
  SetUpWindow(dialog, t, font, units);
  auto* keys = new DialogKeys(dialog);
  QLabel* label = nullptr;
  for (const ControlTemplate& c : t.controls) {
    QRect place = units.Map(QRect(c.x, c.y, c.cx, c.cy));
    QWidget* w = MakeControl(c, dialog, keys, place);
    PlaceControl(w, c, font, place);
    // A static text just before an edit is the edit's label, as the dialog
    // manager reads a template: its mnemonic moves the focus to the edit, and
    // assistive technology reads it as the edit's name.
    if (c.kind == CtlKind::Edit && label) label->setBuddy(w);
    label = c.kind == CtlKind::Label ? static_cast<QLabel*>(w) : nullptr;
  }
}

namespace {
// The box's details area reads plain text only: where there are links, a
// browser of rich text takes the plain view's place in the same area, so
// the box's button, size and copied text are the box's own.
void ShowDetailsWithLinks(QMessageBox& box, const QString& html) {
  auto* plain = box.findChild<QTextEdit*>();
  QWidget* area = plain ? plain->parentWidget() : nullptr;
  QLayout* layout = area ? area->layout() : nullptr;
  if (!layout) return;  // the plain details stay
  auto* links = new QTextBrowser(area);
  links->setObjectName(QStringLiteral("detailLinks"));
  // None is followed inside the box (a file's would load there): each
  // opens in the patron's browser, and only an http(s) one, whatever the
  // markup holds.
  links->setOpenLinks(false);
  QObject::connect(links, &QTextBrowser::anchorClicked, links, [](const QUrl& url) {
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) QDesktopServices::openUrl(url);
  });
  links->setFocusPolicy(plain->focusPolicy());
  links->setMinimumSize(plain->minimumSize());
  links->setMaximumSize(plain->maximumSize());
  links->setSizePolicy(plain->sizePolicy());
  links->setHtml(html);
  delete layout->replaceWidget(plain, links);
  plain->hide();
}
}  // namespace

void AppMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon, const QString& details,
                   bool activate, const QString& detailsHtml) {
  QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok, owner);
  if (!details.isEmpty()) box.setDetailedText(details);
  if (!details.isEmpty() && !detailsHtml.isEmpty()) ShowDetailsWithLinks(box, detailsHtml);
  if (activate) {
    box.exec();
    return;
  }
  // A modal window is activated as it maps (the platform asks the window
  // manager to): this one waits without being modal.
  box.setAttribute(Qt::WA_ShowWithoutActivating);
  box.setWindowModality(Qt::NonModal);
  QEventLoop loop;
  QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
  box.show();
  if (box.isVisible()) loop.exec(QEventLoop::DialogExec);
}
