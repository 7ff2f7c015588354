#pragma once
// The custom filter of the client table: rows of field, comparison and value, matched all or
// any, with or without regard to letter case.

#include <QDialog>
#include <string>
#include <vector>

#include "clients/custom_filter_rules.h"

class QCheckBox;
class QRadioButton;
class QTableWidget;

namespace bv {

class TDataModule1;

class TFormCustomFilter : public QDialog {
  Q_OBJECT
 public:
  TFormCustomFilter(TDataModule1& Module, QWidget* Parent = nullptr);

  // Adds a condition row (what the Add button does, with the values given).
  void AddCondition(const std::string& Field, TFilterOperator Operator, const QString& Value);
  std::vector<TFilterCondition> Conditions() const;
  bool HasConditions() const;
  // Puts the expression on the client table, or takes filtering off when there is none.
  void Apply();
  // OK: checks the values first; a bad one is shown and the dialog stays open.
  void ButtonOKClick();

 private:
  TFilterValueKind KindOf(const std::string& Field) const;
  TDataModule1& FModule;
  QTableWidget* FRows;
  QRadioButton* FMatchAll;
  QCheckBox* FCaseSensitive;
  std::vector<std::string> FFields;
};

}  // namespace bv
