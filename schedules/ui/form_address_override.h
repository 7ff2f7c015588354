#pragma once
// A client's alternate addresses: a grid to move through them and the edit controls of the
// current one over the dialog's own live query of the client's Address_Overrides rows. The
// controls of the row's type show (a change of type clears what the new type does not use);
// every save runs the checks in order and a refused one stays in edit. Add starts an ongoing
// weekday address from tomorrow, Duplicate copies the address, phone, route and directions
// into a new row, Delete asks first. A date finds the address in force then; the map and the
// one-client directions printout work from the current row. Closing offers to save an edit.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace Ui {
class TFormAddressOverride;
}

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TFormDateSelectionBase;
class TFormDeliveryDirectionsOptions;
class TFormMappedAddress;
class TFormRichTextEditor;
class TReportPort;

// The values Duplicate copies.
struct TAddressOverride {
  std::string Address1, Address2, City, State, ZIP, Phone_Desc, Phone, Directions, Route;
};

class TFormAddressOverride : public QDialog {
  Q_OBJECT
 public:
  // The overrides of the client table's current client; the report port prints the directions
  // (none: the command reports that no printer is available).
  TFormAddressOverride(TDataModule1& Module, TReportPort* Report, QWidget* Parent = nullptr);
  ~TFormAddressOverride() override;

  // The modal steps, answered by tests themselves (true on OK).
  std::function<bool(TFormDateSelectionBase& Dialog)> ShowLocateDate;
  std::function<void(TFormMappedAddress& Dialog)> ShowMap;
  std::function<bool(TFormDeliveryDirectionsOptions& Dialog)> ShowDirectionsOptions;
  std::function<bool(TFormRichTextEditor& Dialog)> ShowDirectionsEditor;
  // Whether the workstation has a printer.
  std::function<bool()> HasPrinter;

  void SetControlsStatus();
  void wwDBComboBoxTypeChange(const std::string& NewType);
  void ActionAddAddressExecute();
  void ActionDuplicateAddressExecute();
  void ActionDeleteAddressExecute();
  void ActionLocateAddressForSpecificDateExecute();
  void ActionOpenMapWindowExecute();
  void ActionPrintDeliveryDirectionsExecute();
  // The larger editor of the directions ("Edit Address Override Directions").
  void wwDBRichEditDirectionsDblClick();
  // Saves a pending edit (the navigator's save); false when the checks or the engine refused it.
  bool PostPending();
  // The closing question; then the dialog ends with OK.
  void FormClose();

  cairn::TCairnQuery& QueryGetAddrOverrides() const { return *FQuery; }
  // The grid row of the current override (-1 with none).
  int CurrentRow() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void reject() override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void FormShow();
  void BeforePost(cairn::TDataSet& DataSet);
  void FillGrid();
  void SizeColumns();
  void ShowRow();
  void GoToRow(int Row);
  void Modified(const char* Field, const std::function<void(cairn::TDataSet& Row)>& Write);
  void BindControls();
  void ZipChosen();
  bool Editing() const;
  void HouseholdNotice(std::string_view Text);
  void SetDateControl(TDBDateEdit& Edit, const char* Field);
  // Reads the dates typed; false when one was refused.
  bool CommitDates();

  TDataModule1& FModule;
  TReportPort* FReport;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  std::unique_ptr<cairn::TDataSource> FSource;
  int32_t FPersonID = 0;
  std::string FClientID;
  int32_t FHouseholdID = 0;
  std::string FDeliveryType;
  int32_t FSvcsUsed = 0;
  bool FShowing = false;
  int FSavedRows = 0;
  std::unique_ptr<Ui::TFormAddressOverride> ui;
};

}  // namespace bv
