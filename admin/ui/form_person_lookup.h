#pragma once
// The client and individual lookup dialogs: find entries that search incrementally as letters
// are typed (a letter that would match nobody beeps and is dropped), the rows in a grid, OK and
// Cancel. Whichever button closes the dialog, ID holds the current row's number; callers read it
// after OK.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "admin/person_lookup.h"

class QLineEdit;
class QTableView;
class QPushButton;
class QWidget;

namespace bv {

class TDataModule1;
class TDataSetGridModel;

class TFormPersonLookup : public QDialog {
  Q_OBJECT
 public:
  ~TFormPersonLookup() override;

  // The number chosen, set when the dialog closes.
  int32_t ID = 0;
  // The current row's number; writing it moves to that row (the first row when none has it).
  int32_t CurrentID() const;
  void SetCurrentID(int32_t Value);

  QTableView* Grid() const { return FGrid; }
  QLineEdit* Entry(size_t Index) const { return FEntries.at(Index); }
  TPersonLookup& Lookup() { return FLookup; }

  void done(int Result) override;

 protected:
  TFormPersonLookup(TDataModule1& Module, const TLookupKind& Kind, const char* Caption,
                    QWidget* Parent);
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  // The grid's and the entries' widths on a screen of another density (the individual dialog).
  virtual void Rescale(int Dpi) {}

  TDataModule1& FModule;
  TPersonLookup FLookup;
  std::unique_ptr<TDataSetGridModel> FModel;
  QTableView* FGrid = nullptr;
  QWidget* FSidePanel = nullptr;
  std::vector<QLineEdit*> FEntries;
  bool FShowingRow = false;  // the grid follows the table, not the reverse

 private:
  // Shows the table's current row in the grid; the grid is read again when the order changed.
  void ShowCurrentRow(bool Reload);
  void Typed(size_t Entry, const QString& Character);
};

class TFormClientLookup final : public TFormPersonLookup {
  Q_OBJECT
 public:
  explicit TFormClientLookup(TDataModule1& Module, QWidget* Parent = nullptr);
  int32_t Person_ID() const { return CurrentID(); }
  void SetPerson_ID(int32_t Value) { SetCurrentID(Value); }
};

class TFormIndividualLookup final : public TFormPersonLookup {
  Q_OBJECT
 public:
  explicit TFormIndividualLookup(TDataModule1& Module, QWidget* Parent = nullptr);
  int32_t Indiv_ID() const { return CurrentID(); }
  void SetIndiv_ID(int32_t Value) { SetCurrentID(Value); }

 protected:
  void Rescale(int Dpi) override;
};

}  // namespace bv
