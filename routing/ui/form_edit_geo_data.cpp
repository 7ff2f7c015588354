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
  FAddress = new QLabel(this);
  FAddress->setObjectName("LabelAddress");
  FAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Form->addRow("Address:", FAddress);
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
  FData = Data;
  std::string Place = Data.City;
  if (!Data.State.empty()) Place += (Place.empty() ? "" : ", ") + Data.State;
  if (!Data.ZIP.empty()) Place += (Place.empty() ? "" : " ") + Data.ZIP;
  FAddress->setText(ToQString(Data.Address1) +
                    (Data.Address1.empty() || Place.empty() ? "" : "\n") + ToQString(Place));
  FCounty->setText(ToQString(Data.County));
  FLatitude->setValue(Data.Latitude);
  FLongitude->setValue(Data.Longitude);
}

TClientGeoData TFormEditGeoData::GeoData() const {
  TClientGeoData Data = FData;
  Data.County = FromQString(FCounty->text());
  Data.Latitude = FLatitude->value();
  Data.Longitude = FLongitude->value();
  return Data;
}

void TFormEditGeoData::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FCounty->setFocus();
}

}  // namespace bv
