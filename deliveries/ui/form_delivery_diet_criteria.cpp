/*
 * Extends the diet report dialog with a report title and a sort order, and hides two of the
 * inherited controls. Showing it restores the sort order and the choice between any and all diets
 * from the ini file, and hiding it stores them; the title is not stored. SetDietRestrictionTitles
 * then turns the choices into the header texts, looked up by field name.
 */
#include "deliveries/ui/form_delivery_diet_criteria.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHideEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/ui/edit_limits.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/support/utils.h"

namespace bv {

namespace {
constexpr const char* DietCriteriaSection = "FormDeliveryDietCriteria";
}  // namespace

// The name of the settings file is taken once, here, and used for every later load and save.
TFormDeliveryDietCriteria::TFormDeliveryDietCriteria(TDataModule1& Module, QWidget* Parent)
    : TFormDietReportCriteria(Module, Parent), FIniFile(Module.UserIniFileName()) {
  setObjectName("FormDeliveryDietCriteria");
  setWindowTitle("Delivery Diet Criteria");
  FDestinationGroup->hide();
  FActive->hide();
  auto* TitleGroup = new QGroupBox("Enter a title for the report, if desired:", this);
  auto* TitleLayout = new QVBoxLayout(TitleGroup);
  FTitle = new QLineEdit(TitleGroup);
  FTitle->setObjectName("EditReportTitle");
  LimitTextEdit(*FTitle, 0);
  FTitle->setToolTip("Enter the title to print in the header, for example: Afternoon Snack");
  TitleLayout->addWidget(FTitle);
  auto* SortGroup = new QGroupBox("Select a sort order for the report:", this);
  auto* SortLayout = new QVBoxLayout(SortGroup);
  FSortOrder = new QComboBox(SortGroup);
  FSortOrder->setObjectName("RzComboBoxSortOrder");
  for (const std::string& Order : DeliveryDietSortOrders()) FSortOrder->addItem(ToQString(Order));
  FSortOrder->setCurrentIndex(0);
  SortLayout->addWidget(FSortOrder);
  // Above the buttons, below the diets.
  const int Buttons = FLayout->count() - 1;
  // The buttons are the last item of the inherited layout. With four items they are at 3: the
  // title goes in at 3 and the sort order at 4, which pushes the buttons to 5.
  FLayout->insertWidget(Buttons, TitleGroup);
  FLayout->insertWidget(Buttons + 1, SortGroup);
}

void TFormDeliveryDietCriteria::showEvent(QShowEvent* Event) {
  // The inherited handling comes first, so the settings loaded afterwards have the last word on
  // the any and all buttons.
  TFormDietReportCriteria::showEvent(Event);
  GetIniSettings(FIniFile);
}

// A failed save is logged here, so the inherited handling still runs and the dialog can close.
void TFormDeliveryDietCriteria::hideEvent(QHideEvent* Event) {
  try {
    SetIniSettings(FIniFile);
  } catch (const std::exception& E) {
    LogError("TFormDeliveryDietCriteria.FormClose", E.what());
  }
  TFormDietReportCriteria::hideEvent(Event);
}

void TFormDeliveryDietCriteria::GetIniSettings(const std::string& cIniFile) {
  const TIniFile Ini(cIniFile);
  const int Sort = StoredIndex(Ini.ReadString(DietCriteriaSection, "SortOrder", "0"));
  // An index beyond the list, as a longer list might have left behind, selects no order.
  FSortOrder->setCurrentIndex(Sort < FSortOrder->count() ? Sort : -1);
  const std::string AnyOrAll = Ini.ReadString(DietCriteriaSection, "AnyOrAll", "Any");
  // A value of neither kind leaves both unchecked, which the group's exclusiveness would not
  // allow.
  FAny->setAutoExclusive(false);
  FAll->setAutoExclusive(false);
  FAny->setChecked(AnyOrAll == "Any");
  FAll->setChecked(AnyOrAll == "All");
  // Turned on again once both states are set, so that the user's next click makes the two exclude
  // each other as before.
  FAny->setAutoExclusive(true);
  FAll->setAutoExclusive(true);
}

void TFormDeliveryDietCriteria::SetIniSettings(const std::string& cIniFile) const {
  TIniFile Ini(cIniFile);
  Ini.WriteString(DietCriteriaSection, "SortOrder", std::to_string(FSortOrder->currentIndex()));
  Ini.WriteString(DietCriteriaSection, "AnyOrAll", FAny->isChecked() ? "Any" : "All");
}

// Field names are compared without regard to case, so "ReportTitle" matches too. REPORTTITLE gives
// a text made from the selected diets, REPORTLABEL the title typed by the user, and another name
// an empty string.
std::string TFormDeliveryDietCriteria::SetDietRestrictionTitles(
    const std::string& aFieldName) const {
  if (cairn::CompareTextNoCase(aFieldName, "REPORTTITLE") == 0)
    return SelectedDietsTitle(FAny->isChecked(), nSelCount, cDietDesc);
  if (cairn::CompareTextNoCase(aFieldName, "REPORTLABEL") == 0) return FromQString(FTitle->text());
  return {};
}

}  // namespace bv
