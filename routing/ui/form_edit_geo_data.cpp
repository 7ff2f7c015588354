#include "routing/ui/form_edit_geo_data.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/qt_text.h"

namespace bv {

namespace {

QDoubleSpinBox* Coordinate(QWidget* Parent, const char* Name, double Limit) {
  auto* Spin = new QDoubleSpinBox(Parent);
  Spin->setObjectName(Name);
  Spin->setDecimals(4);
  Spin->setRange(-Limit, Limit);
  Spin->setSingleStep(0.0001);
  Spin->setMinimumWidth(140);
  return Spin;
}

}  // namespace

TFormEditGeoData::TFormEditGeoData(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormEditGeoData");
  setWindowTitle("Edit County, Latitude and Longitude");
  setMinimumWidth(320);
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FCounty = new QLineEdit(this);
  FCounty->setObjectName("EditCounty");
  FCounty->setMaxLength(25);
  FLatitude = Coordinate(this, "RzSpinEditLatitude", 90);
  FLongitude = Coordinate(this, "RzSpinEditLongitude", 180);
  Form->addRow("&County:", FCounty);
  Form->addRow("L&atitude:", FLatitude);
  Form->addRow("L&ongitude:", FLongitude);
  Layout->addLayout(Form);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

void TFormEditGeoData::SetGeoData(const TClientGeoData& Data) {
  FCounty->setText(ToQString(Data.County));
  FLatitude->setValue(Data.Latitude);
  FLongitude->setValue(Data.Longitude);
}

TClientGeoData TFormEditGeoData::GeoData() const {
  return {FromQString(FCounty->text()), FLatitude->value(), FLongitude->value()};
}

void TFormEditGeoData::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FCounty->setFocus();
}

}  // namespace bv
