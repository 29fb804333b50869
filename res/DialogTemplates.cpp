#include "res/DialogTemplates.h"

#include <QHash>

namespace {
const QStringList kPropertyItems = {"InnerHTML", "OuterHTML", "className", "id",
                                    "innertext", "outerText", "tagName",   "title"};

QHash<int, DialogTemplate> MakeTemplates() {
  QHash<int, DialogTemplate> t;
  t.insert(100, {100, "About Tomewatch", 170, 62, kDlgNone,
                 {{IDC_STATIC, CtlKind::Icon, "128", 14, 14, 21, 20},
                  {IDC_STATIC, CtlKind::Label, "Tomewatch, Version 1.0", 42, 14, 114, 8},
                  {1, CtlKind::DefPushButton, "OK", 113, 41, 50, 14}}});
  t.insert(102, {102, "Tomewatch", 323, 115, kDlgMinimizeBox,
                 {{IDC_STATIC, CtlKind::Label, "URL:", 7, 7, 16, 8},
                  {1000, CtlKind::Edit, "", 26, 7, 290, 14, kReadOnly},
                  {1002, CtlKind::PushButton, "Scan", 67, 83, 85, 24},
                  {IDC_STATIC, CtlKind::EtchedHorz, "", 7, 29, 309, 1},
                  {IDC_STATIC, CtlKind::Label, "Last title:", 17, 39, 31, 8},
                  {1005, CtlKind::Edit, "", 55, 38, 261, 14, kReadOnly},
                  {IDC_STATIC, CtlKind::Label, "Current title:", 7, 59, 43, 8},
                  {1006, CtlKind::Edit, "", 55, 58, 261, 14, kReadOnly},
                  {1003, CtlKind::PushButton, "Set last to current", 171, 83, 85, 24}}});
  t.insert(131, {131, "Dialog", 597, 322, kDlgNone,
                 {{2, CtlKind::PushButton, "Cancel", 540, 301, 50, 14},
                  {1007, CtlKind::Label, "Static", 7, 7, 583, 241},
                  {1009, CtlKind::PushButton, "Button1", 540, 264, 50, 14},
                  {1, CtlKind::PushButton, "Ok", 7, 301, 50, 14},
                  {1015, CtlKind::PushButton, "Page 1 Done", 7, 264, 50, 14},
                  {1016, CtlKind::PushButton, "Page 2 Done", 65, 264, 50, 14},
                  {1017, CtlKind::PushButton, "Page 3 Done", 126, 265, 50, 14},
                  {1028, CtlKind::Label, "Tr", 512, 265, 19, 16, kHidden}}});
  t.insert(133, {133, "Dialog", 505, 321, kDlgSizing,
                 {{IDC_STATIC, CtlKind::Label, "Interfaces:", 7, 7, 37, 8},
                  {1017, CtlKind::ListBox, "", 7, 20, 131, 92, kSorted},
                  {1018, CtlKind::DropList, "", 146, 7, 80, 30, kNone, kPropertyItems},
                  {1019, CtlKind::Edit, "", 146, 21, 352, 92, kMultiline},
                  {1020, CtlKind::DropList, "", 60, 132, 48, 218},
                  {1021, CtlKind::Label, "Static", 7, 135, 45, 8, kRightAlign},
                  {1022, CtlKind::PushButton, "Examine", 120, 132, 50, 14},
                  {IDC_STATIC, CtlKind::Label, "Interfaces:", 7, 154, 37, 8},
                  {1023, CtlKind::ListBox, "", 7, 168, 131, 146, kSorted},
                  {1024, CtlKind::DropList, "", 146, 154, 80, 116, kNone, kPropertyItems},
                  {1025, CtlKind::Edit, "", 146, 169, 352, 144, kMultiline},
                  {1026, CtlKind::PushButton, "Examine Parent", 260, 7, 65, 14},
                  {1027, CtlKind::PushButton, "Button3", 347, 7, 50, 14}}});
  t.insert(135, {135, "Scanning", 657, 335, kDlgSizing | kDlgMinimizeBox,
                 {{1029, CtlKind::Label, "Static", 7, 7, 175, 8},
                  {1007, CtlKind::Label, "Static", 7, 24, 643, 304}}});
  return t;
}
}  // namespace

const DialogTemplate& GetDialogTemplate(int id) {
  static const QHash<int, DialogTemplate> templates = MakeTemplates();
  static const DialogTemplate empty{0, QString(), 0, 0, kDlgNone, {}};
  auto it = templates.constFind(id);
  return it == templates.cend() ? empty : *it;
}

QString LoadStringResource(int id) {
  return id == 101 ? QStringLiteral("&About Tomewatch...") : QString();
}
