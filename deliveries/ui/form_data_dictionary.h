#pragma once
// The report designer's data dictionary ("Data Dictionary"): the database's tables on the left;
// on the right the chosen table's fields with their aliases, their flags (selectable, searchable,
// sortable, auto-search, mandatory) and data type, each change written at once, and the joins
// between tables, added, changed and removed with their tables, join type, fields and
// operators. The query designer offers what the dictionary says.

#include <QDialog>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "deliveries/report_dictionary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTableWidget;

namespace bv {

class TDataModule1;
class TdaCairnDataSet;
class TdaCairnSession;

class TFormDataDictionary : public QDialog {
  Q_OBJECT
 public:
  TFormDataDictionary(TDataModule1& Module, TdaCairnSession& Session, QWidget* Parent = nullptr);
  ~TFormDataDictionary() override;

  // The grid's columns.
  enum TFieldColumn {
    fcField,
    fcAlias,
    fcSelectable,
    fcSearchable,
    fcSortable,
    fcAutoSearch,
    fcMandatory,
    fcDataType,
    fcCount
  };

  QListWidget* TableList() const { return FTables; }
  QTabWidget* Pages() const { return FPages; }
  QTableWidget* FieldGrid() const { return FFields; }
  QTableWidget* JoinGrid() const { return FJoins; }
  QComboBox* JoinTable1() const { return FTable1; }
  QComboBox* JoinTable2() const { return FTable2; }
  QComboBox* JoinType() const { return FJoinType; }
  QLineEdit* JoinFields1() const { return FFields1; }
  QLineEdit* JoinFields2() const { return FFields2; }
  QLineEdit* JoinOperators() const { return FOperators; }
  QLabel* StatusLabel() const { return FStatus; }

  void ShowTable(const std::string& Table);
  // The join's commands: the editors' join added, written over the one chosen in the grid, or
  // the chosen one removed. A refusal is said and changes nothing.
  bool AddJoin();
  bool ChangeJoin();
  void RemoveJoin();

 private:
  std::vector<std::string> FieldNames(const std::string& Table);
  void FieldEdited(int Row);
  void FillJoins(int Select = -1);
  void ShowJoin(int Row);
  TDictionaryJoin EditedJoin() const;
  bool WriteJoin(const TDictionaryJoin* Was);

  TDataModule1& FModule;
  TdaCairnSession& FSession;
  std::unique_ptr<TdaCairnDataSet> FDataSet;
  std::map<std::string, std::vector<std::string>> FFieldNames;
  TReportDictionary FDictionary;
  std::vector<TDictionaryField> FShown;
  std::vector<TDictionaryJoin> FJoinRows;
  bool FFilling = false;
  QListWidget* FTables;
  QTabWidget* FPages;
  QTableWidget* FFields;
  QTableWidget* FJoins;
  QComboBox* FTable1;
  QComboBox* FTable2;
  QComboBox* FJoinType;
  QLineEdit* FFields1;
  QLineEdit* FFields2;
  QLineEdit* FOperators;
  QLabel* FStatus;
};

}  // namespace bv
