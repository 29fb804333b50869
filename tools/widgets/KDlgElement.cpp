/*
 * Shows one page element in a modal dialog: its supported interfaces, the text of a chosen
 * property, and the same two views for one of its children. The caller sets m_pElement and
 * m_strTitle before DoModal, which fills the controls and then blocks. Selection handlers refresh
 * the views, and the examine handlers open a further dialog of the same class on the child or the
 * parent, so inspection can nest to any depth.
 */
#include "tools/widgets/KDlgElement.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "base/Format.h"
#include "browser/core/DocQueries.h"
#include "layout/widgets/DialogBuilder.h"
#include "tools/core/InterfaceList.h"


KDlgElement::KDlgElement(QWidget* parent) : KWTDlgGlue(133, parent) {
  // Fills the control pointers, which the connects below already use.
  DoDataExchange();
  // The activated signal comes from user choices, not from setCurrentIndex, which is why
  // OnInitDialog calls the handlers itself.
  connect(m_cboProperty, &QComboBox::activated, this, &KDlgElement::OnSelchangeProperty);
  connect(m_cboChildProperty, &QComboBox::activated, this, &KDlgElement::OnSelchangeChildProperty);
  connect(qobject_cast<QPushButton*>(GetDlgItem(this, 1022)), &QPushButton::clicked, this,
          &KDlgElement::OnExamine);
  connect(m_cboChild, &QComboBox::activated, this, &KDlgElement::OnSelchangeChild);
  connect(qobject_cast<QPushButton*>(GetDlgItem(this, 1026)), &QPushButton::clicked, this,
          &KDlgElement::OnExamineParent);
  connect(qobject_cast<QPushButton*>(GetDlgItem(this, 1027)), &QPushButton::clicked, this,
          &KDlgElement::OnButton3);
}

void KDlgElement::DoDataExchange() {
  m_lstInterfaces = qobject_cast<QListWidget*>(GetDlgItem(this, 1017));
  m_cboProperty = qobject_cast<QComboBox*>(GetDlgItem(this, 1018));
  m_edtProperty = qobject_cast<QPlainTextEdit*>(GetDlgItem(this, 1019));
  m_lstChildInterfaces = qobject_cast<QListWidget*>(GetDlgItem(this, 1023));
  m_cboChild = qobject_cast<QComboBox*>(GetDlgItem(this, 1020));
  m_cboChildProperty = qobject_cast<QComboBox*>(GetDlgItem(this, 1024));
  m_edtChildProperty = qobject_cast<QPlainTextEdit*>(GetDlgItem(this, 1025));
}

int KDlgElement::DoModal() {
  OnInitDialog();
  return exec();
}

namespace {
// A sorted list box orders its entries without regard to case.
class CaselessItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  // QListWidget sorts through this operator, so "iFoo" and "IFoo" count as equal.
  bool operator<(const QListWidgetItem& other) const override {
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
  }
};
}  // namespace

void KDlgElement::FillInterfaceList(const ComPtr<IHTMLElement>& element, QListWidget* list) {
  const QStringList names = ListInterfaces(element.get());
  // The list owns its items, so clear() also deletes the ones added for the previous element.
  list->clear();
  for (const QString& name : names) list->addItem(new CaselessItem(name));
}

// The position is the row of the property combo box, so the cases must stay in the same order as
// its entries. A null element or an unknown position gives an empty string.
QString KDlgElement::GetPropertyText(const ComPtr<IHTMLElement>& e, int position) {
  if (!e) return QString();
  QString v;
  switch (position) {
    case 0: v = e->get_innerHTML(); break;
    case 1: v = e->get_outerHTML(); break;
    case 2: v = e->get_className(); break;
    case 3: v = e->get_id(); break;
    case 4: v = e->get_innerText(); break;
    case 5: v = e->get_outerText(); break;
    case 6: v = e->get_tagName(); break;
    case 7: v = e->get_title(); break;
    default: return QString();
  }
  // Text ends at the first NUL, so "ab", NUL, "c" is shown as "ab".
  const qsizetype nul = v.indexOf(QChar(0));
  return nul >= 0 ? v.left(nul) : v;
}

