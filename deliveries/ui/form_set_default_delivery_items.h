#pragma once
// "Set Default Delivery Items": the default items of a delivery service for each weekday the
// agency delivers on. The user picks a service and a day, adds items (picking each one and its
// quantity below the list), deletes them, moves them up and down, and copies Monday's list to
// the other service days.

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;
class QTableWidget;

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBComboBox;
class TDBEdit;
class TDefaultItemsRules;

inline constexpr std::string_view DeleteDefaultItemText = "Delete the selected delivery item?";
inline constexpr std::string_view SaveDefaultItemsText =
    "Save your changes to the data before closing this window?";

class TFormSetDefaultDeliveryItems : public QDialog {
  Q_OBJECT
 public:
  explicit TFormSetDefaultDeliveryItems(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormSetDefaultDeliveryItems() override;

  QComboBox* ComboBoxService() const { return FServices; }
  QPushButton* DayButton(int Day) const { return FDays[static_cast<size_t>(Day)]; }
  QTableWidget* Grid() const { return FGrid; }
  TDefaultItemsRules& Rules() const { return *FRules; }
  // The weekday shown: 1 Monday to 7 Sunday, 0 when the agency has no service day.
  int nDaySelected() const { return FDaySelected; }

  void ComboBoxServiceChange();
  void RzButtonDaysClick(int Day);
  void BitBtnAddItemClick();
  void BitBtnDelItemClick();
  void ButtonUpClick();
  void ButtonDownClick();
  void BitBtnDupeMondayClick();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void FillGrid();
  // Makes the list's row shown at Row of the grid the current one.
  void GoToGridRow(int Row);
  int32_t CurrentService() const;
  template <class F>
  void Guarded(F&& Work);
  TDataModule1& FModule;
  std::unique_ptr<TDefaultItemsRules> FRules;
  std::unique_ptr<cairn::TCairnQuery> FItems;
  std::unique_ptr<cairn::TDataSource> FSource;
  std::array<bool, 8> FServiceDays{};
  int FDaySelected = 0;
  QComboBox* FServices;
  std::array<QPushButton*, 8> FDays{};
  QTableWidget* FGrid;
  TDBComboBox* FItem;
  TDBEdit* FQuantity;
  TDBEdit* FSortOrder;
  // Item number -> name and confirmation code, for the list.
  std::vector<std::array<std::string, 3>> FItemRows;
};

}  // namespace bv
