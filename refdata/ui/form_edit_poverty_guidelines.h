#pragma once
// "Edit Poverty Guidelines": the poverty income level of each household size in an editable grid
// (the size read-only), the current row's level in an edit beneath it, and the pop-up command
// that fills in the 2019 levels. Closing with a row being edited asks to save it.

#include <QDialog>
#include <memory>

class QMenu;
class QTableView;

namespace cairn {
class TCairnQuery;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDataSetGridModel;
class TDBEdit;

class TFormEditPovertyGuidelines : public QDialog {
  Q_OBJECT
 public:
  explicit TFormEditPovertyGuidelines(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormEditPovertyGuidelines() override;
  cairn::TCairnQuery& QueryPovertyGuidelines() const { return *FQuery; }
  QTableView* Grid() const { return FGrid; }
  TDBEdit* EditLevel() const { return FLevel; }
  QMenu* PopupMenu() const { return FMenu; }
  void RepopulateIncomeLevels1Click();
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormShow();
  bool FormClose();
  void Reload();
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  std::unique_ptr<cairn::TDataSource> FSource;
  std::unique_ptr<TDataSetGridModel> FModel;
  QTableView* FGrid;
  TDBEdit* FLevel;
  QMenu* FMenu;
  bool FShown = false;
};

}  // namespace bv
