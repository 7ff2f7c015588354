#pragma once
// "Mapping Options" of the daily run: the routes of the prepared day with their flags and their
// starting and ending locations, the mapping option, the pushpin label and the export file.
// Modeless beside the preparation window; each OK maps the routes flagged then. The rules are
// TMappingOptionsForDeliveriesRules.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "engine/support/date_time.h"
#include "routing/mapping_options_for_deliveries.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace bv {

class TDataModule1;
class TFileDialogPort;
class TFormGoogleRouting;
class TPrepareDeliveriesRules;

class TFormMappingOptionsForDeliveries : public QDialog {
  Q_OBJECT
 public:
  // The routes of the prepared deliveries in DeliveriesSQLName ("\Memory\MemTableDeliveries7").
  TFormMappingOptionsForDeliveries(TDataModule1& Module, std::string DeliveriesSQLName,
                                   QWidget* Parent = nullptr);
  ~TFormMappingOptionsForDeliveries() override;

  TMappingOptionsForDeliveriesRules& Rules() { return FRules; }
  std::string cWhichButton;
  const std::string& cRoutes() const { return FRules.cRoutes; }
  int iRoutesSelected() const { return FRules.iRoutesSelected; }
  // What the mapping reads of the dialog.
  TDeliveriesMappingRequest Request() const;

  QComboBox* RzComboBoxMappingOption() const { return FOption; }
  QComboBox* RzComboBoxLabelOptions() const { return FLabels; }
  QCheckBox* CheckBoxOptimizeAndRetrieve() const { return FOptimize; }
  QCheckBox* CheckBoxRetainRoutes() const { return FRetain; }
  QLineEdit* RzButtonEditFileName() const { return FFileName; }
  QPushButton* ButtonOK() const { return FOK; }
  QTableWidget* wwDBGridGenerateOptions() const { return FGrid; }
  QMenu* PopupMenu() const { return FPopup; }
  // The code drop-down of a row's starting or ending location.
  QComboBox* CenterBox(int Row, bool Starting) const;
  void SetFileDialogs(TFileDialogPort& Dialogs) { FDialogs = &Dialogs; }

  // The prepared day the upload reads (its rows, routes and time stamp) and its date.
  void SetPreparation(TPrepareDeliveriesRules& Prepared, cairn::TDateTime Date) {
    FPrepared = &Prepared;
    FDeliveryDate = Date;
  }
  // Tests see each route's directions window instead of running it.
  std::function<void(TFormGoogleRouting& Window)> OnDirectionsWindow;

  void BtnOKClick();
  void done(int Result) override;

 private:
  void FormShow();
  void OptionChange();
  void EnableOKButton();
  void Browse();
  void AddCommand(const char* Caption, std::initializer_list<TRouteFlag> Flags, bool Value);
  void ShowRoutes();
  void ShowRow(int Row);
  void CellChanged(int Row, int Column);
  void CenterCloseUp(int Row, bool Starting);
  std::string IniFileName() const;

  TDataModule1& FModule;
  std::string FDeliveriesSQLName;
  TMappingOptionsForDeliveriesRules FRules;
  TPrepareDeliveriesRules* FPrepared = nullptr;
  cairn::TDateTime FDeliveryDate = 0;
  std::unique_ptr<TFileDialogPort> FOwnDialogs;
  TFileDialogPort* FDialogs;
  QComboBox* FOption;
  QComboBox* FLabels;
  QCheckBox* FOptimize;
  QCheckBox* FRetain;
  QLineEdit* FFileName;
  QPushButton* FBrowse;
  QPushButton* FOK;
  QTableWidget* FGrid;
  QMenu* FPopup;
  bool FShowing = false;
  bool FClosed = false;
};

}  // namespace bv
