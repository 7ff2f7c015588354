/*
 * Builds a dialog of data-bound controls laid out in code and leaves the editing to the data
 * source it is given. The constructor collects the edits and check boxes in FEdits and FDays, and
 * SetDataSource then binds them all, with the directions box, to one source; until that call they
 * have field names but no data. UpdateRecord pushes out text still being typed, so a caller needs
 * it before posting the row. Separately, the window position goes to and from the user ini file
 * through FormShow and FormClick.
 */
#include "deliveries/ui/form_quick_edit_client.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/positioned_widget.h"
#include "deliveries/ui/dialog_buttons.h"

namespace bv {

namespace {

// Restoring and saving must use the same key, or a saved position would not be found again.
constexpr std::string_view QuickEditPositionKey = "FormQuickEditClient";

struct TEditField {
  const char* Field;
  const char* Caption;
};

}  // namespace

TFormQuickEditClient::TFormQuickEditClient(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormQuickEditClient");
  setWindowTitle("Quick Edit");
  auto* Layout = new QVBoxLayout(this);
  auto* Columns = new QHBoxLayout;
  auto* Address = new QFormLayout;
  // Each edit made here is also added to FEdits; an edit left out of that list would never get a
  // data source from SetDataSource.
  auto AddEdit = [this](QFormLayout* Form, const TEditField& F) {
    auto* Edit = new TDBEdit(this);
    Edit->setObjectName(QString("DBEdit") + F.Field);
    Edit->SetDataField(F.Field);
    auto* Label = new QLabel(F.Caption, this);
    // The buddy makes the caption's & shortcut move the focus to the edit.
    Label->setBuddy(Edit);
    Form->addRow(Label, Edit);
    FEdits.push_back(Edit);
    return Edit;
  };
  // The name is bound like the other fields and only its edit is read only.
  AddEdit(Address, {"Full_Name", "Name:"})->SetReadOnly(true);
  for (const TEditField& F :
       {TEditField{"Address1", "&Address:"}, TEditField{"Address2", "Address &2:"},
        TEditField{"City", "C&ity:"}, TEditField{"State", "S&tate:"}, TEditField{"Zip", "&Zip:"},
        TEditField{"Phone", "&Phone:"}, TEditField{"OPhone", "&Other Phone:"}})
    AddEdit(Address, F);
  FDirections = new TDBRichEdit(this);
  FDirections->setObjectName("DBRichEditDirections");
  FDirections->SetDataField("Directions");
  FDirections->setMinimumHeight(90);
  auto* DirectionsLabel = new QLabel("&Directions:", this);
  DirectionsLabel->setBuddy(FDirections);
  Address->addRow(DirectionsLabel, FDirections);
  Columns->addLayout(Address, 3);

  auto* Routes = new QGroupBox("Routes and Delivery Days", this);
  auto* Grid = new QGridLayout(Routes);
  auto* DefaultRoute = new TDBEdit(Routes);
  DefaultRoute->setObjectName("DBEditDef_Rte");
  DefaultRoute->SetDataField("Def_Rte");
  // This edit and the weekday routes are built without AddEdit, so they must be added to FEdits by
  // hand.
  FEdits.push_back(DefaultRoute);
  auto* DefaultLabel = new QLabel("Default &Route:", Routes);
  DefaultLabel->setBuddy(DefaultRoute);
  Grid->addWidget(DefaultLabel, 0, 0);
  Grid->addWidget(DefaultRoute, 0, 1);
  const char* Days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  const char* DayFields[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                             "Friday", "Saturday", "Sunday"};
  const char* DayCaptions[] = {"Monday", "Tuesday",   "Wednesday", "Thursday",
                               "Friday", "Sataurday", "Sunday"};
  // The arrays run in parallel, and row 0 of the grid already holds the default route. For I = 2
  // the check box is bound to "Wednesday", the edit to "Wed_Rte", and both go in row 3.
  for (int I = 0; I < 7; ++I) {
    auto* Day = new TDBCheckBox(DayCaptions[I], Routes);
    Day->setObjectName(QString("DBCheckBox") + DayFields[I]);
    Day->SetDataField(DayFields[I]);
    FDays.push_back(Day);
    auto* Route = new TDBEdit(Routes);
    Route->setObjectName(QString("DBEdit") + Days[I] + "_Rte");
    Route->SetDataField(std::string(Days[I]) + "_Rte");
    Route->setMaximumWidth(90);
    FEdits.push_back(Route);
    Grid->addWidget(Day, I + 1, 0);
    Grid->addWidget(Route, I + 1, 1);
  }
  Columns->addWidget(Routes, 2);
  Layout->addLayout(Columns, 1);

  AddOKCancelButtons(*this, *Layout);
  resize(720, 420);
}

void TFormQuickEditClient::SetDataSource(cairn::TDataSource* Source) {
  for (TDBEdit* Edit : FEdits) Edit->SetDataSource(Source);
  for (TDBCheckBox* Day : FDays) Day->SetDataSource(Source);
  FDirections->SetDataSource(Source);
}

void TFormQuickEditClient::UpdateRecord() {
  // Taking the focus away makes the edit handle its pending text as if the user had left it. The
  // cast gives null for a focused control of another kind, which is then left alone.
  if (auto* Edit = qobject_cast<TDBEdit*>(focusWidget())) Edit->clearFocus();
  // The directions are written whether or not they have the focus.
  FDirections->UpdateRecord();
}

void TFormQuickEditClient::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous show comes from the window system, for example after minimizing; skipping it
  // keeps the window where the user has it.
  if (!Event->spontaneous()) FormShow();
}

void TFormQuickEditClient::FormShow() {
  try {
    TPositionedWidget Window(*this);
    SetFormPos(Window, QuickEditPositionKey, FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormQuickEditClient.FormShow", E.what());
  }
}

void TFormQuickEditClient::mousePressEvent(QMouseEvent* Event) {
  // A press reaches the dialog only when no child widget has accepted it.
  QDialog::mousePressEvent(Event);
  FormClick();
}

void TFormQuickEditClient::FormClick() {
  try {
    TPositionedWidget Window(*this);
    SaveFormPos(Window, QuickEditPositionKey, FModule.UserIniFileName());
  } catch (const std::exception& E) {
    LogError("TFormQuickEditClient.FormClick", E.what());
  }
}

}  // namespace bv
