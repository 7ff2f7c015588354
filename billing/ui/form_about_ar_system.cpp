/*
 * Builds the whole box in its constructor from fixed texts; the widgets go with the dialog through
 * Qt's parent chain, and closing needs no slot of its own.
 */
#include "billing/ui/form_about_ar_system.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace bv {

TFormAboutARSystem::TFormAboutARSystem(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormAboutARSystem");
  setWindowTitle("About...");
  auto* Layout = new QVBoxLayout(this);
  auto* Product = new QLabel("Brondevalle Corvestra", this);
  Product->setObjectName("LabelProductName");
  QFont Bigger = Product->font();
  // The heading is sized from the label's own font, so it grows with the user's setting: 10 points
  // become 15.
  Bigger.setPointSizeF(Bigger.pointSizeF() * 1.5);
  Bigger.setBold(true);
  Product->setFont(Bigger);
  Layout->addWidget(Product);
  auto* Version = new QLabel("Version: Integrated", this);
  Version->setObjectName("LabelVersion");
  Layout->addWidget(Version);
  auto* Credits = new QLabel(
      "Built with code from outside parties: the Qt toolkit (The Qt Company, LGPL), ICU "
      "(Unicode, Inc.), zlib (Jean-loup Gailly and Mark Adler), Nettle (Niels M\u00f6ller), "
      "nlohmann/json (Niels Lohmann), libzip, libxlsxwriter and Zint.",
      this);
  Credits->setObjectName("LabelCredits");
  Credits->setWordWrap(true);
  Layout->addWidget(Credits);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* Close = Buttons->addButton("&Close", QDialogButtonBox::AcceptRole);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  Layout->addWidget(Buttons);
  // The wrapped credits ask for little width themselves, so the floor is set in letters: 300
  // pixels where an M is 10 wide.
  setMinimumWidth(fontMetrics().horizontalAdvance("M") * 30);
}

}  // namespace bv
