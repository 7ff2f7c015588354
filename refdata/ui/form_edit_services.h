#pragma once
// "Services Maintenance" and "Add and Edit Meal Items": the services with their type, the
// defaults new clients get and the mutually exclusive flag, and their default items per weekday
// behind "Set Default Items"; the meal items with their meal, counts, labels and confirmation.

#include <array>
#include <functional>

#include "refdata/ui/form_edit_base.h"

class QLabel;
class QWidget;

namespace bv {

class TFormSetDefaultDeliveryItems;

class TFormEditServices : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditServices(TDataModule1& Module, QWidget* Parent = nullptr);
  // "Set Default Items": the default items window on the current service.
  void LabelSetDefaultItemsClick();
  // The default items window run modally unless a test stands in.
  std::function<void(TFormSetDefaultDeliveryItems& Window)> RunDefaultItems;
  TDBCheckBox* WeekdayBox(int Index) const { return FDays[static_cast<size_t>(Index)]; }

 protected:
  void FormShow() override;
  bool FormClose() override;
  void Table1BeforeInsert(cairn::TDataSet& DataSet) override;
  void DataSource1DataChange(cairn::TField* Field) override;

 private:
  void ApplyVisibility();
  TDBComboBox* FType;
  TDBComboBox* FEvent;
  TDBComboBox* FFunding;
  TDBComboBox* FFrequency;
  TDBComboBox* FDeliveryType;
  QLabel* FFrequencyLabel;
  QWidget* FDaysPanel;
  QLabel* FDaysLabel;
  // Sunday first, as the letters stand.
  std::array<TDBCheckBox*, 7> FDays{};
};

class TFormEditMealItem : public TFormEditBase {
  Q_OBJECT
 public:
  explicit TFormEditMealItem(TDataModule1& Module, QWidget* Parent = nullptr);

 protected:
  bool FormClose() override;
};

}  // namespace bv
