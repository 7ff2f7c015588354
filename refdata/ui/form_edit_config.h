#pragma once
// The system configuration form ("System Configuration"): the organisation's settings of the
// one-row configuration table on seven pages (organisation, application defaults, user-defined
// fields, meal deliveries, nutritional counselling, client services, case management), the
// signed-in user's own preferences of the staff table ("User Preferences"), the staff list
// ("System Users"), the web-service keys of the data directory's key store, the tree of
// client-window components the organisation shows, and the buttons that open the editors of
// related settings. Staff with rights "A" or "W" see every page, "R" and "O" only their
// preferences.
//
// While it exists the data module's configuration-row hooks reach it (TConfigFormKeys): the
// typed keys are written after a successful post of the configuration row and dropped by a
// cancel.

#include <QDialog>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/client_detail_rules.h"
#include "clients/check_tree.h"
#include "refdata/config_rules.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDataSetGridModel;
class TDBComboBox;
class TDBEdit;
class TDBRichEdit;
class TDBSpinEdit;
class TQzDbCheckListBox;

inline constexpr std::string_view RepopulateTreeText =
    "Repopulate the Component Visibility Tree with the current component listing?";
inline constexpr std::string_view PreferencesNotEditableText = "Preferences are not editable.";
inline constexpr std::string_view StyleErrorText =
    "Error encountered while trying to assign the selected style.";

