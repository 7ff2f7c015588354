/*
 * Connects each reference-data dialog class to the window catalogue, so that a caller holding only
 * a class name as text can have the dialog built. A small template turns a form type into a
 * factory, and one function runs it form by form, handing the shared catalogue the name and the
 * factory together. No dialog is constructed at registration: a form comes into being when its
 * factory is called with a data module and an owner widget. A name can be resolved only after the
 * registration has run.
 */
#include "refdata/ui/refdata_windows.h"

#include <QDialog>
#include <memory>

#include "app/ui/window_catalogue.h"
#include "refdata/ui/form_browse_logins.h"
#include "refdata/ui/form_custom_lookup_choices.h"
#include "refdata/ui/form_edit_code_tables.h"
#include "refdata/ui/form_edit_cold_bag_code_usage.h"
#include "refdata/ui/form_edit_cond_doc_base.h"
#include "refdata/ui/form_edit_config.h"
#include "refdata/ui/form_edit_diet_mods.h"
#include "refdata/ui/form_edit_funding_sources.h"
#include "refdata/ui/form_edit_poverty_guidelines.h"
#include "refdata/ui/form_edit_routes.h"
#include "refdata/ui/form_edit_services.h"
#include "refdata/ui/form_populate_diet_translations.h"

namespace bv {

namespace {

// TForm must derive from QDialog and have a constructor that accepts the module and the owner; a
// type that lacks either fails to compile here rather than when the window is opened. The name
// travels as separate text, so a renamed form class needs its string changed by hand as well.
template <class TForm>
void Register(TWindowCatalogue& Catalogue, const char* FormClass) {
  Catalogue.RegisterDialog(FormClass, [](TDataModule1& Module, QWidget* Owner) {
    // The conversion to the base pointer gives the lambda the same return type for every form. The
    // receiver owns the dialog through that pointer, and QDialog's virtual destructor makes
    // deleting it as a base object correct.
    return std::unique_ptr<QDialog>(std::make_unique<TForm>(Module, Owner));
  });
}

}  // namespace

void RegisterRefdataWindows() {
  TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  // The code-table editors.
  Register<TFormEditRace>(Catalogue, "TFormEditRace");
  Register<TFormEditMaritalStatus>(Catalogue, "TFormEditMaritalStatus");
  Register<TFormEditStopReasons>(Catalogue, "TFormEditStopReasons");
  Register<TFormEditEventCodes>(Catalogue, "TFormEditEventCodes");
  Register<TFormEditStaff>(Catalogue, "TFormEditStaff");
  Register<TFormEditZIPs>(Catalogue, "TFormEditZIPs");
  Register<TFormEditSQLStatements>(Catalogue, "TFormEditSQLStatements");
  Register<TFormEditConditions>(Catalogue, "TFormEditConditions");
  Register<TFormEditDocs>(Catalogue, "TFormEditDocs");
  Register<TFormEditCuisines>(Catalogue, "TFormEditCuisines");
  Register<TFormEditDiseases>(Catalogue, "TFormEditDiseases");
  Register<TFormEditColdBagCodes>(Catalogue, "TFormEditColdBagCodes");
  Register<TFormEditCaseManagementContactTypes>(Catalogue, "TFormEditCaseManagementContactTypes");
  Register<TFormEditCaseManagementEventCodes>(Catalogue, "TFormEditCaseManagementEventCodes");
  Register<TFormEditRoutes>(Catalogue, "TFormEditRoutes");
  Register<TFormEditLocations>(Catalogue, "TFormEditLocations");
  Register<TFormEditServices>(Catalogue, "TFormEditServices");
  Register<TFormEditMealItem>(Catalogue, "TFormEditMealItem");
  Register<TFormEditFundingSources>(Catalogue, "TFormEditFundingSources");
  Register<TFormEditColdBagCodeUsage>(Catalogue, "TFormEditColdBagCodeUsage");
  // The configuration and the editors it opens.
  Register<TFormEditConfig>(Catalogue, "TFormEditConfig");
  Register<TFormEditServiceDocs>(Catalogue, "TFormEditServiceDocs");
  Register<TFormEditServiceConditions>(Catalogue, "TFormEditServiceConditions");
  Register<TFormCustomLookupChoices>(Catalogue, "TFormCustomLookupChoices");
  // The diet list, the poverty levels and the sign-ins.
  Register<TFormEditDietMods>(Catalogue, "TFormEditDietMods");
  Register<TFormPopulateDietTranslations>(Catalogue, "TFormPopulateDietTranslations");
  Register<TFormEditPovertyGuidelines>(Catalogue, "TFormEditPovertyGuidelines");
  Register<TFormBrowseLogins>(Catalogue, "TFormBrowseLogins");
}

}  // namespace bv
