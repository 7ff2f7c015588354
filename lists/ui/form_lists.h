#pragma once
// "Lists Maintenance", the list module's main window: the current list's edit page and the
// browse grid of all lists, the record navigator, and the commands that open the members,
// fulfil a list, take its requests back and delete it. It owns the module's data module while
// it is open and goes away when closed; the main window hands it the user's rights letter
// (cSandivoreUserRights) before it is shown.

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>

class QAction;
class QDialog;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;

namespace bv {

class TDataModule1;
class TDataModuleLists;
class TDataSetGridModel;
class TDBComboBox;
class TDBEdit;
class TDBRadioGroup;
class TListsRules;

class TFormLists : public QMainWindow {
  Q_OBJECT
  Q_PROPERTY(QString cSandivoreUserRights READ SandivoreUserRights WRITE SetSandivoreUserRights)
 public:
  explicit TFormLists(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormLists() override;

  QString SandivoreUserRights() const { return FRights; }
  void SetSandivoreUserRights(const QString& Value) { FRights = Value; }

  TDataModuleLists& DataModuleLists() const { return *FLists; }
  TListsRules& Rules() const { return *FRules; }
  // Runs the window's modal dialogs: exec() unless a test takes them (shown, then handed over).
  std::function<void(QDialog& Dialog)> OnDialogShown;
  int RunDialog(QDialog& Dialog);

  QAction* Action(const char* Name) const;
  QTabWidget* PageControl() const { return FPages; }
  QTableView* GridLists() const { return FGrid; }
  QLabel* PaneListName() const { return FPaneName; }
  QLabel* PaneState() const { return FPaneState; }

  // The commands.
  void ActionAddListExecute();
  void ActionEditListMembersExecute();
  void ActionDeleteListExecute();
  void ActionFulfillExecute();
  void ActionCancelPendingExecute();
  void DeleteDeliveryRequestForSpecifiedDateExecute();
  void ActionAboutExecute();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  // Escape that no control took closes the window, as it closes the dialogs.
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void BuildMenus();
  QWidget* BuildEditPage();
  QWidget* BuildBrowsePage();
  QWidget* BuildBottomBar();
  void FormShow();
  // Shows the member window of the list modally.
  void OpenMembers(int32_t ListID);
  void Navigate(std::string_view Button);
  void RefreshGrid();
  void ListChanged();
  void ApplyConsistency();
  void UpdatePanes();
  void ShowError(const std::exception& E, const char* Where);

  TDataModule1& FModule;
  std::unique_ptr<TDataModuleLists> FLists;
  std::unique_ptr<TListsRules> FRules;
  std::unique_ptr<TDataSetGridModel> FModel;
  QString FRights;
  bool FShown = false;
  bool FReadOnly = false;
  bool FApplying = false;
  QTabWidget* FPages = nullptr;
  QWidget* FEditPage = nullptr;
  QTableView* FGrid = nullptr;
  TDBComboBox* FServicePicker = nullptr;
  TDBComboBox* FItemPicker = nullptr;
  TDBRadioGroup* FServiceMethod = nullptr;
  TDBRadioGroup* FItemMethod = nullptr;
  QLabel* FPaneName = nullptr;
  QLabel* FPaneState = nullptr;
  QLabel* FPaneClock = nullptr;
};

}  // namespace bv
