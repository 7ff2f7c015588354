#pragma once
// "Manage Race/Ethnic Identities": the identities the current client does not have on the left,
// the client's own on the right (with the primary check box); ">" and "<" (Ctrl+A, Ctrl+R, or a
// double click) move the selected one across. The commands follow the two lists.

#include <QDialog>
#include <memory>

class QAction;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace bv {

class TDataModule1;
class TClientEthnicityRules;

class TFormEditClientRaceEthnicity : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditClientRaceEthnicity(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditClientRaceEthnicity() override;
  QTableWidget* GridAvailable() const { return FAvailable; }
  QTableWidget* GridAssigned() const { return FAssigned; }
  QAction* ActionAddEthnicity() const { return FAdd; }
  QAction* ActionRemoveEthnicity() const { return FRemove; }
  void ActionAddEthnicityExecute();
  void ActionRemoveEthnicityExecute();
  void EnableActions();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FillGrids();
  void PrimaryToggled(int Row);
  TDataModule1& FModule;
  std::unique_ptr<TClientEthnicityRules> FRules;
  QSplitter* FSplitter;
  QTableWidget* FAvailable;
  QTableWidget* FAssigned;
  QAction* FAdd;
  QAction* FRemove;
  QPushButton* FAddButton;
  QPushButton* FRemoveButton;
  bool FFilling = false;
};

}  // namespace bv
