#pragma once
// The client diseases options of the agency reports ("Client Diseases Report Options"): the
// date range dialog with the kind of service served and "Primary Disease Only". The service and
// the check box are kept in the user's "Brondevalle.ini", section "FormDateRange3"; the dates
// are not kept.

#include "deliveries/ui/form_date_range.h"

class QCheckBox;

namespace bv {

class TFormDateRange3 : public TFormDateRange {
  Q_OBJECT
 public:
  explicit TFormDateRange3(TDataModule1& Module, QWidget* Parent = nullptr);

  QCheckBox* wwCheckBoxPrimaryDiseaseOnly() const { return FPrimaryOnly; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void FormShow3();
  void FormHide3();
  void ComboBoxService3Change();

  QCheckBox* FPrimaryOnly;
};

}  // namespace bv
