#pragma once
// What the alert and case-management report options share: the report list with the agency's own
// templates after the eight built-ins, radio groups by index, the staff lookup, the screen or
// printer with duplex, OK and Cancel, and the printing of a template over the alerts query of
// the second report data module through the shared report.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deliveries/alert_report_rules.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
class TDataModule3;
class TReportPort;

class TChoiceReportDialog : public QDialog {
  Q_OBJECT
 public:
  ~TChoiceReportDialog() override;

  QComboBox* RzComboBoxReportName() const { return FReportName; }
  QRadioButton* RzRadioButtonScreen() const { return FScreen; }
  QRadioButton* RzRadioButtonPrinter() const { return FPrinter; }
  QCheckBox* CheckBoxDuplex() const { return FDuplex; }
  QPushButton* ButtonOK() const { return FOK; }
  QPushButton* ButtonCancel() const { return FCancel; }
  // The staff lookup: the names of QueryStaffLookUp with their ids; none shown at first.
  QComboBox* StaffLookup() const { return FStaff; }
  // The id of the staff member the lookup shows, 0 when none.
  int32_t LookupStaffID() const;

 protected:
  TChoiceReportDialog(TDataModule1& Module, TDataModule3& Data, TReportPort& Report,
                      const std::vector<TChoiceReportDef>& Defs, std::string_view Prefix,
                      QWidget* Parent);

  // A titled group of radio buttons named Name, the first checked.
  QButtonGroup* RadioGroup(const char* Name, const char* Title,
                           const std::vector<const char*>& Items, QVBoxLayout* Into);
  static int Checked(QButtonGroup* Group);
  static void Check(QButtonGroup* Group, int Index);
  // The lookup filled from its query ("Select Staff_ID, Staff_Name ...").
  void FillStaffLookup(const std::string& SQL);
  // The built-ins and the agency's templates; the preferred report (Staff column), else Saved.
  void FillReports(const char* PreferenceColumn, int Saved);
  // The destination and buttons below the choices.
  void AddDestinationAndButtons(QVBoxLayout* Into);
  // The chosen entry's template: loaded, shown or printed over the alerts query, or the warning
  // when it is missing. The query is closed afterwards, also after a failure (shown).
  void PrintChosen(const std::string& SQL, const std::function<void(cairn::TCairnQuery&)>& Params,
                   const char* Method);
  std::string TemplateFile() const;
  // A staff choice other than "Selected User:" clears the lookup; picking a name in it selects
  // "Selected User:", clearing it "Current User".
  void StaffChoiceClicked(QButtonGroup* Group);
  void StaffLookupChanged(QButtonGroup* Group);
  // The choices only the built-in reports read, enabled for them alone.
  void EnableBuiltInChoices(const std::vector<QButtonGroup*>& Groups,
                            const std::vector<QWidget*>& Others);

  TDataModule1& FModule;
  TDataModule3& FData;
  TReportPort& FReport;
  const std::vector<TChoiceReportDef>& FDefs;
  std::string FPrefix;
  QComboBox* FReportName;
  QComboBox* FStaff;
  QRadioButton* FScreen = nullptr;
  QRadioButton* FPrinter = nullptr;
  QCheckBox* FDuplex = nullptr;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
  std::unique_ptr<cairn::TCairnQuery> FQueryStaffLookUp;
  // Set while the dialog changes its own controls, so that their handlers stay still.
  bool FUpdating = false;
};

}  // namespace bv
