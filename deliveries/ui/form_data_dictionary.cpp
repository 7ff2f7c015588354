/*
 * Edits the report designer's dictionary in two tabs, the fields of a chosen table and the joins
 * between tables. Choosing a table runs ShowTable, which merges the database's field names with
 * the dictionary's entries into FShown; an edited cell goes through FieldEdited, which saves the
 * whole row at once. Joins are typed in the editors below their grid and written only by a button,
 * after which FillJoins reads them all again. Row numbers in the two grids are indexes into FShown
 * and FJoinRows, so grid and vector must be filled together. FFilling is set during filling so
 * that the grids' change signals are not taken for the user's edits.
 */
#include "deliveries/ui/form_data_dictionary.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/named_button.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_designer_data.h"

namespace bv {

namespace {

// The captions are set by position, so they must follow the order of TFieldColumn, one for each
// value before fcCount.
const char* const FieldCaptions[] = {"Field",    "Alias",     "Selectable", "Searchable",
                                     "Sortable", "Auto Search", "Mandatory", "Data Type"};

// The width goes by a minimum of 12 characters instead of the longest entry, so long table names
// do not widen the window.
QComboBox* TableCombo(const char* Name, QWidget* Parent) {
  auto* Result = new QComboBox(Parent);
  Result->setObjectName(Name);
  Result->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  Result->setMinimumContentsLength(12);
  return Result;
}

}  // namespace

// The dictionary gets a callback into FieldNames, which uses FDataSet and FFieldNames. Both are
// declared before FDictionary in the class and so exist before it and outlive it; keep that order.
TFormDataDictionary::TFormDataDictionary(TDataModule1& Module, TdaCairnSession& Session,
                                         QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FSession(Session),
      FDataSet(std::make_unique<TdaCairnDataSet>()),
      FDictionary(Module, [this](const std::string& Table) { return FieldNames(Table); }) {
  setObjectName("FormDataDictionary");
  setWindowTitle("Data Dictionary");
  // FieldNames reads through this data set, so it needs its database before the first table is
  // shown.
  FDataSet->SetDatabase(&Module.CairnDatabase1);
  auto* Layout = new QVBoxLayout(this);
  auto* Split = new QSplitter(Qt::Horizontal, this);
  auto* Left = new QWidget(Split);
  auto* LeftLayout = new QVBoxLayout(Left);
  LeftLayout->setContentsMargins(0, 0, 0, 0);
  auto* TablesLabel = new QLabel("&Tables", Left);
  FTables = new QListWidget(Left);
  FTables->setObjectName("ListDictionaryTables");
  TablesLabel->setBuddy(FTables);
  LeftLayout->addWidget(TablesLabel);
  LeftLayout->addWidget(FTables);
  FPages = new QTabWidget(Split);
  FPages->setObjectName("PagesDictionary");

  // ---- Fields
  auto* FieldsPage = new QWidget(FPages);
  auto* FieldsLayout = new QVBoxLayout(FieldsPage);
  auto* Hint = new QLabel(
      "An unselectable field is not offered among the query's fields, an unsearchable one not "
      "for the search, an unsortable one not for the sort. Changes are kept at once.",
      FieldsPage);
  Hint->setWordWrap(true);
  FieldsLayout->addWidget(Hint);
  FFields = new QTableWidget(0, fcCount, FieldsPage);
  FFields->setObjectName("GridDictionaryFields");
  QStringList Captions;
  for (const char* Caption : FieldCaptions) Captions << Caption;
  FFields->setHorizontalHeaderLabels(Captions);
  FFields->verticalHeader()->hide();
  // The mode for the whole header comes first, since it would overwrite the alias column's own
  // mode set below.
  FFields->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // The alias is typed: its column keeps room for it, and the data type takes what is left.
  FFields->horizontalHeader()->setSectionResizeMode(fcAlias, QHeaderView::Interactive);
  FFields->horizontalHeader()->resizeSection(fcAlias, fontMetrics().averageCharWidth() * 18);
  FFields->horizontalHeader()->setStretchLastSection(true);
  // Typing on a cell opens it, but only the alias reacts: the field name and the flag cells are
  // made without the editable flag, and the data type has a combo box of its own.
  FFields->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
  FieldsLayout->addWidget(FFields, 1);
  FPages->addTab(FieldsPage, "&Fields");

  // ---- Joins
  auto* JoinsPage = new QWidget(FPages);
  auto* JoinsLayout = new QVBoxLayout(JoinsPage);
  // FillJoins writes its cells in the order of these six columns.
  FJoins = new QTableWidget(0, 6, JoinsPage);
  FJoins->setObjectName("GridJoins");
  FJoins->setHorizontalHeaderLabels(
      {"Table 1", "Table 2", "Join Type", "Fields 1", "Fields 2", "Operators"});
  FJoins->verticalHeader()->hide();
  FJoins->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  FJoins->horizontalHeader()->setStretchLastSection(true);
  // Joins are changed through the editors below, so that a half-typed one is never written.
  FJoins->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FJoins->setSelectionBehavior(QAbstractItemView::SelectRows);
  FJoins->setSelectionMode(QAbstractItemView::SingleSelection);
  JoinsLayout->addWidget(FJoins, 1);
  auto* Editors = new QGridLayout;
  FTable1 = TableCombo("ComboJoinTable1", JoinsPage);
  FTable2 = TableCombo("ComboJoinTable2", JoinsPage);
  FJoinType = TableCombo("ComboDictionaryJoinType", JoinsPage);
  for (const char* Type : DictionaryJoinTypes) FJoinType->addItem(Type);
  FFields1 = new QLineEdit(JoinsPage);
  FFields1->setObjectName("EditJoinFields1");
  FFields1->setMaxLength(25);
  FFields2 = new QLineEdit(JoinsPage);
  FFields2->setObjectName("EditJoinFields2");
  FFields2->setMaxLength(25);
  FOperators = new QLineEdit(JoinsPage);
  FOperators->setObjectName("EditJoinOperators");
  FOperators->setMaxLength(60);
  FOperators->setPlaceholderText("=");
  const std::pair<const char*, QWidget*> Rows[] = {
      {"Table &1:", FTable1},   {"Table &2:", FTable2},   {"Join t&ype:", FJoinType},
      {"Fi&elds 1:", FFields1}, {"Fiel&ds 2:", FFields2}, {"&Operators:", FOperators}};
  // Six editors go in two bands of three, each label above its editor. For I = 4, "Fields 2", the
  // label is in row 4 / 3 * 2 = 2, the editor in row 3, both in column 1.
  for (int I = 0; I < 6; ++I) {
    auto* Label = new QLabel(Rows[I].first, JoinsPage);
    Label->setBuddy(Rows[I].second);
    Editors->addWidget(Label, I / 3 * 2, I % 3);
    Editors->addWidget(Rows[I].second, I / 3 * 2 + 1, I % 3);
    Editors->setColumnStretch(I % 3, 1);
  }
  JoinsLayout->addLayout(Editors);
  auto* JoinHint = new QLabel(
      "Fields 1 of table 1 are compared with fields 2 of table 2, pair by pair; several fields "
      "are separated by \";\", and so are the operators (\"=\" when none is given).",
      JoinsPage);
  JoinHint->setWordWrap(true);
  JoinsLayout->addWidget(JoinHint);
  auto* JoinButtons = new QHBoxLayout;
  auto* Add = NewNamedButton("ButtonAddJoin", "&Add Join", JoinsPage);
  auto* Change = NewNamedButton("ButtonChangeJoin", "C&hange Join", JoinsPage);
  auto* Remove = NewNamedButton("ButtonRemoveJoin", "&Remove Join", JoinsPage);
  JoinButtons->addStretch();
  JoinButtons->addWidget(Add);
  JoinButtons->addWidget(Change);
  JoinButtons->addWidget(Remove);
  JoinsLayout->addLayout(JoinButtons);
  FPages->addTab(JoinsPage, "&Joins");

  Split->addWidget(Left);
  Split->addWidget(FPages);
  // Index 1 is the tabs: they take the extra width when the window grows, and the table list keeps
  // its own.
  Split->setStretchFactor(1, 3);
  Layout->addWidget(Split, 1);
  auto* Foot = new QHBoxLayout;
  FStatus = new QLabel(this);
  FStatus->setObjectName("LabelDictionaryStatus");
  FStatus->setWordWrap(true);
  Foot->addWidget(FStatus, 1);
  auto* Close = NewNamedButton("ButtonClose", "&Close", this);
  Foot->addWidget(Close);
  Layout->addLayout(Foot);
  resize(1040, 560);
  Split->setSizes({220, 820});

  // A failure here is only told in the status line; the window still opens, and the joins are read
  // all the same.
  try {
    for (const std::string& Table : FSession.GetTableNames(Module.CairnDatabase1.DatabaseName())) {
      FTables->addItem(ToQString(Table));
      FTable1->addItem(ToQString(Table));
      FTable2->addItem(ToQString(Table));
    }
  } catch (const std::exception& E) {
    FStatus->setText(ToQString(E.what()));
  }
  FillJoins();

  // The signals are connected after the first filling, so building the window shows and saves
  // nothing by itself.
  connect(FTables, &QListWidget::currentTextChanged, this,
          [this](const QString& Table) { ShowTable(FromQString(Table)); });
  connect(FFields, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* Item) {
    if (!FFilling) FieldEdited(Item->row());
  });
  // The signal also carries the column and the previous cell; only the new row, its first
  // argument, is taken.
  connect(FJoins, &QTableWidget::currentCellChanged, this, [this](int Row) {
    if (!FFilling) ShowJoin(Row);
  });
  connect(Add, &QPushButton::clicked, this, [this] { AddJoin(); });
  connect(Change, &QPushButton::clicked, this, [this] { ChangeJoin(); });
  connect(Remove, &QPushButton::clicked, this, [this] { RemoveJoin(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  // Selecting the first table fires currentTextChanged and so fills the fields page; it must come
  // after the connections.
  if (FTables->count()) FTables->setCurrentRow(0);
}

// Defined here because the header only forward-declares TdaCairnDataSet, and the unique_ptr needs
// the complete type to delete it.
TFormDataDictionary::~TFormDataDictionary() = default;

// Reads a table's field names once and keeps them for the life of the window, so a field added to
// the database meanwhile shows only after reopening. When reading throws, nothing is kept and the
// next call tries again.
std::vector<std::string> TFormDataDictionary::FieldNames(const std::string& Table) {
  const auto Known = FFieldNames.find(Table);
  if (Known != FFieldNames.end()) return Known->second;
  std::vector<std::string> Names;
  FDataSet->SetDataName(Table);
  for (const TdaField& Field : FDataSet->GetFieldsForTable()) Names.push_back(Field.FieldName);
  FDataSet->SetActive(false);
  return FFieldNames[Table] = Names;
}

void TFormDataDictionary::ShowTable(const std::string& Table) {
  // Setting items and check marks below fires itemChanged, which would otherwise save each row
  // while it is still half filled.
  FFilling = true;
  try {
    FShown = FDictionary.Fields(Table, FieldNames(Table));
  } catch (const std::exception& E) {
    // The old rows must go too: left in place, they would belong to another table than the one
    // selected.
    FShown.clear();
    FModule.Prompt().Show(pkError, E.what());
  }
  FFields->setRowCount(int(FShown.size()));
  for (int R = 0; R < int(FShown.size()); ++R) {
    const TDictionaryField& Field = FShown[size_t(R)];
    auto* Name = new QTableWidgetItem(ToQString(Field.FieldName));
    Name->setFlags(Name->flags() & ~Qt::ItemIsEditable);
    FFields->setItem(R, fcField, Name);
    FFields->setItem(R, fcAlias, new QTableWidgetItem(ToQString(Field.FieldAlias)));
    const bool Flags[] = {Field.Selectable, Field.Searchable, Field.Sortable, Field.AutoSearch,
                          Field.Mandatory};
    // The flags stand in the order of the columns from fcSelectable on: F = 3 is AutoSearch and
    // lands in fcSelectable + 3, which is fcAutoSearch.
    for (int F = 0; F < 5; ++F) {
      auto* Flag = new QTableWidgetItem;
      // The editable flag is left out, so the cell offers its check box and no text editor.
      Flag->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      Flag->setCheckState(Flags[F] ? Qt::Checked : Qt::Unchecked);
      FFields->setItem(R, fcSelectable + F, Flag);
    }
    auto* Type = new QComboBox(FFields);
    Type->setObjectName("ComboDataType");
    // The blank entry at index 0 stands for no type. A type the list does not know gives -1 from
    // findText, and std::max turns that into this entry.
    Type->addItem("");
    for (int T = dtString; T <= dtOther; ++T) Type->addItem(DataTypeName(TdaDataType(T)));
    Type->setCurrentIndex(std::max(0, Type->findText(ToQString(Field.DataType))));
    FFields->setCellWidget(R, fcDataType, Type);
    // A combo box in a cell does not fire itemChanged, so it reports its row itself. The captured
    // row stays right because ShowTable makes new combo boxes each time and the rows are not
    // sorted.
    connect(Type, &QComboBox::currentIndexChanged, this, [this, R] {
      if (!FFilling) FieldEdited(R);
    });
  }
  FFilling = false;
  FStatus->setText(ToQString(Table) + ": " + QString::number(FShown.size()) + " fields.");
}

// Gathers the whole row from the grid, whichever cell changed, and saves it as one entry.
void TFormDataDictionary::FieldEdited(int Row) {
  if (Row < 0 || size_t(Row) >= FShown.size()) return;
  // Working on a copy carries along what the grid does not show, such as the table name, and
  // leaves FShown untouched if the save fails.
  TDictionaryField Field = FShown[size_t(Row)];
  const auto Checked = [&](int Column) {
    // A cell without an item counts as unchecked.
    const QTableWidgetItem* Item = FFields->item(Row, Column);
    return Item && Item->checkState() == Qt::Checked;
  };
  if (const QTableWidgetItem* Alias = FFields->item(Row, fcAlias))
    Field.FieldAlias = FromQString(Alias->text().trimmed());
  Field.Selectable = Checked(fcSelectable);
  Field.Searchable = Checked(fcSearchable);
  Field.Sortable = Checked(fcSortable);
  Field.AutoSearch = Checked(fcAutoSearch);
  Field.Mandatory = Checked(fcMandatory);
  if (const auto* Type = qobject_cast<QComboBox*>(FFields->cellWidget(Row, fcDataType)))
    Field.DataType = FromQString(Type->currentText());
  try {
    FDictionary.SaveField(Field);
    // Only after the save has succeeded, so FShown keeps to what the dictionary accepted.
    FShown[size_t(Row)] = Field;
    FStatus->setText("The dictionary's entry of " + ToQString(Field.TableName) + "." +
                     ToQString(Field.FieldName) + " is kept.");
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Reads all joins again and rebuilds the grid; Select names a row to choose afterwards, and the
// default of -1 chooses none.
void TFormDataDictionary::FillJoins(int Select) {
  FFilling = true;
  try {
    FJoinRows = FDictionary.Joins();
  } catch (const std::exception& E) {
    FJoinRows.clear();
    FStatus->setText(ToQString(E.what()));
  }
  FJoins->setRowCount(int(FJoinRows.size()));
  for (int R = 0; R < int(FJoinRows.size()); ++R) {
    const TDictionaryJoin& J = FJoinRows[size_t(R)];
    const std::string Cells[] = {J.TableName1,   J.TableName2,   J.JoinType,
                                 J.FieldNames1, J.FieldNames2, J.Operators};
    for (int C = 0; C < 6; ++C) FJoins->setItem(R, C, new QTableWidgetItem(ToQString(Cells[C])));
  }
  FFilling = false;
  // Selected only once FFilling is off, so that the change of row reaches ShowJoin and loads the
  // editors.
  if (Select >= 0 && Select < FJoins->rowCount()) FJoins->selectRow(Select);
}

void TFormDataDictionary::ShowJoin(int Row) {
  if (Row < 0 || size_t(Row) >= FJoinRows.size()) return;
  const TDictionaryJoin& J = FJoinRows[size_t(Row)];
  // A table that is no longer in the list gives -1, which leaves the box without a choice, and
  // EditedJoin then returns an empty name for it.
  FTable1->setCurrentIndex(FTable1->findText(ToQString(J.TableName1)));
  FTable2->setCurrentIndex(FTable2->findText(ToQString(J.TableName2)));
  // The join type is matched without regard to case; one that is not in the list falls back to the
  // first type.
  const int Type = FJoinType->findText(ToQString(J.JoinType), Qt::MatchFixedString);
  FJoinType->setCurrentIndex(std::max(0, Type));
  FFields1->setText(ToQString(J.FieldNames1));
  FFields2->setText(ToQString(J.FieldNames2));
  FOperators->setText(ToQString(J.Operators));
}

// The values are given by position and must follow the member order of TDictionaryJoin: tables,
// type, fields, operators.
TDictionaryJoin TFormDataDictionary::EditedJoin() const {
  return {FromQString(FTable1->currentText()),  FromQString(FTable2->currentText()),
          FromQString(FJoinType->currentText()), FromQString(FFields1->text().trimmed()),
          FromQString(FFields2->text().trimmed()), FromQString(FOperators->text().trimmed())};
}

// Serves both adding and changing: a null Was adds the editors' join, otherwise it is the stored
// join to be replaced. A refusal by the dictionary is shown as a warning, and the editors keep
// what was typed for another try.
bool TFormDataDictionary::WriteJoin(const TDictionaryJoin* Was) {
  const TDictionaryJoin Join = EditedJoin();
  try {
    FDictionary.SaveJoin(Join, Was);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkWarning, E.what());
    return false;
  }
  FillJoins();
  // The refilled grid may list the join at another place, so it is looked up by its two tables;
  // selecting it also puts the stored values back in the editors.
  for (int R = 0; R < int(FJoinRows.size()); ++R)
    if (FJoinRows[size_t(R)].TableName1 == Join.TableName1 &&
        FJoinRows[size_t(R)].TableName2 == Join.TableName2)
      FJoins->selectRow(R);
  FStatus->setText("The join of " + ToQString(Join.TableName1) + " and " +
                   ToQString(Join.TableName2) + " is kept.");
  return true;
}

bool TFormDataDictionary::AddJoin() {
  return WriteJoin(nullptr);
}

bool TFormDataDictionary::ChangeJoin() {
  const int Row = FJoins->currentRow();
  if (Row < 0 || size_t(Row) >= FJoinRows.size()) {
    FModule.Prompt().Show(pkWarning, "Please choose the join to change.");
    return false;
  }
  // A copy, because WriteJoin refills FJoinRows and a pointer into the vector would not survive
  // that.
  const TDictionaryJoin Was = FJoinRows[size_t(Row)];
  return WriteJoin(&Was);
}

void TFormDataDictionary::RemoveJoin() {
  const int Row = FJoins->currentRow();
  if (Row < 0 || size_t(Row) >= FJoinRows.size()) return;
  // Copied because the status text below still needs the table names after FillJoins has replaced
  // the rows.
  const TDictionaryJoin Was = FJoinRows[size_t(Row)];
  // Any answer other than Yes leaves the join in place.
  if (FModule.Prompt().Ask(pkConfirmation,
                           "Remove the join of " + Was.TableName1 + " and " + Was.TableName2 +
                               " from the data dictionary?",
                           pbYesNo) != paYes)
    return;
  try {
    // The two table names alone identify the join to remove; its type, fields and operators play
    // no part.
    FDictionary.RemoveJoin(Was.TableName1, Was.TableName2);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  FillJoins();
  FStatus->setText("The join of " + ToQString(Was.TableName1) + " and " +
                   ToQString(Was.TableName2) + " is removed.");
}

}  // namespace bv
