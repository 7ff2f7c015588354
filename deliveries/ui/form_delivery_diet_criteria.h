#pragma once
// The criteria of the delivery report of selected diet restrictions: the diet dialog without
// its destination and active-clients choices, with a title for the report's header and a sort
// order. The sort order and the any-or-all choice are kept in the user's "Brondevalle.ini".

#include <string>

#include "deliveries/ui/form_diet_report_criteria.h"

class QComboBox;
class QLineEdit;

namespace bv {

class TFormDeliveryDietCriteria : public TFormDietReportCriteria {
  Q_OBJECT
 public:
  explicit TFormDeliveryDietCriteria(TDataModule1& Module, QWidget* Parent = nullptr);

  QComboBox* RzComboBoxSortOrder() const { return FSortOrder; }
  QLineEdit* EditReportTitle() const { return FTitle; }
  void GetIniSettings(const std::string& cIniFile);
  void SetIniSettings(const std::string& cIniFile) const;
  // The just-in-time pipeline's field values: "ReportTitle" (letter case aside) the diets, as
  // the base dialog words them; "ReportLabel" the title typed; any other field nothing.
  std::string SetDietRestrictionTitles(const std::string& aFieldName) const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  std::string FIniFile;
  QComboBox* FSortOrder;
  QLineEdit* FTitle;
};

}  // namespace bv
