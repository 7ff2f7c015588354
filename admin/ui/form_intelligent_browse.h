#pragma once
// "Intelligent Browse": one of five client data sets for a kind of service and a date range in
// a grid the user groups, filters and totals, optionally limited to clients with chosen
// diseases, and exports. Its options are asked in the date-range dialog's descendant
// TFormDateRange2; "Household Member Statistics" lists the households of the browsed clients.

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "admin/intelligent_browse.h"
#include "admin/ui/result_export.h"
#include "deliveries/ui/form_date_range.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace bv {

class TBrowseGrid;
class TDataModule1;

class TFormDateRange2 : public TFormDateRange {
  Q_OBJECT
 public:
  explicit TFormDateRange2(TDataModule1& Module, QWidget* Parent = nullptr);

  QComboBox* ComboBoxDiseases() const { return FDiseases; }
  QCheckBox* CheckBoxUnduplicated() const { return FUnduplicated; }
  // The choices as the dialog shows them.
  TBrowseOptions Options() const;

 protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

 private:
  void ServiceChanged();
  QComboBox* FDiseases;
  QCheckBox* FUnduplicated;
};

// What the windows ask for a file to write: the dialog's caption, default extension and filter.
using TSaveFileHook = std::function<std::optional<std::string>(
    const std::string& Caption, const std::string& DefaultExt, const std::string& Filter)>;

// The grid's exports and their end: "Finished exporting the data.", errors shown and logged.
void ExportBrowseGrid(QWidget* Owner, TDataModule1& Module, const TBrowseGrid& Grid, bool Excel,
                      bool ExpandGroups, const TSaveFileHook& AskFile, const char* Context);

class TFormIntelBrowseHouseholdStats : public QDialog {
  Q_OBJECT
 public:
  TFormIntelBrowseHouseholdStats(TDataModule1& Module, TIntelligentBrowse& Browse,
                                 QWidget* Parent = nullptr);
  ~TFormIntelBrowseHouseholdStats() override;

  void RefreshData();
  TBrowseGrid* Grid() const { return FGrid; }
  const TBrowseTable& Table() const { return FTable; }
  TSaveFileHook AskFile;

 protected:
  void closeEvent(QCloseEvent* Event) override;

 private:
  TDataModule1& FModule;
  TIntelligentBrowse& FBrowse;
  TBrowseTable FTable;
  TBrowseGrid* FGrid;
  QCheckBox* FExpand;
};

class TFormIntelligentBrowse : public QDialog {
  Q_OBJECT
 public:
  explicit TFormIntelligentBrowse(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormIntelligentBrowse() override;

  // Asks the options and loads the chosen view; anything but OK changes nothing.
  void SelectDates();
  void ExportToExcel();
  void ExportToText();
  void DisplayHouseholdStats();

  TIntelligentBrowse& Browse() { return *FBrowse; }
  TFormDateRange2& Options() { return *FOptions; }
  TBrowseGrid* Grid() const { return FGrid; }
  QListWidget* DiseaseList() const { return FDiseaseList; }
  QTableWidget* ClientDiseases() const { return FClientDiseases; }
  QPushButton* ButtonHouseholdStats() const { return FHousehold; }
  TFormIntelBrowseHouseholdStats* HouseholdStats() const { return FHouseholdStats; }
  // Tests see the options dialog shown instead of run, and give the file names.
  TDialogHook OnDialogShown;
  TSaveFileHook AskFile;

 protected:
  void showEvent(QShowEvent* Event) override;
  void done(int Result) override;

 private:
  void StoreLayouts();
  void ShowView();
  void DiseaseFilterChanged();
  void ShowClientDiseases(int TableRow);
  std::string LayoutSection() const;

  TDataModule1& FModule;
  std::unique_ptr<TIntelligentBrowse> FBrowse;
  std::unique_ptr<TFormDateRange2> FOptions;
  bool FShown = false;
  bool FLoaded = false;
  QListWidget* FDiseaseList;
  QLabel* FDiseaseLabel;
  TBrowseGrid* FGrid;
  QTableWidget* FClientDiseases;
  QPushButton* FSelectDates;
  QPushButton* FExcel;
  QPushButton* FText;
  QCheckBox* FExpand;
  QPushButton* FHousehold;
  QPushButton* FPrint;
  QPushButton* FClose;
  TFormIntelBrowseHouseholdStats* FHouseholdStats = nullptr;
};

// Registers "TFormIntelligentBrowse" in the window catalogue.
void RegisterIntelligentBrowseWindows();

}  // namespace bv
