/*
 * Declares the inspector dialog for a single element. The caller fills m_pElement and m_strTitle
 * first and then calls DoModal, as KWndTracker does after a pick.
 */
#pragma once
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include "browser/core/DocModel.h"
#include "layout/widgets/KWTDlgGlue.h"

// Element inspector: interfaces, one property, the children and the parent of
// one element.
class KDlgElement : public KWTDlgGlue {
  Q_OBJECT
 public:
  explicit KDlgElement(QWidget* parent = nullptr);

  ComPtr<IHTMLElement> m_pElement;
  QString m_strTitle;
  // The widget pointers start out null, so nothing may use them until they have been assigned.
  QListWidget* m_lstInterfaces = nullptr;
  QComboBox* m_cboProperty = nullptr;
  QPlainTextEdit* m_edtProperty = nullptr;
  QListWidget* m_lstChildInterfaces = nullptr;
  QComboBox* m_cboChild = nullptr;
  QComboBox* m_cboChildProperty = nullptr;
  QPlainTextEdit* m_edtChildProperty = nullptr;

  int DoModal();
  bool OnInitDialog();
  // Static, as is GetPropertyText: the element comes in as an argument, so neither can read
  // m_pElement, and the same code can serve any element.
  static void FillInterfaceList(const ComPtr<IHTMLElement>& element, QListWidget* list);
  static QString GetPropertyText(const ComPtr<IHTMLElement>& element, int position);

  void OnSelchangeProperty();
  void OnSelchangeChildProperty();
  void OnExamine();
  void OnSelchangeChild();
  void OnExamineParent();
  void OnButton3();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void DoDataExchange();
  ComPtr<IHTMLElement> ChosenChild();
  void OpenInspector(const ComPtr<IHTMLElement>& element, const QString& title);
};
