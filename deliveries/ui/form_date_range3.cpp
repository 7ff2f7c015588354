/*
 * Turns the date range dialog into the options of a diseases report by retitling it and adding a
 * prompt and a check box to the service group. Its show and hide events run its own load and save
 * methods in place of the base's, which would also handle the dates. OK follows the current index
 * of the service box, whether the user or the code set it.
 */
#include "deliveries/ui/form_date_range3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "deliveries/report_criteria_rules.h"

namespace bv {

TFormDateRange3::TFormDateRange3(TDataModule1& Module, QWidget* Parent)
    : TFormDateRange(Module, Parent) {
  setObjectName("FormDateRange3");
  setWindowTitle("Client Diseases Report Options");
  // FormShow3 and FormHide3 read this section, so it has to be set before the first show.
  FSection = "FormDateRange3";
  FServiceGroup->setTitle("Report Options:");
  auto* Layout = static_cast<QVBoxLayout*>(FServiceGroup->layout());
  auto* Prompt = new QLabel("Select service type(s)", FServiceGroup);
  Prompt->setBuddy(ComboBoxService());
  // Position 0 puts the prompt above the service box the base has already added; the check box is
  // appended below it.
  Layout->insertWidget(0, Prompt);
  FPrimaryOnly = new QCheckBox("Primary Disease Only", FServiceGroup);
  FPrimaryOnly->setObjectName("wwCheckBoxPrimaryDiseaseOnly");
  Layout->addWidget(FPrimaryOnly);
  connect(ComboBoxService(), &QComboBox::currentIndexChanged, this,
          [this] { ComboBoxService3Change(); });
}

void TFormDateRange3::showEvent(QShowEvent* Event) {
  // Goes past TFormDateRange::showEvent on purpose of the call: that one would run FormShow and
  // set both dates from the settings.
  TBaseForm::showEvent(Event);
  if (!Event->spontaneous()) FormShow3();
}

void TFormDateRange3::hideEvent(QHideEvent* Event) {
  if (!Event->spontaneous()) FormHide3();
  TBaseForm::hideEvent(Event);
}

void TFormDateRange3::FormShow3() {
  try {
    const TIniFile Ini(FModule.UserIniFileName());
    const int Service = StoredIndex(Ini.ReadString(FSection, "ServiceSelection", "0"));
    ComboBoxService()->setCurrentIndex(
        Service >= 0 && Service < ComboBoxService()->count() ? Service : -1);
    FPrimaryOnly->setChecked(Ini.ReadString(FSection, "PrimaryDisease", "0") == "1");
  } catch (const std::exception& E) {
    LogError("TFormDateRange3.FormShow", E.what());
  }
  // Needed because currentIndexChanged stays silent when the index does not change: a stored 0 on
  // a box already at 0 would leave OK disabled. Being after the catch, it also runs when reading
  // failed.
  ComboBoxService3Change();
  ButtonCancel()->setEnabled(true);
}

void TFormDateRange3::FormHide3() {
  try {
    TIniFile Ini(FModule.UserIniFileName());
    Ini.WriteString(FSection, "ServiceSelection",
                    std::to_string(ComboBoxService()->currentIndex()));
    Ini.WriteString(FSection, "PrimaryDisease", FPrimaryOnly->isChecked() ? "1" : "0");
  } catch (const std::exception& E) {
    LogError("TFormDateRange3.FormHide", E.what());
  }
}

void TFormDateRange3::ComboBoxService3Change() {
  ButtonOK()->setEnabled(ComboBoxService()->currentIndex() >= 0);
}

}  // namespace bv
