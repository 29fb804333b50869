#pragma once
#include <QStringList>
#include <QVector>

// Dialog templates as data: control number, kind, text, place and size in
// dialog units, style. One builder (layout/DialogBuilder) makes the widgets.
// A '&' in a label's text marks the letter that moves the focus to the edit
// right after it; in a button's, the letter that presses it.
enum class CtlKind { Label, Edit, PushButton, DefPushButton, EtchedHorz, ListBox, DropList, Icon };

enum CtlStyle : unsigned {
  kNone = 0,
  kReadOnly = 1u << 0,
  kHidden = 1u << 1,
  kSorted = 1u << 2,
  kMultiline = 1u << 3,
  kRightAlign = 1u << 4,
};

enum DlgStyle : unsigned {
  kDlgNone = 0,
  kDlgSizing = 1u << 0,
  kDlgMinimizeBox = 1u << 1,
};

constexpr int IDC_STATIC = -1;

struct ControlTemplate {
  int id;
  CtlKind kind;
  QString text;
  int x, y, cx, cy;
  unsigned style = kNone;
  QStringList items = {};
};

struct DialogTemplate {
  int id;
  QString caption;
  int cx, cy;
  unsigned style;
  QVector<ControlTemplate> controls;
};

const DialogTemplate& GetDialogTemplate(int id);

// String resource 101.
QString LoadStringResource(int id);
