#pragma once
// The agency's drop-down choices of the NAPIS and assessment fields ("Custom Lookup Choices"): a
// grid of dialogue, field name, stored code and choice, grouped by dialogue, field and code. A
// row is saved as soon as its four values are filled; a row missing one stays unsaved, and is
// dropped when the window closes.

#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "refdata/custom_lookup_rules.h"

class QTableWidget;

namespace bv {

class TDataModule1;

class TFormCustomLookupChoices : public QDialog {
  Q_OBJECT
 public:
  explicit TFormCustomLookupChoices(TDataModule1& Module, QWidget* Parent = nullptr);
  ~TFormCustomLookupChoices() override;

  QTableWidget* wwDBGrid1() const { return FGrid; }
  TCustomLookupRules& Rules() const { return *FRules; }
  // The rows as the grid holds them (saved or not).
  const std::vector<TLookupChoice>& Rows() const { return FRows; }

  // A new empty row at the end, its dialogue editor focused.
  void InsertRow();
  // Asks, then deletes the current row.
  void DeleteRow();
  // A value typed or chosen in a row: kept, and the row saved when complete.
  void SetDialogue(int Row, const QString& Dialogue);
  void SetFieldName(int Row, const QString& FieldName);
  void SetCode(int Row, const QString& Code);
  void SetChoice(int Row, const QString& Choice);

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormShow();
  void Reload();
  void AddRow(int Row);
  void Commit(int Row);
  const std::vector<std::string>& FieldNames(const std::string& Dialogue);
  void FillFieldNames(int Row);

  TDataModule1& FModule;
  std::unique_ptr<TCustomLookupRules> FRules;
  QTableWidget* FGrid;
  std::vector<TLookupChoice> FRows;
  std::map<std::string, std::vector<std::string>> FFieldNames;
  bool FShown = false;
  bool FFilling = false;
};

}  // namespace bv
