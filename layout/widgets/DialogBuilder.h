#pragma once
#include <QDialog>
#include <QFont>
#include <QMessageBox>
#include <QRect>

#include "res/DialogTemplates.h"

// The dialog font: the platform's UI font at 8 points.
QFont DialogFont();
// Dialog units to pixels for a font, as the Windows dialog manager does.
QRect MapDialogRect(const QFont& font, const QRect& dlu);
// Builds the template's controls on the dialog and sizes the dialog.
void BuildDialog(QDialog* dialog, int templateId);
// The control with the given number, or null.
QWidget* GetDlgItem(const QWidget* dialog, int id);
QIcon AppIcon();
// The program's message box: owned by `owner`, application name as caption,
// one OK button; modal; `details` behind the box's details button when given,
// shown as `detailsHtml` where that is given (its links open in the
// patron's browser; the box's detailed text stays `details`).
// Without `activate` it shows without taking the keyboard focus from
// whatever window has it, and so without being modal: a person clicks it
// to answer.
void AppMessageBox(QWidget* owner, const QString& text, QMessageBox::Icon icon = QMessageBox::NoIcon,
                   const QString& details = QString(), bool activate = true,
                   const QString& detailsHtml = QString());