bool KDlgElement::OnInitDialog() {
  setWindowTitle(m_strTitle);
  FillInterfaceList(m_pElement, m_lstInterfaces);
  int n = 0;
  auto children = m_pElement ? QueryInterface<IHTMLElementCollection>(m_pElement->get_children()) : nullptr;
  // A failed length call may leave n changed, so it is set back to 0 and the dialog shows no
  // children.
  if (!children || !children->get_length(n)) n = 0;
  if (auto* label = qobject_cast<QLabel*>(GetDlgItem(this, 1021)))
    label->setText(Format(QStringLiteral("%d children"), n));
  // Labels count from 1 while rows count from 0: with three children, label 3 is row 2.
  for (int k = 1; k <= n; ++k) m_cboChild->addItem(Format(QStringLiteral("%d"), k));
  if (n != 0) {
    m_cboChild->setCurrentIndex(0);
    // Also fills the child's property text, since OnSelchangeChild goes on to
    // OnSelchangeChildProperty.
    OnSelchangeChild();
  }
  m_cboProperty->setCurrentIndex(0);
  OnSelchangeProperty();
  m_glue.AddRight(m_edtProperty);
  m_glue.AddRight(m_edtChildProperty);
  m_glue.AddGrip();
  m_lstInterfaces->setFocus();
  return true;
}

void KDlgElement::OnSelchangeProperty() {
  const int p = m_cboProperty->currentIndex();
  m_edtProperty->setPlainText(p < 0 ? QStringLiteral("Nothing selected") : GetPropertyText(m_pElement, p));
}

// Fetches the children afresh on each call, so the result follows the document as it is now rather
// than as it was when the combo box was filled. Returns null when nothing is selected, the
// collection is unavailable, or the item is not an element; callers must check.
ComPtr<IHTMLElement> KDlgElement::ChosenChild() {
  const int i = m_cboChild->currentIndex();
  if (i < 0 || !m_pElement) return nullptr;
  auto children = QueryInterface<IHTMLElementCollection>(m_pElement->get_children());
  if (!children) return nullptr;
  return QueryInterface<IHTMLElement>(children->item(i, i));
}

void KDlgElement::OnSelchangeChild() {
  if (m_cboChild->currentIndex() < 0) {
    m_lstChildInterfaces->clear();
    return;
  }
  if (ComPtr<IHTMLElement> child = ChosenChild()) {
    FillInterfaceList(child, m_lstChildInterfaces);
    OnSelchangeChildProperty();
  } else {
    m_lstChildInterfaces->clear();
  }
}

// Runs both when the user picks another property and when another child is chosen. The checks go
// from the child's row to the element to the property, so the message names the first thing that
// is missing.
void KDlgElement::OnSelchangeChildProperty() {
  if (m_cboChild->currentIndex() < 0) {
    m_edtChildProperty->setPlainText(QStringLiteral("Invalid child"));
    return;
  }
  ComPtr<IHTMLElement> child = ChosenChild();
  if (!child) {
    m_edtChildProperty->setPlainText(QStringLiteral("Child not an element"));
    return;
  }
  const int p = m_cboChildProperty->currentIndex();
  m_edtChildProperty->setPlainText(p < 0 ? QStringLiteral("Nothing selected") : GetPropertyText(child, p));
}

// The new dialog lives on the stack and DoModal blocks, so this one stays open beneath it and
// continues once the inner one closes.
void KDlgElement::OpenInspector(const ComPtr<IHTMLElement>& element, const QString& title) {
  KDlgElement dlg(this);
  dlg.m_strTitle = title;
  dlg.m_pElement = element;
  dlg.DoModal();
}

void KDlgElement::OnExamine() {
  const int i = m_cboChild->currentIndex();
  if (i < 0) {
    AppMessageBox(this, QStringLiteral("Please select a child first before selecting examine."));
    return;
  }
  ComPtr<IHTMLElement> child = ChosenChild();
  if (!child) {
    AppMessageBox(this, QStringLiteral("Child isn't an HTMLElement.\n\nUnable to examine"));
    return;
  }
  // Titles grow with each step: examining row 1 from "Page" opens "Page - 2", and going to the
  // parent from there opens "Page - 2 - Parent".
  OpenInspector(child, Format(QStringLiteral("%s - %d"), m_strTitle, i + 1));
}

void KDlgElement::OnExamineParent() {
  ComPtr<IHTMLElement> parent = m_pElement ? m_pElement->get_parentElement() : nullptr;
  // Covers both a dialog without an element and an element that has no parent, such as the root.
  if (!parent) {
    AppMessageBox(this, QStringLiteral("Unable to get parent"));
    return;
  }
  OpenInspector(parent, Format(QStringLiteral("%s - Parent"), m_strTitle));
}

void KDlgElement::keyPressEvent(QKeyEvent* e) {
  // No OK button: Enter ends the run as the dialog's OK.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Returning here keeps Enter from also reaching the base class; other keys are passed on to
    // it.
    accept();
    return;
  }
  KWTDlgGlue::keyPressEvent(e);
}

// Acts on the inspected element itself, not on the selected child, and asks for index 0.
void KDlgElement::OnButton3() {
  // ChooseOption leaves an element that is not a drop-down alone.
  ChooseOption(m_pElement, 0);
}
