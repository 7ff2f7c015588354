#pragma once
// The agency report options ("Agency Report Options"): the delivery report options' window with
// the date range and the destination only, 13 built-in statistical and transaction reports and
// the agency's own "USERREPORTAGENCY" templates. The client disease reports ask for their
// options in TFormDateRange3. OK prints and leaves the window open; closing keeps the report
// chosen in the user's "Brondev.ini".

#include <string>

#include "deliveries/ui/form_delivery_report_choice.h"

class QLabel;

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TFormDateRange3;

class TFormAgencyReportChoice : public TFormDeliveryReportChoice {
  Q_OBJECT
 public:
  TFormAgencyReportChoice(TDataModule1& Module, TDataModule2& Reports, TReportPort& Report,
                          QWidget* Parent = nullptr);

  QLabel* LabelStart() const { return FLabelStart; }
  QLabel* LabelEnd() const { return FLabelEnd; }

  void FormShow() override;
  void FormClose() override;
  void ButtonOKClick() override;
  void RzComboBoxReportNameChange() override;

 private:
  void PrintAgencyReport(int Index);
  // The disease report's options; false when they were cancelled.
  bool DiseaseOptions(std::string& ServiceText, int& ServiceIndex, bool& PrimaryOnly);
  std::string IniFileName() const;

  TDataModule1& FModule;
  QLabel* FLabelStart = nullptr;
  QLabel* FLabelEnd = nullptr;
};

}  // namespace bv