class TFormEditConfig : public QDialog, public TConfigFormKeys {
  Q_OBJECT
 public:
  explicit TFormEditConfig(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditConfig() override;

  // ---- TConfigFormKeys
  // Writes the typed keys when one was typed since the last save or drop.
  void SaveAPIEdits() override;
  void SetlAPIKeysEdited(bool Value) override;
  bool lAPIKeysEdited() const { return FKeys.lAPIKeysEdited(); }
  bool lVisibleComponentsChanged() const { return FVisibleComponentsChanged; }

  QTabWidget* PageControlConfiguration() const { return FPages; }
  QWidget* Page(TConfigPage Page) const { return FPageWidgets[Page]; }
  // The row the navigator's post and cancel act on: the staff row on "User Preferences", the
  // configuration row otherwise.
  cairn::TDataSet& NavigatorDataSet() const;
  QTreeWidget* ComponentTree() const { return FTree; }
  // The tree as it shows now, node by node.
  std::vector<TCheckTreeNode> TreeNodes() const;

  // Runs an editor this form opens; modal unless replaced (the tests look at them).
  std::function<int(QDialog&)> RunDialog;
  // The font dialog of "Select Font and Size"; the platform's unless replaced.
  std::function<std::optional<QFont>(const QFont& Initial)> ChooseFont;

  // ---- Handlers
  void PageControlConfigurationChange();
  void NavigatorPost();
  void NavigatorCancel();
  void BitBtnSetDefaultDeliveriesClick();
  void ButtonSetDocumentsClick();
  void ButtonSetConditionsClick();
  void ButtonSetFontClick();
  void ButtonSetStyleClick();
  void ButtonSetAssessmentVisibleFieldsClick();
  void ButtonNAPISVisibilityClick();
  void ButtonSetDropDownChoicesClick();
  void ButtonLoginActivityClick();
  void Assessmentfieldsvisible1Click();
  void QzDbCheckListBoxVisibleTabsClickCheck();
  void RzCheckTreeComponentVisibilityExit();
  // Asks, then rebuilds the tree from the catalogue keeping the stored states.
  void RefreshComponentVisibilityTree1Click();
  void RefreshComponentVisibilityTree();
  // False (the warning shown, the focus back) for a list memo of 32 lines or more.
  bool DBMemoLineCountCheck(TDBRichEdit& Memo);
  void DBEditSpecial1LabelChange(bool Typed);
  void wwDBComboBoxLineItemsChange();
  void wwDBComboBoxScoreFieldNameChange();
  void wwDBLookupComboDefaultCounselingServiceCloseUp();
  void wwDBSpinEditCaseManagementDefaultSessionLengthChange();

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TBuild;
  void FormCreate();
  void FormShow();
  bool FormClose();
  void BuildPages();
  void LoadTree(const std::vector<TCheckTreeNode>& Nodes);
  void ApplyPostalFormat();
  void FillReportLists();
  void FindStaffRow();
  void ShowMealList();
  void OpenLookups();
  void FillCounselingEvents();
  void LoadKeys();
  void ApplyRights();
  void EditAPIIniChange();
  void WriteTree();
  void ConfigEdit();
  int Run(QDialog& Dialog);
  void ShowVisibleFields(bool Napis);
  void CloseQueries();
  template <class F>
  void Guarded(const char* Context, F&& Action);

  TDataModule1& FModule;
  TAPIKeyEdits FKeys;
  cairn::TDataSource* FConfigSource;
  cairn::TDataSource* FStaffSource;
  std::unique_ptr<cairn::TCairnQuery> FCounselingServices;
  std::unique_ptr<cairn::TCairnQuery> FCounselingEvents;
  std::unique_ptr<cairn::TCairnQuery> FCaseManagementEvents;
  std::unique_ptr<cairn::TCairnQuery> FContactMethods;
  std::unique_ptr<TDataSetGridModel> FHoursModel;
  std::unique_ptr<TDataSetGridModel> FStaffModel;

  QTabWidget* FPages = nullptr;
  std::array<QWidget*, ConfigPageCount> FPageWidgets{};
  std::map<std::string, QWidget*> FControls;  // by object name
  QLabel* FLabelCityStateZip = nullptr;
  TDBEdit* FOrgZip = nullptr;
  TDBEdit* FOrgPhone = nullptr;
  TDBComboBox* FClientSortOrder = nullptr;
  TDBComboBox* FUserSortOrder = nullptr;
  TDBComboBox* FPreferredTab = nullptr;
  TDBComboBox* FStyleList = nullptr;
  TDBComboBox* FFundingConfiguration = nullptr;
  TDBComboBox* FLineItems = nullptr;
  TDBComboBox* FScoreField = nullptr;
  TDBComboBox* FCounselingService = nullptr;
  TDBComboBox* FCounselingEvent = nullptr;
  TDBComboBox* FCaseManagementEvent = nullptr;
  TDBComboBox* FContactMethod = nullptr;
  TDBComboBox* FDefaultService = nullptr;
  TDBComboBox* FDefaultDiet = nullptr;
  std::array<TDBComboBox*, 5> FPreferredReports{};
  TQzDbCheckListBox* FVisibleTabs = nullptr;
  QLabel* FVisibleTabsCount = nullptr;
  QLabel* FUserName = nullptr;
  QGroupBox* FPreferredReportsGroup = nullptr;
  QListWidget* FMeals = nullptr;
  QTreeWidget* FTree = nullptr;
  std::vector<TCheckTreeNode> FOriginalTree;
  std::array<TDBEdit*, 6> FSpecialMeals{};  // label, abbreviation of One, Two, Three
  std::array<QWidget*, 3> FFollowUp{};
  TDBSpinEdit* FSessionLength = nullptr;
  QLabel* FSessionLengthText = nullptr;
  TDBRichEdit* FAssessmentVisibleFields = nullptr;
  TDBRichEdit* FNAPISVisibleFields = nullptr;
  TDBRichEdit* FFontDemo = nullptr;
  std::array<TDBRichEdit*, 3> FListMemos{};
  // WorkWave, Google, additional, backup key, secret, URL, the backup archives' password.
  std::array<QLineEdit*, 7> FKeyEdits{};
  QTableView* FHoursGrid = nullptr;
  QTableView* FStaffGrid = nullptr;
  bool FShown = false;
  bool FLoadingTree = false;
  bool FVisibleComponentsChanged = false;
  bool FKeysAttached = false;
  bool FClosing = false;
};

}  // namespace bv
