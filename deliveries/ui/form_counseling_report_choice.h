#pragma once
// The counseling report options ("Counseling Report Options"): the delivery report options'
// window with the date range only, the counseling events and the locations to limit to, four
// built-in reports over counseling sessions and the agency's own "USERREPORTCOUNSELING" templates.
// OK prints and leaves the window open; closing keeps the report chosen in the data directory's
// "Brondev.ini".

#include <memory>
#include <string_view>

#include "deliveries/ui/form_delivery_report_choice.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TFormCounselingReportChoice : public TFormDeliveryReportChoice {
  Q_OBJECT
 public:
  TFormCounselingReportChoice(TDataModule1& Module, TDataModule2& Reports, TReportPort& Report,
                              QWidget* Parent = nullptr);
  ~TFormCounselingReportChoice() override;

  void FormShow() override;
  void FormClose() override;
  void ButtonOKClick() override;
  void RzComboBoxReportNameChange() override;
  // The location clause of the checked locations on the field given.
  void AddRouteLimitation(cairn::TCairnQuery& SQLFile, std::string_view cFieldName);

  cairn::TCairnQuery& QueryEvents() const { return *FQueryEvents; }

 private:
  void PrintCounselingReport(int Index);
  std::string IniFileName() const;

  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQueryEvents;
  std::unique_ptr<cairn::TCairnQuery> FQueryDistributionCenters;
};

}  // namespace bv
