/*
 * Builds two editor dialogs, one for routes and one for locations, on a common base that supplies
 * the edit tab, the data source and the table. The constructors lay out bound controls; FormShow
 * then runs the base's step and adds what depends on stored data: the list of distribution
 * centers, or the postal caption and masks. In the route dialog a change of record or center looks
 * up the code shown beneath it, and the "..." button opens the locations dialog and reloads the
 * list afterwards. When the base agrees to close, the route rules refresh the center codes.
 */
#include "refdata/ui/form_edit_routes.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "clients/module_query.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/postal_format.h"
#include "refdata/route_rules.h"

namespace bv {

using namespace cairn;

// ---- TFormEditRoutes

TFormEditRoutes::TFormEditRoutes(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditRoutes"), Parent),
      FLookUp(NewModuleQuery(Module, "QueryDistributionCenterLookUp",
                             "select Location_ID, Location_CD, Location from Locations where "
                             "Distribution_Center")),
      FCenterQuery(NewModuleQuery(Module, "QueryDistributionCenter",
                                  "select Location_CD, Location from Locations where Location_ID = "
                                  ":Dist_Center_ID")) {
  setObjectName("FormEditRoutes");
  // Routes() casts the rules to TRouteRules without a check, so the type named here and the one in
  // that cast must stay the same.
  UseRules<TRouteRules>(CodeEditorDef("TFormEditRoutes"));
  AddEdit("Route &Code:", "ROUTE_ID", "DBEditRouteID", false, 5);
  AddEdit("&Description:", "ROUTE_DESC", "DBEditRouteDesc", false, 40);
  AddChoice(
      "Route &Type:", "ROUTE_TYPE", "wwDBComboBoxRouteType",
      {{"Driving", "D"}, {"Walking", "W"}, {"Truck", "T"}, {"Walk-In", "I"}, {"Congregate", "C"}},
      true);
  // The combo box and its button share one form row, so the row is put together by hand and the
  // label gets its buddy explicitly.
  auto* Row = new QHBoxLayout;
  FCenter = new TDBComboBox(TabEdit());
  FCenter->setObjectName("wwDBLookupComboDistributionCenter");
  FCenter->SetDataSource(DataSource1());
  FCenter->SetDataField("DIST_CENTER_ID");
  FCenter->setMinimumContentsLength(30);
  Row->addWidget(FCenter, 1);
  auto* Edit = new QPushButton("...", TabEdit());
  Edit->setObjectName("ButtonEditDistributionCenters");
  Edit->setToolTip("Edit the distribution centers");
  // A push button in a QDialog is auto-default unless told otherwise, and Enter in a field could
  // then open the locations editor.
  Edit->setAutoDefault(false);
  connect(Edit, &QPushButton::clicked, this, &TFormEditRoutes::ButtonEditDistributionCentersClick);
  Row->addWidget(Edit);
  auto* Label = new QLabel("Distribution &Center:", TabEdit());
  Label->setBuddy(FCenter);
  EditFields()->addRow(Label, Row);
  // Not bound to a field: DataSource1DataChange sets the text from the Locations record of the
  // chosen center.
  FCenterCode = new QLabel(TabEdit());
  FCenterCode->setObjectName("DBTextDistCenterCode");
  EditFields()->addRow("Dist. Center Code:", FCenterCode);
  AddSearch("&Search:", "ROUTE_ID");
  RunLocations = [](QDialog& Editor) { Editor.exec(); };
}

// Defined here, where the query class is complete, because the unique_ptr members need that to
// delete their queries.
TFormEditRoutes::~TFormEditRoutes() = default;

TRouteRules& TFormEditRoutes::Routes() const {
  return static_cast<TRouteRules&>(Rules());
}

// Needs FLookUp open. A center "North" with code N1 and ID 7 is listed as "North  (N1)" and stored
// as 7.
void TFormEditRoutes::FillCenters() {
  TChoiceList Choices;
  for (FLookUp->First(); !FLookUp->Eof(); FLookUp->Next())
    Choices.emplace_back(ToQString(FLookUp->FieldByName("Location")->AsString() + "  (" +
                                   FLookUp->FieldByName("Location_CD")->AsString() + ")"),
                         ToQString(FLookUp->FieldByName("Location_ID")->AsString()));
  FillChoices(*FCenter, Choices, true);
}

// The look-up has to be open before FillCenters walks it. The closing call with nullptr sets the
// code label for the record the dialog opens on.
void TFormEditRoutes::FormShow() {
  TFormEditBase::FormShow();
  Module().OpenQuery(*FLookUp);
  FillCenters();
  DataSource1DataChange(nullptr);
}

// A null Field means the whole record may have changed. A change to a field other than
// DIST_CENTER_ID cannot alter the code and is ignored. Code starts empty, so a closed or empty
// table, a null center or an ID not found in Locations clears the label instead of leaving the
// previous record's code.
void TFormEditRoutes::DataSource1DataChange(TField* Field) {
  if (Field != nullptr && Field->FieldName() != "DIST_CENTER_ID") return;
  QString Code;
  if (Table1().Active() && !Table1().IsEmpty()) {
    const TField* Center = Table1().FieldByName("DIST_CENTER_ID");
    if (!Center->IsNull()) {
      ShowingErrors(Module().Prompt(), [&] {
        // Closed first so that the query runs again with this record's ID.
        FCenterQuery->Close();
        FCenterQuery->ParamByName("Dist_Center_ID").SetAsInteger(Center->AsInteger());
        Module().OpenQuery(*FCenterQuery);
        if (!FCenterQuery->IsEmpty())
          Code = ToQString(FCenterQuery->FieldByName("Location_CD")->AsString());
      });
    }
  }
  FCenterCode->setText(Code);
}

void TFormEditRoutes::ButtonEditDistributionCentersClick() {
  try {
    TFormEditLocations Locations(Module(), this);
    RunLocations(Locations);
    // The list is read again whatever the locations dialog returned, so a center added, renamed or
    // unticked there is reflected at once. The label follows, since the current center's code may
    // have changed too.
    FLookUp->Close();
    Module().OpenQuery(*FLookUp);
    FillCenters();
    DataSource1DataChange(nullptr);
  } catch (const std::exception& E) {
    // Caught here because Qt does not support exceptions leaving a slot.
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditRoutes.ButtonEditDistributionCentersClick", std::current_exception());
  }
}

bool TFormEditRoutes::FormClose() {
  FLookUp->Close();
  FCenterQuery->Close();
  if (!TFormEditBase::FormClose()) return false;
  try {
    // Reached only once the base has agreed to close. A failure is shown and logged, but the
    // method still returns true.
    Routes().RefreshDistributionCenterCodes();
  } catch (const std::exception& E) {
    Module().Prompt().Show(pkError, E.what());
    LogException("TFormEditRoutes.FormClose", std::current_exception());
  }
  return true;
}

// ---- TFormEditLocations

TFormEditLocations::TFormEditLocations(TDataModule1& Module, QWidget* Parent)
    : TFormEditBase(Module, CodeEditorDef("TFormEditLocations"), Parent) {
  setObjectName("FormEditLocations");
  AddEdit("Location ID:", "LOCATION_ID", "DBEditLocationID", true);
  AddEdit("&Location:", "LOCATION", "DBEditLocation", false, 50);
  AddEdit("Location &Code:", "LOCATION_CD", "DBEditLocationCode", false, 10);
  AddEdit("Site &Type:", "SITE_TYPE", "DBEditSiteType", false, 1)->setMaximumWidth(60);
  AddCheck("Co&unseling Location", "COUNSELING_LOCATION", "DBCheckBoxCounselingLocation");
  AddCheck("Distribution Ce&nter", "DISTRIBUTION_CENTER", "DBCheckBoxDistributionCenter");
  AddEdit("&Address:", "LOCATION_ADDRESS", "DBEditLocationAddress", false, 50);
  auto* Row = new QHBoxLayout;
  // Makes one bound edit for the shared city, state and ZIP row. Of the spare width the city takes
  // three parts and the ZIP one; the state takes none and is capped at 50 pixels.
  auto Edit = [&](const char* Field, const char* Name, int Length, int Stretch) {
    auto* E = new TDBEdit(TabEdit());
    E->setObjectName(Name);
    E->SetDataSource(DataSource1());
    E->SetDataField(Field);
    E->setMaxLength(Length);
    Row->addWidget(E, Stretch);
    return E;
  };
  TDBEdit* City = Edit("LOCATION_CITY", "DBEditLocationCity", 25, 3);
  Edit("LOCATION_STATE", "DBEditLocationState", 2, 0)->setMaximumWidth(50);
  FZip = Edit("LOCATION_ZIP", "DBEditLocationZip", 10, 1);
  FCityLabel = new QLabel("C&ity/State/ZIP:", TabEdit());
  FCityLabel->setObjectName("LabelCityStateZip");
  FCityLabel->setBuddy(City);
  EditFields()->addRow(FCityLabel, Row);
  FPhone = AddEdit("&Phone:", "LOCATION_PHONE", "DBEditLocationPhone", false, 18);
}

void TFormEditLocations::FormShow() {
  TFormEditBase::FormShow();
  // The caption and the two masks follow the configured postal format, so they are set on showing,
  // when the configuration table can be read. That table belongs to the module: it is opened only
  // if it is closed, and it stays open afterwards.
  TCairnTable& Config = *Module().TableConfig;
  if (!Config.Active()) Module().OpenTable(Config, false);
  const TAddressFormat Format =
      LocationPostalFormat(Config.FieldByName("POSTAL_FORMAT")->AsString());
  FCityLabel->setText(ToQString(Format.CityCaption));
  SetPictureMask(*FZip, Format.PostalMask);
  SetPictureMask(*FPhone, Format.PhoneMask);
}

}  // namespace bv
