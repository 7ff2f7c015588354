#pragma once
// The duplicate consolidation windows: two number entries (each with a lookup button), Retrieve,
// the two records side by side (retained on the left), moves from the duplicate with undo, and
// Consolidate. The retained column is typed into through the program's cell editors by each
// line's kind (a date in the date edit, numbers and amounts in a number edit with the field's
// range), yes/no lines ticked; a value the field refuses is refused in the cell. The client
// window keeps its position; the individual window does not.

#include <QAbstractTableModel>
#include <QDialog>
#include <functional>
#include <memory>

#include "admin/dupe_consolidation.h"
#include "app/ui/field_cell_delegate.h"

class QAction;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace bv {

class TDataModule1;

// The two-column view of the comparison: a line per field, the retained value on the left.
class TComparisonModel final : public QAbstractTableModel {
 public:
  explicit TComparisonModel(TDupeComparison& Comparison, QObject* Parent = nullptr)
      : QAbstractTableModel(Parent), FComparison(Comparison) {}
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  void LineChanged(size_t Line);
  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override;
  Qt::ItemFlags flags(const QModelIndex& Index) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  // Told a value the comparison refused (one the cell editor let through, or one set directly).
  std::function<void(const std::string& Refusal)> OnRefused;

 private:
  TDupeComparison& FComparison;
};

// The cell editors of the retained column, by the kind of each line.
class TComparisonDelegate final : public TFieldCellDelegate {
 public:
  explicit TComparisonDelegate(const TDupeComparison& Comparison, QObject* Parent = nullptr)
      : TFieldCellDelegate(Parent), FComparison(Comparison) {}

 protected:
  TColumn CellColumn(int Row, int Column) const override;

 private:
  const TDupeComparison& FComparison;
};

class TFormConsolidateDupes : public QDialog {
  Q_OBJECT
 public:
  ~TFormConsolidateDupes() override;

  QLineEdit* RetainedEntry() const { return FRetained; }
  QLineEdit* DuplicateEntry() const { return FDuplicate; }
  QTableView* Inspector() const { return FInspector; }
  QAction* ActionRetrieve() const { return FRetrieve; }
  QAction* ActionMove() const { return FMove; }
  QAction* ActionUndo() const { return FUndo; }
  QAction* ActionConsolidate() const { return FConsolidate; }
  TDupeConsolidationRules& Rules() { return *FRules; }

  // The lookup dialog of an entry's button, shown modally; tests answer it before it returns.
  std::function<void(QDialog& Lookup)> OnLookupShown;

  void done(int Result) override;

 protected:
  struct TCaptions {
    const char* Title;
    const char* RetainedName;
    const char* RetainedLabel;
    const char* DuplicateName;
    const char* DuplicateLabel;
    const char* RetrieveButton;
    const char* PositionKey;  // none: the window keeps no position
  };
  TFormConsolidateDupes(TDataModule1& Module, std::unique_ptr<TDupeConsolidationRules> Rules,
                        const TCaptions& Captions, QWidget* Parent);
  void showEvent(QShowEvent* Event) override;
  // The lookup dialog for an entry, on its number (0: none).
  virtual std::unique_ptr<QDialog> MakeLookup(int32_t Current) = 0;
  virtual int32_t LookupAnswer(QDialog& Lookup) const = 0;
  TDataModule1& FModuleRef() const { return FModule; }

 private:
  void EntryChanged();
  void UpdateActions();
  void Lookup(QLineEdit& Entry);
  void RetrieveClick();
  void MoveClick();
  void UndoClick();
  void ConsolidateClick();
  // Runs a step under the hourglass; an error shows its message.
  void Busy(const std::function<void()>& Step);

  TDataModule1& FModule;
  std::unique_ptr<TDupeConsolidationRules> FRules;
  TCaptions FCaptions;
  std::unique_ptr<TComparisonModel> FModel;
  TComparisonDelegate* FDelegate = nullptr;
  QLineEdit* FRetained = nullptr;
  QLineEdit* FDuplicate = nullptr;
  QTableView* FInspector = nullptr;
  QAction* FRetrieve = nullptr;
  QAction* FMove = nullptr;
  QAction* FUndo = nullptr;
  QAction* FConsolidate = nullptr;
};

class TFormConsolidateDupeClients final : public TFormConsolidateDupes {
  Q_OBJECT
 public:
  explicit TFormConsolidateDupeClients(TDataModule1& Module, QWidget* Parent = nullptr);

 protected:
  std::unique_ptr<QDialog> MakeLookup(int32_t Current) override;
  int32_t LookupAnswer(QDialog& Lookup) const override;
};

class TFormConsolidateDupeIndividuals final : public TFormConsolidateDupes {
  Q_OBJECT
 public:
  explicit TFormConsolidateDupeIndividuals(TDataModule1& Module, QWidget* Parent = nullptr);

 protected:
  std::unique_ptr<QDialog> MakeLookup(int32_t Current) override;
  int32_t LookupAnswer(QDialog& Lookup) const override;
};

}  // namespace bv
