/*
 * Runs a modal dialog around an embedded browser, from which the user can save the page's markup
 * or set one of two drop-downs. The caller sets m_strUrl after construction and then calls
 * DoModal, which loads the page before the dialog's event loop starts. The button handlers work on
 * whatever document the browser holds at the time of the click.
 */
#include "tools/widgets/KDlgBrowser.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtEndian>

#include "base/Format.h"
#include "browser/core/DocQueries.h"
#include "layout/widgets/DialogBuilder.h"

int KDlgBrowser::s_nSaveCount = 0;

KDlgBrowser::KDlgBrowser(QWidget* parent) : QDialog(parent), m_wndTracker(this) {
  BuildDialog(this, 131);
  // Controls are looked up by number, so BuildDialog has to run first.
  auto button = [this](int id) { return qobject_cast<QPushButton*>(GetDlgItem(this, id)); };
  connect(button(1), &QPushButton::clicked, this, &QDialog::accept);
  connect(button(2), &QPushButton::clicked, this, &QDialog::reject);
  connect(button(1009), &QPushButton::clicked, this, &KDlgBrowser::OnSavePage);
  connect(button(1016), &QPushButton::clicked, this, &KDlgBrowser::OnPage2Done);
  connect(button(1017), &QPushButton::clicked, this, &KDlgBrowser::OnPage3Done);
}

int KDlgBrowser::DoModal() {
  OnInitDialog();
  return exec();
}

bool KDlgBrowser::OnInitDialog() {
  m_browser.CreateInPlaceOf(this, 1007);
  // Silent mode is set before Navigate so that it already applies while the first page loads.
  if (m_browser.m_pBrowser) m_browser.m_pBrowser->put_Silent(true);
  m_browser.Navigate(m_strUrl);
  if (QWidget* mark = GetDlgItem(this, 1028)) {
    m_wndTracker.setParent(this);
    // The tracker takes over the rectangle of control 1028, which serves as a placeholder; without
    // that control it is not placed.
    m_wndTracker.setGeometry(mark->geometry());
    m_wndTracker.setObjectName(QStringLiteral("-1"));
    m_wndTracker.show();
  }
  return true;
}

QString KDlgBrowser::PageFileName(int n) {
  // The home folder and the build's folder are data: a % in them stays as it is.
  return Format(QStringLiteral("%s/%s/out%d.txt"), QDir::homePath(), QStringLiteral(TW_PAGE_FOLDER), n);
}

// The counter is static, so all dialogs in the process share one numbering, starting at out1.txt.
// It rises before the write, so a failed save uses up its number too.
void KDlgBrowser::OnSavePage() {
  const QString markup = GetDocumentMarkup(m_browser.GetDocument());
  ++s_nSaveCount;
  const QString name = PageFileName(s_nSaveCount);
  // Each UTF-16 unit takes two bytes, low byte first on every host: 5 units give 10 bytes, with no
  // byte order mark.
  QByteArray bytes(markup.size() * 2, Qt::Uninitialized);
  qToLittleEndian<char16_t>(markup.utf16(), markup.size(), bytes.data());
  QFile file(name);
  if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    AppMessageBox(this, Format(QStringLiteral("%s could not be written: %s"), QDir::toNativeSeparators(name),
                           file.errorString()), QMessageBox::Warning);
  }
}

void KDlgBrowser::SetDropDown(const QString& matchText, int index) {
  ComPtr<IHTMLDocument2> doc = m_browser.GetDocument();
  ComPtr<IHTMLElement> select;
  ElementFinder finder(doc ? doc->get_all() : nullptr, matchText);
  // No match is reported to the user, while a match that is not a select element is passed over
  // silently.
  if (!finder.NextMatch(select)) {
    AppMessageBox(this, QStringLiteral("Unable to find element"));
    return;
  }
  auto dropDown = QueryInterface<IHTMLSelectElement>(select);
  // An index that is already selected is not chosen again.
  if (dropDown && dropDown->get_selectedIndex() != index) ChooseOption(select, index);
}

void KDlgBrowser::OnPage2Done() {
  SetDropDown(QStringLiteral("<select name=\"moreCatalogDropdownFacet\""), 0);
}

void KDlgBrowser::OnPage3Done() { SetDropDown(QStringLiteral("<select name=\"Sort\""), 4); }
