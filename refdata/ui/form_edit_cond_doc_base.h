#pragma once
// The per-service requirement list windows: pick a service ("Select a Service:") and edit its
// ordered list in the grid (the item, its requirement level, its sort order) with "&Add",
// "&Delete", the up and down arrows and "&Close". TFormEditServiceDocs ("Edit Client Documents")
// keeps the documents a client must provide, TFormEditServiceConditions ("Edit Conditions for
// Certification") the conditions for certification, whose order is edited in the sort-order
// column only.

#include <QDialog>
#include <memory>

#include "refdata/requirement_list_rules.h"

class QComboBox;
class QPushButton;
class QTableWidget;

namespace bv {

class TDataModule1;

class TFormEditCondDocBase : public QDialog {
  Q_OBJECT
 public:
  TFormEditCondDocBase(TDataModule1& Module, const TRequirementListDef& Def,
                       QWidget* Parent = nullptr);
  ~TFormEditCondDocBase() override;

  TRequirementListRules& Rules() const { return *FRules; }
  QComboBox* ComboBoxService() const { return FService; }
  QTableWidget* wwDBGrid1() const { return FGrid; }
  // The grid's row of the list's current entry (-1 for none).
  int CurrentRow() const;
  void SelectRow(int Row);

  void ComboBoxServiceChange();
  void ButtonAddClick();
  void ButtonDeleteClick();
  void ButtonUpClick();
  void ButtonDownClick();
  // The item, level and sort order of a row chosen in the grid, as its editors do.
  void ChooseItem(int Row, int32_t ItemID);
  void ChooseLevel(int Row, const QString& Code);
  void ChooseSortOrder(int Row, int SortOrder);

  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormShow();
  void Reload();
  void AddRow(int32_t RecordID, int32_t ItemID, const QString& Level, int SortOrder);
  bool Current(int Row);
  void EnableNavigationButtons();
  template <class F>
  void Guarded(const char* Context, F&& Action);

  TDataModule1& FModule;
  std::unique_ptr<TRequirementListRules> FRules;
  QComboBox* FService;
  QTableWidget* FGrid;
  QPushButton* FAdd;
  QPushButton* FDelete;
  QPushButton* FUp;
  QPushButton* FDown;
  QPushButton* FPost;
  QPushButton* FCancel;
  bool FFilling = false;
  bool FShown = false;
};

class TFormEditServiceDocs : public TFormEditCondDocBase {
  Q_OBJECT
 public:
  explicit TFormEditServiceDocs(TDataModule1& Module, QWidget* Parent = nullptr)
      : TFormEditCondDocBase(Module, ServiceDocsList(), Parent) {}
};

class TFormEditServiceConditions : public TFormEditCondDocBase {
  Q_OBJECT
 public:
  explicit TFormEditServiceConditions(TDataModule1& Module, QWidget* Parent = nullptr)
      : TFormEditCondDocBase(Module, ServiceConditionsList(), Parent) {}
};

}  // namespace bv
