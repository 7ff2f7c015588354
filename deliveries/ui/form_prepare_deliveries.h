#pragma once
// "Daily Deliveries Preparation", the window of the daily delivery run: staff pick a date and a
// kind of delivery, press "Prepare!" and review one row per delivery due that day by route,
// stop and client, editing routes and stops in the grid before the day is saved. The rules are
// TPrepareDeliveriesRules; the window wires its controls, actions and dialogs to them.
//
// The walk-in crediting window derives from the frame of this window (the date at the top, the
// multi-select grid, the navigator and Close at the bottom, the status bar, the menus) and from
// its creation, which fills the diet codes for both.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/grid_export.h"
#include "app/ui/base_form.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "engine/support/date_time.h"

class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace cairn {
class TDataSource;
}

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TMultiSelectGrid;
class TPreparedDayRules;
class TReportPort;

class TFormPrepareDeliveries : public TBaseForm {
  Q_OBJECT
 public:
  // The whole preparation window; FormCreate runs here (diet codes, the proposed date).
  explicit TFormPrepareDeliveries(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormPrepareDeliveries() override;

  // The instance the main window opens (the global FormPrepareDeliveries), or null.
  static TFormPrepareDeliveries* Global();
  static void SetGlobal(TFormPrepareDeliveries* Form);

  void SetPrepareDate(cairn::TDateTime Date);
  cairn::TDateTime PrepareDate() const;
  // Selects the kind by the first letter's place in "AOESB"; another letter selects none.
  void SetDeliveryType(std::string_view Text);
  // The diet codes of the set bits of the mask joined by " / "; "" for 0 or less.
  std::string ConvertDietCode(int32_t Mask);
  // Replaces every occurrence of the token in the statement's text.
  static void UpdateQueryText(std::string& SQL, std::string_view Token,
                              std::string_view Replacement);
  // The row actions on (iRecordCount above 0) or off; "Import Map File" stays on.
  void EnableActions(int iRecordCount);

  // ---- Handlers
  void ActionPrepareExecute();
  // "Save Data": the save of the prepared day (SaveData); afterwards lSaved and the save's
  // action follow its answer.
  void ActionSaveDataExecute();
  void ButtonPrepareAndSaveClick();
  void DateTimePicker1Change();
  void wwDBGridDeliveriesDblClick();
  void wwDBGridDeliveriesTitleButtonClick(std::string_view FieldName);
  void ActionEditReportMessagesExecute();
  // "Send to Mapping": the mapping options of the prepared day, modeless; its OK maps the routes
  // flagged there.
  void ActionMapRoutesExecute();
  QDialog* MappingOptions() const { return FMappingOptions; }

  // ---- Editing the prepared day and its output
  // "Populate Grid With Previously Saved Deliveries": the date dialog, then the day's saved
  // rows; Save Data stays off until a row is edited.
  void ActionPopulateGridWithPreviouslySavedDeliveriesExecute();
  // The route, the stop or a step added to the stop of the selected rows only.
  void ActionResetRoutesExecute();
  void ActionResetStopsExecute();
  void ActionIncrementStopsExecute();
  void ActionRemoveDeliveriesExecute();
  void ActionApplyRouteChangesExecute();
  void ActionQuickClientsListingExecute();
  void ActionExportDataExecute();
  void ActionPrintReportExecute();
  void ActionSaveAsExecute();
  void ActionPrepareDateRangeExecute();
  void ActionImportMappingFileExecute();
  // The visible columns by their titles, and every row or the selected ones in selection order.
  TGridExport GridContents(bool SelectedOnly) const;
  TPreparedDayRules& DayRules() const { return *FDayRules; }
  TReportPort& ReportPort() const { return *FReportPort; }

  TPrepareDeliveriesRules& Rules() const { return *FRules; }
  TMultiSelectGrid* Grid() const { return wwDBGridDeliveries; }
  QAction* Action(std::string_view Name) const;
  // Tests see each modal dialog shown instead of running it; it is given its answer there.
  std::function<void(QDialog& Dialog)> OnDialogShown;

 protected:
  // The frame alone, for the crediting window: no preparation controls or actions.
  struct TFrameOnly {};
  TFormPrepareDeliveries(TDataModule1& Module, QWidget* Parent, TFrameOnly);

  // The save of the prepared day (TSaveDeliveriesRules): the special-meal qualifications
  // through the main window, the confirmation of items here; true when the day was committed.
  // Afterwards, saved or rolled back, "Save Data" waits for the rows to change.
  virtual bool SaveData();
  int RunDialog(QDialog& Dialog);
  void SetClientCount(int Count);
  void SetTransactionPane(const QString& Text);

  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  // Up and Down in the date box step its day.
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // FormShow and FormCleanUp of the preparation window.
  void FormShow();
  void FormCleanUp();

  TDataModule1& FModule;
  std::unique_ptr<TPrepareDeliveriesRules> FRules;
  QHBoxLayout* FTopPanel;
  QHBoxLayout* FBottomPanel;
  TDBDateEdit* DateTimePicker1;
  TMultiSelectGrid* wwDBGridDeliveries;
  QPushButton* ButtonClose;
  QMenuBar* MainMenu;
  QMenu* MenuFile;
  QMenu* MenuActions;
  QMenu* PopupMenu;
  QLabel* RzStatusPaneState;
  QLabel* RzStatusPaneTransaction;
  QLabel* RzStatusPanelUserName;
  QLabel* RzStatusPaneClientCount;

 private:
  void BuildFrame();
  void BuildPreparation();
  QAction* AddAction(const char* Name, const char* Caption, const char* Shortcut, bool Enabled);
  QPushButton* ActionButton(QAction* Action, const QString& Caption = {});
  void NotAvailable(QAction* Action);
  void FormCreate();
  // After the rows changed: the grid, the count and the row actions.
  void ShowRows();
  // A handler's failure shown and logged, an abort passed over.
  void ShowFailure(const char* Where);

  QComboBox* wwDBComboBoxDeliveryType = nullptr;
  QPushButton* ButtonPrepareAndSave = nullptr;
  QPushButton* ButtonPrepare = nullptr;
  std::map<std::string, QAction*, std::less<>> FActions;
  std::unique_ptr<cairn::TDataSource> FMemSource;
  std::unique_ptr<TPreparedDayRules> FDayRules;
  std::unique_ptr<TReportPort> FReportPort;
  QPointer<QDialog> FMappingOptions;
  bool FPreparation = false;
  bool FShown = false;
  bool FCleanedUp = false;
};

}  // namespace bv
