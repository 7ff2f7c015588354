#pragma once
// The "OK" and "Cancel" buttons of the billing dialogs: named "btnOK" and "btnCancel", at the
// right end of a new row added to Layout, OK the default button unless CancelDefault. The row
// is returned for what stands before them; the caller connects the buttons.
//
//   QHBoxLayout* Row = AddOKCancel(*this, *Layout, FOK, FCancel);
//   Row->insertWidget(0, ResetButton);

#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace bv {

QHBoxLayout* AddOKCancel(QWidget& Owner, QBoxLayout& Layout, QPushButton*& OK,
                         QPushButton*& Cancel, const QString& OKText = "OK",
                         const QString& CancelText = "Cancel", bool CancelDefault = false);

}  // namespace bv
