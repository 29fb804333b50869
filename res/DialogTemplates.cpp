/*
 * Holds the program's dialogs as a table that is built on first use and afterwards only read.
 * BuildDialog fetches an entry through GetDialogTemplate, scales its dialog units by the font, and
 * creates the controls in the order listed. That order matters: a label directly before an edit
 * becomes its label, and new widgets join the tab order as they are made. Each control number
 * becomes an object name, which is how GetDlgItem finds the widget later.
 */
#include "res/DialogTemplates.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {
// Filled during static initialisation, so a static initialiser in another file must not call
// GetDialogTemplate: the table could be built while this list is still empty.
const QStringList kPropertyItems = {u"InnerHTML"_s, u"OuterHTML"_s, u"className"_s, u"id"_s,
                                    u"innertext"_s, u"outerText"_s, u"tagName"_s, u"title"_s};

QHash<int, DialogTemplate> MakeTemplates() {
  QHash<int, DialogTemplate> t;
  // The hash key and the first field repeat the number and must agree, as lookup uses the key
  // alone. With base units of 6 by 13, this 170 by 62 dialog becomes (170 * 6 + 2) / 4 = 255 by
  // (62 * 13 + 4) / 8 = 101 pixels.
  t.insert(100, {100, u"About Tomewatch"_s, 170, 62, kDlgNone,
                 {{IDC_STATIC, CtlKind::Icon, u"128"_s, 14, 14, 21, 20},
                  {IDC_STATIC, CtlKind::Label, QStringLiteral("Tomewatch, Version " TW_VERSION), 42, 14, 114, 8},
                  {1, CtlKind::DefPushButton, u"OK"_s, 113, 41, 50, 14}}});
  // No mnemonic on S or D: the window takes S with any modifier, and
  // Ctrl+Shift+D, as its own keys.
  t.insert(102, {102, u"Tomewatch"_s, 323, 115, kDlgMinimizeBox,
                 {{IDC_STATIC, CtlKind::Label, u"&URL:"_s, 7, 7, 16, 8},
                  {1000, CtlKind::Edit, u""_s, 26, 7, 290, 14, kReadOnly},
                  {1002, CtlKind::PushButton, u"Scan"_s, 67, 83, 85, 24},
                  {IDC_STATIC, CtlKind::EtchedHorz, u""_s, 7, 29, 309, 1},
                  {IDC_STATIC, CtlKind::Label, u"&Last title:"_s, 17, 39, 31, 8},
                  {1005, CtlKind::Edit, u""_s, 55, 38, 261, 14, kReadOnly},
                  {IDC_STATIC, CtlKind::Label, u"&Current title:"_s, 7, 59, 43, 8},
                  {1006, CtlKind::Edit, u""_s, 55, 58, 261, 14, kReadOnly},
                  {1003, CtlKind::PushButton, u"S&et last to current"_s, 171, 83, 85, 24}}});
  // Button 1 is a plain PushButton, so this dialog has no default button. Numbers need to be
  // unique only within one template: 1017 is a button here and a list box in 133.
  t.insert(131, {131, u"Dialog"_s, 597, 322, kDlgNone,
                 {{2, CtlKind::PushButton, u"Cancel"_s, 540, 301, 50, 14},
                  {1007, CtlKind::Label, u"Static"_s, 7, 7, 583, 241},
                  {1009, CtlKind::PushButton, u"Button1"_s, 540, 264, 50, 14},
                  {1, CtlKind::PushButton, u"Ok"_s, 7, 301, 50, 14},
                  {1015, CtlKind::PushButton, u"Page 1 Done"_s, 7, 264, 50, 14},
                  {1016, CtlKind::PushButton, u"Page 2 Done"_s, 65, 264, 50, 14},
                  {1017, CtlKind::PushButton, u"Page 3 Done"_s, 126, 265, 50, 14},
                  {1028, CtlKind::Label, u"Tr"_s, 512, 265, 19, 16, kHidden}}});
  // A DropList's height is replaced by that of its closed box, so 1020 may reach 132 + 218 = 350
  // in a dialog 321 high. The sorted lists reorder on insertion, so a row number does not tell
  // when an item was added.
  t.insert(133, {133, u"Dialog"_s, 505, 321, kDlgSizing,
                 {{IDC_STATIC, CtlKind::Label, u"Interfaces:"_s, 7, 7, 37, 8},
                  {1017, CtlKind::ListBox, u""_s, 7, 20, 131, 92, kSorted},
                  {1018, CtlKind::DropList, u""_s, 146, 7, 80, 30, kNone, kPropertyItems},
                  {1019, CtlKind::Edit, u""_s, 146, 21, 352, 92, kMultiline},
                  {1020, CtlKind::DropList, u""_s, 60, 132, 48, 218},
                  {1021, CtlKind::Label, u"Static"_s, 7, 135, 45, 8, kRightAlign},
                  {1022, CtlKind::PushButton, u"Examine"_s, 120, 132, 50, 14},
                  {IDC_STATIC, CtlKind::Label, u"Interfaces:"_s, 7, 154, 37, 8},
                  {1023, CtlKind::ListBox, u""_s, 7, 168, 131, 146, kSorted},
                  {1024, CtlKind::DropList, u""_s, 146, 154, 80, 116, kNone, kPropertyItems},
                  {1025, CtlKind::Edit, u""_s, 146, 169, 352, 144, kMultiline},
                  {1026, CtlKind::PushButton, u"Examine Parent"_s, 260, 7, 65, 14},
                  {1027, CtlKind::PushButton, u"Button3"_s, 347, 7, 50, 14}}});
  // KDlgScanner looks up 1029 as a QLabel; with another kind the cast gives null and progress is
  // no longer shown. Control 1007 leaves 657 - 650 = 7 units at the right and 335 - 328 = 7 below.
  t.insert(135, {135, u"Scanning"_s, 657, 335, kDlgSizing | kDlgMinimizeBox,
                 {{1029, CtlKind::Label, u"Static"_s, 7, 7, 175, 8},
                  {1007, CtlKind::Label, u"Static"_s, 7, 24, 643, 304}}});
  return t;
}
}  // namespace

// An unknown number gives a template of size zero without controls, never null. Both results are
// static, so the reference stays valid until the program's statics are destroyed.
const DialogTemplate& GetDialogTemplate(int id) {
  static const QHash<int, DialogTemplate> templates = MakeTemplates();
  static const DialogTemplate empty{0, QString(), 0, 0, kDlgNone, {}};
  auto it = templates.constFind(id);
  return it == templates.cend() ? empty : *it;
}

QString LoadStringResource(int id) {
  return id == 101 ? QStringLiteral("&About Tomewatch...") : QString();
}
