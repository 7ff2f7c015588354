#pragma once
// The query designer of a designed report's data view ("Query Designer"): the view's name and
// its pages Tables (the database's tables with the data dictionary's aliases, each table after
// the first joined to an earlier one through the dictionary's join for the pair, else as the
// user sets it), Fields, Calcs, Search, Sort and SQL (the SQL made from the pages; edited by
// hand it is kept as typed and marked so). OK checks the SQL for its fields through the
// plug-in's data set and stays open when it cannot be run.

#include <QDialog>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "app/report_template.h"
#include "deliveries/report_designer_data.h"
#include "deliveries/report_query_sql.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

class TReportQueryDesigner : public QDialog {
  Q_OBJECT
 public:
  // TakenNames: the names of the template's other data views.
  TReportQueryDesigner(TDataModule1& Module, TdaCairnSession& Session, const TReportDataView& View,
                       std::vector<std::string> TakenNames, QWidget* Parent = nullptr);
  ~TReportQueryDesigner() override;

  TReportDataView DataView() const;
  const TQueryDesign& Design() const { return FDesign; }
  bool HandEdited() const { return FHandEdited; }
  // The fields OK found in the SQL's result.
  const std::vector<TdaField>& ResultFields() const { return FResultFields; }

  QTabWidget* Pages() const { return FPages; }
  QLineEdit* NameEdit() const { return FName; }
  QListWidget* AvailableTables() const { return FAvailable; }
  QListWidget* SelectedTables() const { return FSelected; }
  QListWidget* FieldList() const { return FFieldList; }
  QListWidget* CriteriaList() const { return FCriteria; }
  QPlainTextEdit* SQLEdit() const { return FSQL; }
  QLabel* StatusLabel() const { return FStatus; }

  void done(int Result) override;

 protected:
  // Enter in a search value adds the criterion instead of closing the designer.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TFieldInfo {
    TQueryField Field;
    QString Caption;  // the dictionary's alias, else the field's name, with its table
    bool Selectable = true, Searchable = true, Sortable = true;
    std::optional<TdaDataType> DataType;  // the dictionary's, where it names one
  };
  void ReadDictionary();
  const std::vector<TFieldInfo>& TableFields(const std::string& Table);
  QString TableCaption(const std::string& Table) const;
  void AddTable(const std::string& Table);
  void RemoveTable(const std::string& Table);
  // A join of the dictionary of Table to one of the tables before it, else an empty manual one.
  TQueryJoin JoinFor(const std::string& Table, size_t Before);
  // The dictionary's row for the pair, either way round; null when it has none.
  const TDictionaryJoin* DictionaryJoin(const std::string& Table, const std::string& Other);
  // Why the dictionary's join cannot be used ("" when it can): a field that is gone, say.
  std::string DictionaryJoinRefusal(const TDictionaryJoin& Entry);
  void ShowJoin();
  void JoinEdited();
  void FillPages();
  void FillFieldCombo(QComboBox* Combo, bool TheSearchable, bool TheSortable);
  const TFieldInfo* ComboField(QComboBox* Combo);
  void FillLists();
  void Changed();
  void SetSQL(const QString& Text);
  QString FieldCaption(const TQueryField& Field);

  TDataModule1& FModule;
  TdaCairnSession& FSession;
  TdaCairnDataSet FDataSet;
  std::vector<std::string> FTakenNames;
  TQueryDesign FDesign;
  bool FHandEdited = false;
  bool FSetting = false;
  std::vector<TdaField> FResultFields;
  std::map<std::string, std::string> FTableAliases;
  std::map<std::pair<std::string, std::string>, TFieldInfo> FFieldDictionary;
  std::vector<TDictionaryJoin> FJoins;
  std::map<std::string, std::vector<TFieldInfo>> FFields;

  QLineEdit* FName;
  QTabWidget* FPages;
  QListWidget* FAvailable;
  QListWidget* FSelected;
  QGroupBox* FJoinBox;
  QComboBox* FJoinTo;
  QComboBox* FJoinType;
  QComboBox* FJoinField1;
  QComboBox* FJoinOperator;
  QComboBox* FJoinField2;
  QLabel* FJoinNote;
  QListWidget* FFieldList;
  QComboBox* FCalcFunction;
  QComboBox* FCalcField;
  QListWidget* FCalcs;
  QComboBox* FSearchField;
  QComboBox* FSearchOperator;
  QLineEdit* FSearchValue;
  QLineEdit* FSearchValue2;
  QPushButton* FAddCriterion;
  QComboBox* FSearchJoin;
  QListWidget* FCriteria;
  QComboBox* FSortField;
  QComboBox* FSortDirection;
  QListWidget* FSorts;
  QPlainTextEdit* FSQL;
  QLabel* FHandEditedNote;
  QLabel* FStatus;
};

}  // namespace bv
