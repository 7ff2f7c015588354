/*
 * Edits the county and coordinates of a client record held in FData. SetGeoData fills the controls
 * and GeoData lays the edited values over a copy of that record, so the caller's data changes only
 * when it takes the result back. Geocoding goes two ways: a temporary form for the user, whose
 * result lands in the spin edits, and the hidden FFormGeoCode for GetLatLong, whose result lands
 * in GeoCodedLat and GeoCodedLong.
 */
#include "routing/ui/form_edit_geo_data.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/edit_limits.h"
#include "app/ui/qt_text.h"
#include "routing/geocode_address.h"
#include "routing/ui/geo_spin_edit.h"

namespace bv {

TFormEditGeoData::TFormEditGeoData(TGeoCodeSetup Setup, QWidget* Parent)
    : QDialog(Parent), FSetup(std::move(Setup)) {
  setObjectName("FormEditGeoData");
  setWindowTitle("Edit County, Latitude and Longitude");
  setMinimumWidth(340);
  // Built from FSetup because Setup has already been moved from. The form has both a Qt parent and
  // a unique_ptr; the pointer goes first and takes the form off the parent's list, so it is
  // deleted once.
  FFormGeoCode = std::make_unique<TFormGeoCode>(FSetup, this);
  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FAddress = new QLabel(this);
  FAddress->setObjectName("LabelAddress");
  FAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Form->addRow("Address:", FAddress);
  FCounty = new QLineEdit(this);
  FCounty->setObjectName("EditCounty");
  LimitTextEdit(*FCounty, 25);
  FLatitude = new TGeoSpinEdit(this);
  FLatitude->setObjectName("RzSpinEditLatitude");
  FLongitude = new TGeoSpinEdit(this);
  FLongitude->setObjectName("RzSpinEditLongitude");
  Form->addRow("&County:", FCounty);
  Form->addRow("L&atitude:", FLatitude);
  Form->addRow("L&ongitude:", FLongitude);
  Layout->addLayout(Form);
  auto* Row = new QHBoxLayout;
  FButtonGeoCode = new QPushButton("&Get GeoCode", this);
  FButtonGeoCode->setObjectName("ButtonGeoCode");
  FButtonGeoCode->setAutoDefault(false);
  Row->addWidget(FButtonGeoCode);
  Row->addStretch();
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FButtonGeoCode, &QPushButton::clicked, this, [this] { ButtonGeoCodeClick(); });
  Row->addWidget(Buttons);
  Layout->addLayout(Row);
  ApplyBounds();
}

TFormEditGeoData::~TFormEditGeoData() = default;

// Both the limits and the hints come from the same bounds, so the tooltip cannot disagree with
// what the spin edit was given. Called at construction and again on each showing.
void TFormEditGeoData::ApplyBounds() {
  const TCoordinateBounds Bounds = CoordinateBoundsFor(FSetup.PostalFormat);
  FLatitude->SetBounds(Bounds.LatitudeFrom, Bounds.LatitudeTo);
  FLongitude->SetBounds(Bounds.LongitudeFrom, Bounds.LongitudeTo);
  FLatitude->setToolTip(QString::fromStdString(BoundsHint(Bounds.LatitudeFrom, Bounds.LatitudeTo)));
  FLongitude->setToolTip(
      QString::fromStdString(BoundsHint(Bounds.LongitudeFrom, Bounds.LongitudeTo)));
}

// Keeps the whole record, so that fields without a control survive the round trip through GeoData.
void TFormEditGeoData::SetGeoData(const TClientGeoData& Data) {
  FData = Data;
  std::string Place = Data.City;
  // Separators appear only between parts that exist: "Salem", "OR" and "97301" give "Salem, OR
  // 97301", without the city "OR 97301", and the ZIP alone "97301".
  if (!Data.State.empty()) Place += (Place.empty() ? "" : ", ") + Data.State;
  if (!Data.ZIP.empty()) Place += (Place.empty() ? "" : " ") + Data.ZIP;
  FAddress->setText(ToQString(Data.Address1) +
                    (Data.Address1.empty() || Place.empty() ? "" : "\n") + ToQString(Place));
  FCounty->setText(ToQString(Data.County));
  FLatitude->SetCoordinate(Data.Latitude);
  FLongitude->SetCoordinate(Data.Longitude);
}

TClientGeoData TFormEditGeoData::GeoData() const {
  TClientGeoData Data = FData;
  Data.County = FromQString(FCounty->text());
  Data.Latitude = FLatitude->Coordinate();
  Data.Longitude = FLongitude->Coordinate();
  return Data;
}

void TFormEditGeoData::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  ApplyBounds();
  FCounty->setFocus();
}

void TFormEditGeoData::ButtonGeoCodeClick() {
  // A form of its own, so that GetLatLong's stays free.
  TFormGeoCode Form(FSetup, this);
  Form.EditAddress()->setText(ToQString(FData.Address1));
  Form.EditCity()->setText(ToQString(FData.City));
  Form.EditZIP()->setText(ToQString(FData.ZIP));
  // An unknown state code gives a negative index and leaves the combo box without a selection.
  if (const int State = StateIndexOfCode(FData.State); State >= 0)
    Form.ComboBoxState()->setCurrentIndex(State);
  int Result = 0;
  // With the hook set, the form is shown without being run, and its result is read as soon as the
  // hook returns; the hook must therefore have closed it by then.
  if (OnGeoCodeShown) {
    Form.show();
    OnGeoCodeShown(Form);
    Result = Form.result();
  } else {
    Result = Form.exec();
  }
  // Any other way out leaves both spin edits as they were.
  if (Result != TFormGeoCode::ResultClose && Result != QDialog::Accepted) return;
  FLatitude->SetCoordinate(RoundCoordinate(Form.LatEdit()->text().toDouble()));
  FLongitude->SetCoordinate(RoundCoordinate(Form.LongEdit()->text().toDouble()));
}

// The results are zeroed first, so a failure at any later step cannot leave the values of an
// earlier address behind.
void TFormEditGeoData::GetLatLong(const std::string& Address) {
  GeoCodedLat = 0;
  GeoCodedLong = 0;
  try {
    FFormGeoCode->AddressEdit()->setText(ToQString(Address));
    // The text travels in the hidden AddressEdit, and the street field is emptied so that no
    // earlier street goes into the request beside it.
    FFormGeoCode->EditAddress()->clear();
    FFormGeoCode->ButtonUserGeocodeClick();
    // The return value is not needed: starting the request zeroed the form's results, so after a
    // timeout the two lines below copy 0.
    FFormGeoCode->WaitForAnswer();
    GeoCodedLat = FFormGeoCode->GeoLatitudeResult;
    GeoCodedLong = FFormGeoCode->GeoLongitudeResult;
  } catch (const std::exception&) {
    LogException("GetLatLong", std::current_exception());
    const std::string Text = "Error geocoding aaddress: " + Address;
    // The prompt is optional; without one the text goes to the log.
    if (FSetup.Prompt)
      FSetup.Prompt->Show(pkWarning, Text);
    else
      LogMessage(Text);
  }
}

}  // namespace bv
