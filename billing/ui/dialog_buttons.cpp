/*
 * Adds the row's stretch first, so the buttons stand at the right and a widget inserted later at
 * index 0 lands at the far left; Owner becomes the buttons' parent, and Layout takes the row.
 */
#include "billing/ui/dialog_buttons.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>

namespace bv {

QHBoxLayout* AddOKCancel(QWidget& Owner, QBoxLayout& Layout, QPushButton*& OK,
                         QPushButton*& Cancel, const QString& OKText, const QString& CancelText,
                         bool CancelDefault) {
  auto* Row = new QHBoxLayout;
  Row->addStretch(1);
  OK = new QPushButton(OKText, &Owner);
  OK->setObjectName("btnOK");
  Cancel = new QPushButton(CancelText, &Owner);
  Cancel->setObjectName("btnCancel");
  (CancelDefault ? Cancel : OK)->setDefault(true);
  Row->addWidget(OK);
  Row->addWidget(Cancel);
  Layout.addLayout(Row);
  return Row;
}

}  // namespace bv
