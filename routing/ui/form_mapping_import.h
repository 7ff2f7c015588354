#pragma once
// "Convert and Import Mapping Export File": the result of route planning brought back into the
// daily run. A routing file of any mapping service (comma-separated text or an .xlsx workbook)
// is loaded, its columns are assigned to the system's ten fields in a one-row mapping grid, and
// the import writes route and stop into the prepared deliveries of the daily window or into the
// saved deliveries, and on request the clients' coordinates. The options and the mapping are
// kept in the data directory ("PrepareDeliveries.ini", "RoutingFieldMappings.txt"). The rules
// are those of routing/routing_import.h.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "engine/support/date_time.h"
#include "routing/routing_import.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace bv {

class TDataModule1;
class TDBDateEdit;
class TFileDialogPort;
class TPrepareDeliveriesRules;

inline constexpr const char* MappingImportSection = "FormMappingFileImport";
inline constexpr std::string_view ImportedMappingDataText =
    "Successfully imported the mapping data.";

class TFormMappingImport : public QDialog {
  Q_OBJECT
 public:
  // Over the prepared deliveries of the daily window, for its date.
  TFormMappingImport(TDataModule1& Module, TPrepareDeliveriesRules& Prepared, cairn::TDateTime Date,
                     QWidget* Parent = nullptr);
  ~TFormMappingImport() override;

  QComboBox* RzComboBoxMappingOption() const { return FOption; }
  QComboBox* RzComboBoxFileType() const { return FFileType; }
  QLineEdit* RzButtonEditImport() const { return FFileName; }
  QPushButton* ButtonLoadFile() const { return FLoad; }
  QPushButton* ButtonApply() const { return FApply; }
  TDBDateEdit* DateTimePicker1() const { return FDate; }
  QTableWidget* cxGrid1() const { return FGrid; }
  QCheckBox* CheckBoxRoutingInfo() const { return FRouting; }
  QCheckBox* CheckBoxLatitudeLongitude() const { return FCoordinates; }
  QComboBox* ComboBoxLocationOfData() const { return FLocation; }
  // The mapping cell of a field ("Route_ID" ...).
  QComboBox* MappingCell(std::string_view Field) const;
  void SetFileDialogs(TFileDialogPort& Dialogs) { FDialogs = &Dialogs; }
  const TImportData& Data() const { return FData; }

  void RzComboBoxMappingOptionChange();
  void RzComboBoxFileTypeClick();
  void RzButtonEditImportClick();
  void ButtonLoadFileClick();
  void EnableButtonApply();
  void ButtonApplyResultsClick();

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void FormShow();
  void FormClose();
  void ShowChoices();
  TFieldMappings Mappings() const;
  void ImportResultsFromAFile();
  // "Retrieve Mapping": the service's current routes of the date into the prepared day.
  void ApplyWorkWaveResults();
  std::string DataFile(std::string_view Name) const;

  TDataModule1& FModule;
  TPrepareDeliveriesRules& FPrepared;
  cairn::TDateTime FDeliveryDate;
  std::unique_ptr<TFileDialogPort> FOwnDialogs;
  TFileDialogPort* FDialogs;
  TImportData FData;
  std::vector<std::string> FChoices;
  TFieldMappings FStored;
  bool bImportFileNameExisted = false;
  std::string WorkWaveDirectory;
  bool FShown = false;
  bool FClosed = false;
  QComboBox* FOption;
  QComboBox* FFileType;
  QLineEdit* FFileName;
  QPushButton* FBrowse;
  QPushButton* FLoad;
  TDBDateEdit* FDate;
  QTableWidget* FGrid;
  QCheckBox* FRouting;
  QCheckBox* FCoordinates;
  QComboBox* FLocation;
  QPushButton* FApply;
  QPushButton* FClose;
};

}  // namespace bv
