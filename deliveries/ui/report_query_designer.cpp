/*
 * Lets the user build a report's SQL query in tabs for tables, fields, calculations, search
 * criteria and sorting, which all write into one shared design, FDesign. A handler changes FDesign
 * first, then refills the widgets that show it, and ends in Changed(), which makes the SQL anew
 * unless FHandEdited says the typed text is to be kept. FSetting is raised while code fills
 * widgets, so that their change signals are not taken for the user's edits. Closing with OK goes
 * through done(), which keeps the dialog open until the name is free and the SQL's result fields
 * can be read; DataView() then packs up the result.
 */
#include "deliveries/ui/report_query_designer.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/named_button.h"
#include "app/ui/qt_text.h"
#include "deliveries/report_dictionary.h"
#include "deliveries/ui/dialog_buttons.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

QComboBox* FieldCombo(const char* Name, QWidget* Parent) {
  auto* Result = new QComboBox(Parent);
  Result->setObjectName(Name);
  // The layout shares the width out, not the longest field caption.
  Result->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // With the size policy above, the width asked for comes from six characters and an icon,
  // whatever the items hold.
  Result->setMinimumContentsLength(6);
  return Result;
}

QListWidget* List(const char* Name, QWidget* Parent) {
  auto* Result = new QListWidget(Parent);
  Result->setObjectName(Name);
  return Result;
}

// Dictionary rows may spell a table name in another case than the database does, so they are
// matched through this. Names inside FDesign are compared exactly instead, because they come from
// one list and are stored as they stand.
bool SameTable(const std::string& A, const std::string& B) {
  return cairn::CompareTextNoCase(A, B) == 0;
}

// A row of editors with the label before each, above a list and its Remove button.
QWidget* ListPage(QTabWidget* Pages, const QString& Hint, QGridLayout*& Editors, QListWidget* List,
                  QPushButton* Add, QPushButton* Remove) {
  auto* Page = new QWidget(Pages);
  auto* Layout = new QVBoxLayout(Page);
  // The grid goes back to the caller empty, because its editors need this page as their parent and
  // so can be made only after ListPage returns. The list and both buttons come in as children of
  // the dialog; adding them to the layout moves them under the page.
  Editors = new QGridLayout;
  Layout->addLayout(Editors);
  auto* Hints = new QHBoxLayout;
  auto* HintLabel = new QLabel(Hint, Page);
  HintLabel->setWordWrap(true);
  Hints->addWidget(HintLabel, 1);
  Hints->addWidget(Add);
  Layout->addLayout(Hints);
  Layout->addWidget(List, 1);
  auto* Foot = new QHBoxLayout;
  Foot->addStretch();
  Foot->addWidget(Remove);
  Layout->addLayout(Foot);
  return Page;
}

// Puts the caption in row 0 and the editor below it in row 1. The buddy link makes the caption's &
// shortcut move the focus to the editor.
void AddEditor(QGridLayout* Grid, int Column, const QString& Caption, QWidget* Editor) {
  auto* Label = new QLabel(Caption, Editor->parentWidget());
  Label->setBuddy(Editor);
  Grid->addWidget(Label, 0, Column);
  Grid->addWidget(Editor, 1, Column);
}

}  // namespace

// The order matters here: the widgets are made, the dictionary is read, the saved view is loaded
// and shown, and the signals are connected last. The first filling therefore runs no handler and
// cannot count as an edit.
TReportQueryDesigner::TReportQueryDesigner(TDataModule1& Module, TdaCairnSession& Session,
                                           const TReportDataView& View,
                                           std::vector<std::string> TakenNames, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FSession(Session), FTakenNames(std::move(TakenNames)) {
  setObjectName("ReportQueryDesigner");
  setWindowTitle("Query Designer");
  FDataSet.SetDatabase(&Module.CairnDatabase1);
  auto* Layout = new QVBoxLayout(this);
  auto* NameRow = new QHBoxLayout;
  auto* NameLabel = new QLabel("Data view &name:", this);
  FName = new QLineEdit(this);
  FName->setObjectName("EditDataViewName");
  FName->setMaxLength(60);
  NameLabel->setBuddy(FName);
  NameRow->addWidget(NameLabel);
  NameRow->addWidget(FName, 1);
  Layout->addLayout(NameRow);
  FPages = new QTabWidget(this);
  FPages->setObjectName("PagesQuery");
  Layout->addWidget(FPages, 1);

  // ---- Tables
  auto* Tables = new QWidget(FPages);
  auto* TablesLayout = new QGridLayout(Tables);
  TablesLayout->addWidget(new QLabel("Tables of the database", Tables), 0, 0);
  TablesLayout->addWidget(new QLabel("Tables of the query", Tables), 0, 2);
  FAvailable = List("ListAvailableTables", Tables);
  FSelected = List("ListSelectedTables", Tables);
  TablesLayout->addWidget(FAvailable, 1, 0);
  auto* Moves = new QVBoxLayout;
  auto* AddTableButton = NewNamedButton("ButtonAddTable", "&Add >", Tables);
  auto* RemoveTableButton = NewNamedButton("ButtonRemoveTable", "< Re&move", Tables);
  Moves->addStretch();
  Moves->addWidget(AddTableButton);
  Moves->addWidget(RemoveTableButton);
  Moves->addStretch();
  TablesLayout->addLayout(Moves, 1, 1);
  TablesLayout->addWidget(FSelected, 1, 2);
  FJoinBox = new QGroupBox("Join", Tables);
  FJoinBox->setObjectName("GroupJoin");
  auto* JoinLayout = new QGridLayout(FJoinBox);
  FJoinTo = FieldCombo("ComboJoinTo", FJoinBox);
  FJoinType = FieldCombo("ComboJoinType", FJoinBox);
  // The item order must follow TQueryJoinType: ShowJoin uses the enum value as the index and
  // JoinEdited casts the index back.
  FJoinType->addItems({"Inner", "Left Outer", "Right Outer"});
  FJoinField1 = FieldCombo("ComboJoinField1", FJoinBox);
  FJoinOperator = FieldCombo("ComboJoinOperator", FJoinBox);
  // Operators are stored and found by their text, not by position, so these can be reordered. The
  // first one is what ShowJoin falls back to when a stored operator is not in the list.
  FJoinOperator->addItems({"=", "<>", "<", "<=", ">", ">="});
  FJoinField2 = FieldCombo("ComboJoinField2", FJoinBox);
  const std::pair<const char*, QWidget*> JoinEditors[] = {{"&Joined to:", FJoinTo},
                                                          {"T&ype:", FJoinType},
                                                          {"Its f&ield:", FJoinField1},
                                                          {"O&perator:", FJoinOperator},
                                                          {"This table's fi&eld:", FJoinField2}};
  int Column = 0;
  for (const auto& [Caption, Editor] : JoinEditors) {
    auto* Label = new QLabel(Caption, FJoinBox);
    Label->setBuddy(Editor);
    JoinLayout->addWidget(Label, 0, Column);
    JoinLayout->addWidget(Editor, 1, Column++);
  }
  JoinLayout->setColumnStretch(0, 1);
  JoinLayout->setColumnStretch(2, 2);
  JoinLayout->setColumnStretch(4, 2);
  FJoinNote = new QLabel(FJoinBox);
  FJoinNote->setObjectName("LabelJoinNote");
  FJoinNote->setWordWrap(true);
  // Column has counted up to 5 in the loop above, so the note spans the full row of editors and
  // keeps doing so if one is added.
  JoinLayout->addWidget(FJoinNote, 2, 0, 1, Column);
  TablesLayout->addWidget(FJoinBox, 2, 0, 1, 3);
  TablesLayout->setRowStretch(1, 1);
  TablesLayout->setColumnStretch(0, 1);
  TablesLayout->setColumnStretch(2, 1);
  FPages->addTab(Tables, "&Tables");

  // ---- Fields
  auto* Fields = new QWidget(FPages);
  auto* FieldsLayout = new QVBoxLayout(Fields);
  auto* FieldsHint =
      new QLabel("Tick the fields to select; with none ticked every field is selected.", Fields);
  FieldsHint->setWordWrap(true);
  FieldsLayout->addWidget(FieldsHint);
  FFieldList = List("ListFields", Fields);
  FieldsLayout->addWidget(FFieldList, 1);
  FPages->addTab(Fields, "&Fields");

  // ---- Calcs
  QGridLayout* Editors = nullptr;
  FCalcs = List("ListCalcs", this);
  auto* AddCalc = NewNamedButton("ButtonAddCalc", "A&dd Calculation", this);
  auto* RemoveCalc = NewNamedButton("ButtonRemoveCalc", "Re&move", this);
  QWidget* Calcs = ListPage(
      FPages, "The selected fields become the groups (GROUP BY) the calculations are made for.",
      Editors, FCalcs, AddCalc, RemoveCalc);
  FCalcFunction = FieldCombo("ComboCalcFunction", Calcs);
  // The Add Calculation handler casts the row index straight back to TQueryCalcFunction, so the
  // rows have to match the enum's values from zero up, without gaps.
  for (int F = qcSum; F <= qcAvg; ++F)
    FCalcFunction->addItem(CalcFunctionSQL(TQueryCalcFunction(F)));
  FCalcField = FieldCombo("ComboCalcField", Calcs);
  AddEditor(Editors, 0, "F&unction:", FCalcFunction);
  AddEditor(Editors, 1, "Fi&eld:", FCalcField);
  Editors->setColumnStretch(1, 1);
  FPages->addTab(Calcs, "Ca&lcs");

  // ---- Search
  FCriteria = List("ListCriteria", this);
  auto* AddCriterion = NewNamedButton("ButtonAddCriterion", "A&dd Criterion", this);
  // Kept as a member because eventFilter clicks it when Enter is pressed in a value editor.
  FAddCriterion = AddCriterion;
  auto* RemoveCriterion = NewNamedButton("ButtonRemoveCriterion", "Re&move", this);
  QWidget* Search =
      ListPage(FPages,
               "Dates are written " + ToQString(FSession.GetSearchCriteriaDateFormat()) +
                   "; an IN list separates its values by commas.",
               Editors, FCriteria, AddCriterion, RemoveCriterion);
  FSearchJoin = FieldCombo("ComboSearchJoin", Search);
  FSearchJoin->addItems({"AND", "OR"});
  FSearchField = FieldCombo("ComboSearchField", Search);
  FSearchOperator = FieldCombo("ComboSearchOperator", Search);
  // The row index is the TQueryOperator value; the operator and Add Criterion handlers both rely
  // on that.
  for (int O = 0; O < QueryOperatorCount; ++O)
    FSearchOperator->addItem(QueryOperatorName(TQueryOperator(O)));
  FSearchValue = new QLineEdit(Search);
  FSearchValue->setObjectName("EditSearchValue");
  FSearchValue2 = new QLineEdit(Search);
  FSearchValue2->setObjectName("EditSearchValue2");
  FSearchValue2->setEnabled(false);
  // Without the filter, Enter in a value editor would go on to the dialog and could press its
  // default button instead of adding the criterion.
  for (QLineEdit* Edit : {FSearchValue, FSearchValue2}) Edit->installEventFilter(this);
  AddEditor(Editors, 0, "&With:", FSearchJoin);
  AddEditor(Editors, 1, "Fi&eld:", FSearchField);
  AddEditor(Editors, 2, "O&perator:", FSearchOperator);
  AddEditor(Editors, 3, "&Value:", FSearchValue);
  AddEditor(Editors, 4, "and (&BETWEEN):", FSearchValue2);
  Editors->setColumnStretch(1, 2);
  Editors->setColumnStretch(3, 2);
  Editors->setColumnStretch(4, 1);
  FPages->addTab(Search, "&Search");

  // ---- Sort
  FSorts = List("ListSort", this);
  auto* AddSort = NewNamedButton("ButtonAddSort", "A&dd Sort Field", this);
  auto* RemoveSort = NewNamedButton("ButtonRemoveSort", "Re&move", this);
  QWidget* Sort = ListPage(
      FPages,
      "The rows are sorted by these fields, the first first; a field not selected is added to the "
      "fields.",
      Editors, FSorts, AddSort, RemoveSort);
  FSortField = FieldCombo("ComboSortField", Sort);
  FSortDirection = FieldCombo("ComboSortDirection", Sort);
  FSortDirection->addItems({"Ascending", "Descending"});
  AddEditor(Editors, 0, "Fi&eld:", FSortField);
  AddEditor(Editors, 1, "&Ascending or descending:", FSortDirection);
  Editors->setColumnStretch(0, 1);
  FPages->addTab(Sort, "So&rt");

  // ---- SQL
  auto* SQLPage = new QWidget(FPages);
  auto* SQLLayout = new QVBoxLayout(SQLPage);
  FSQL = new QPlainTextEdit(SQLPage);
  FSQL->setObjectName("EditQuerySQL");
  FSQL->setFont(QFont("Liberation Mono"));
  SQLLayout->addWidget(FSQL, 1);
  auto* SQLFoot = new QHBoxLayout;
  FHandEditedNote = new QLabel(SQLPage);
  FHandEditedNote->setObjectName("LabelHandEdited");
  FHandEditedNote->setWordWrap(true);
  auto* Regenerate = NewNamedButton("ButtonRegenerateSQL", "&Make SQL from the Pages", SQLPage);
  SQLFoot->addWidget(FHandEditedNote, 1);
  SQLFoot->addWidget(Regenerate);
  SQLLayout->addLayout(SQLFoot);
  FPages->addTab(SQLPage, "S&QL");

  FStatus = new QLabel(this);
  FStatus->setObjectName("LabelQueryStatus");
  FStatus->setWordWrap(true);
  Layout->addWidget(FStatus);
  AddOKCancelButtons(*this, *Layout);
  resize(760, 500);

  // This has to come before anything that shows a caption. TableCaption reads the aliases loaded
  // here, and TableFields caches its captions and flags on first use, so a later load would not
  // reach tables already cached.
  ReadDictionary();
  try {
    for (const std::string& Table : FSession.GetTableNames(Module.CairnDatabase1.DatabaseName())) {
      auto* Item = new QListWidgetItem(TableCaption(Table), FAvailable);
      // The visible text may be an alias, so the real table name travels in UserRole and the
      // handlers read it from there.
      Item->setData(Qt::UserRole, ToQString(Table));
    }
  } catch (const std::exception& E) {
    FStatus->setText(ToQString(E.what()));
  }

  FName->setText(ToQString(View.Name));
  // A view without a stored design leaves FDesign empty, as for a new query. QueryDesignFromJson
  // throws before the assignment, so a design it rejects leaves FDesign empty too.
  if (!View.Designer.empty()) {
    try {
      FDesign = QueryDesignFromJson(View.Designer);
    } catch (const std::exception& E) {
      FStatus->setText(ToQString(E.what()));
    }
  }
  FHandEdited = View.HandEdited;
  FillPages();
  FillLists();
  // The stored SQL goes in before Changed() decides about it. For a hand-edited view Changed()
  // returns early and this text stays; otherwise it is replaced by SQL built from FDesign.
  SetSQL(ToQString(View.SQL));
  Changed();
  if (FDesign.Tables.empty() && !FHandEdited) FPages->setCurrentIndex(0);

  connect(AddTableButton, &QPushButton::clicked, this, [this] {
    if (const QListWidgetItem* Item = FAvailable->currentItem())
      AddTable(FromQString(Item->data(Qt::UserRole).toString()));
  });
  connect(FAvailable, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* Item) {
    AddTable(FromQString(Item->data(Qt::UserRole).toString()));
  });
  connect(RemoveTableButton, &QPushButton::clicked, this, [this] {
    if (const QListWidgetItem* Item = FSelected->currentItem())
      RemoveTable(FromQString(Item->data(Qt::UserRole).toString()));
  });
  // FillPages clears and refills this list, so ShowJoin can also run in the middle of a refill.
  // That works because FDesign has been changed before FillPages is called, and ShowJoin reads the
  // tables from there.
  connect(FSelected, &QListWidget::currentRowChanged, this, [this] { ShowJoin(); });
  // The activated signal comes from the user's choice and not from setCurrentIndex, so ShowJoin
  // can fill these combos without starting the handlers.
  connect(FJoinTo, &QComboBox::activated, this, [this] {
    // Another table to join to: its fields, and the dictionary's join if it has one.
    const int Row = FSelected->currentRow();
    // Row 0 is the first table, which has no join, and -1 means that no table is selected.
    if (Row <= 0) return;
    const std::string Table = FDesign.Tables[size_t(Row)];
    const std::string Other = FromQString(FJoinTo->currentData().toString());
    for (TQueryJoin& Join : FDesign.Joins)
      if (Join.Table == Table) {
        // The old field pairs belong to the former partner table, so the join starts again as an
        // inner join without pairs. A usable dictionary entry then replaces it.
        Join = TQueryJoin{Table, Other, jtInnerJoin, {}, {}, {}};
        if (const TDictionaryJoin* Entry = DictionaryJoin(Table, Other))
          Join = JoinFromDictionary(*Entry, Table, Other);
      }
    ShowJoin();
    Changed();
  });
  for (QComboBox* Editor : {FJoinType, FJoinField1, FJoinOperator, FJoinField2})
    connect(Editor, &QComboBox::activated, this, [this] { JoinEdited(); });
  // Fields are selected in the order they are ticked.
  connect(FFieldList, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
    // FillPages sets flags, data and ticks on these items, and each of those can raise
    // itemChanged.
    if (FSetting) return;
    const std::vector<TFieldInfo>& Fields =
        TableFields(FromQString(Item->data(Qt::UserRole).toString()));
    const size_t Index = size_t(Item->data(Qt::UserRole + 1).toInt());
    if (Index >= Fields.size()) return;
    const TQueryField Field = Fields[Index].Field;
    // Erasing before adding prevents duplicates and puts a field ticked again at the end. With A
    // and B ticked, unticking A and ticking it once more gives the order B, A.
    std::erase(FDesign.Fields, Field);
    if (Item->checkState() == Qt::Checked) FDesign.Fields.push_back(Field);
    Changed();
  });
  connect(AddCalc, &QPushButton::clicked, this, [this] {
    const TFieldInfo* Field = ComboField(FCalcField);
    // ComboField has put its hint in the status line if the combo is empty. Returning without
    // Changed() matters, since Changed() would clear that hint.
    if (!Field) return;
    FDesign.Calcs.push_back({TQueryCalcFunction(FCalcFunction->currentIndex()), Field->Field});
    FillLists();
    Changed();
  });
  connect(FSearchOperator, &QComboBox::currentIndexChanged, this, [this](int Operator) {
    FSearchValue->setEnabled(Operator != qoIsNull);
    FSearchValue2->setEnabled(Operator == qoBetween);
  });
  connect(AddCriterion, &QPushButton::clicked, this, [this] {
    const TFieldInfo* Field = ComboField(FSearchField);
    if (!Field) return;
    TQueryCriterion Criterion;
    Criterion.Field = Field->Field;
    Criterion.Operator = TQueryOperator(FSearchOperator->currentIndex());
    // Text left over in a disabled editor is not stored: IS NULL keeps no value, and a second
    // value is kept for BETWEEN alone.
    Criterion.Value = Criterion.Operator == qoIsNull ? "" : FromQString(FSearchValue->text());
    Criterion.Value2 = Criterion.Operator == qoBetween ? FromQString(FSearchValue2->text()) : "";
    // The first criterion has nothing before it to be joined to, so its Or stays false whatever
    // the combo says. RemoveTable and the Remove button restore the same rule when the front one
    // goes.
    Criterion.Or = FSearchJoin->currentIndex() == 1 && !FDesign.Criteria.empty();
    try {
      // The SQL text is thrown away; the call is made for the exception it raises on a bad value.
      // The editors keep their text in that case, so the user can correct it.
      CriterionSQL(Criterion);
    } catch (const std::exception& E) {
      // A value the SQL cannot take is refused before it joins the criteria.
      FModule.Prompt().Show(pkWarning, E.what());
      FSearchValue->setFocus();
      return;
    }
    FDesign.Criteria.push_back(Criterion);
    FSearchValue->clear();
    FSearchValue2->clear();
    FillLists();
    Changed();
  });
  connect(AddSort, &QPushButton::clicked, this, [this] {
    const TFieldInfo* Field = ComboField(FSortField);
    if (!Field) return;
    FDesign.Sort.push_back({Field->Field, FSortDirection->currentIndex() == 1});
    FillLists();
    Changed();
  });
  const std::pair<QPushButton*, QListWidget*> Removes[] = {
      {RemoveCalc, FCalcs}, {RemoveCriterion, FCriteria}, {RemoveSort, FSorts}};
  for (const auto& [Remove, From] : Removes)
    connect(Remove, &QPushButton::clicked, this, [this, From = From] {
      // FillLists adds one row per entry in vector order, so the row number is also the index to
      // erase.
      const int Row = From->currentRow();
      if (Row < 0) return;
      if (From == FCalcs) FDesign.Calcs.erase(FDesign.Calcs.begin() + Row);
      if (From == FCriteria) {
        FDesign.Criteria.erase(FDesign.Criteria.begin() + Row);
        // The second criterion may have moved to the front, where an OR would have nothing on its
        // left.
        if (!FDesign.Criteria.empty()) FDesign.Criteria.front().Or = false;
      }
      if (From == FSorts) FDesign.Sort.erase(FDesign.Sort.begin() + Row);
      FillLists();
      Changed();
    });
  connect(FSQL, &QPlainTextEdit::textChanged, this, [this] {
    // SetSQL raises FSetting around its own change, so text made from the pages does not pass for
    // typing.
    if (FSetting) return;
    FHandEdited = true;
    Changed();
  });
  connect(Regenerate, &QPushButton::clicked, this, [this] {
    // Drops the typed text, since Changed() now builds the SQL again. The other pages go on
    // updating FDesign while the SQL is hand-edited, so changes made there in the meantime show up
    // at this point.
    FHandEdited = false;
    Changed();
  });
}

TReportQueryDesigner::~TReportQueryDesigner() = default;

// Loads table aliases, field settings and joins with three separate reads. Each read catches its
// own failure, so a missing dictionary table costs just its own part and the designer still opens.
void TReportQueryDesigner::ReadDictionary() {
  cairn::TCairnQuery Query;
  Query.SetSessionName(FModule.CairnSession1.SessionName());
  Query.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  Query.SetRequestLive(false);
  const auto Read = [&](const char* SQL, const std::function<void()>& Row) {
    try {
      // One query object serves the three statements. Closing and unpreparing first also clears up
      // after a statement that failed before it reached its own Close.
      Query.Close();
      if (Query.Prepared()) Query.UnPrepare();
      Query.SetSQLText(SQL);
      Query.Open();
      for (Query.First(); !Query.Eof(); Query.Next()) Row();
      Query.Close();
    } catch (const std::exception& E) {
      // The designer works without its dictionary: names stand for aliases, joins are made here.
      LogError("TReportQueryDesigner.ReadDictionary", E.what());
    }
  };
  // Reads from the row the query stands on, so it is of use only inside the row callbacks that
  // Read calls.
  const auto Text = [&](const char* Field) { return Query.FieldByName(Field)->AsString(); };
  Read("select TableName, TableAlias from rbTable",
       [&] { FTableAliases[Text("TableName")] = Text("TableAlias"); });
  Read("select TableName, FieldName, FieldAlias, Selectable, Searchable, Sortable, DataType from "
       "rbField",
       [&] {
         TFieldInfo Info;
         Info.Caption = ToQString(Text("FieldAlias"));
         Info.Selectable = DictionaryFlagOn(Text("Selectable"), true);
         Info.Searchable = DictionaryFlagOn(Text("Searchable"), true);
         Info.Sortable = DictionaryFlagOn(Text("Sortable"), true);
         // The dictionary's kind of the field decides how search values are written.
         const std::string Kind = Text("DataType");
         // A kind that is blank or matches no known name leaves DataType unset, and TableFields
         // then keeps the type the dataset reports.
         for (int T = dtString; T <= dtOther; ++T)
           if (!Kind.empty() && cairn::CompareTextNoCase(Kind, DataTypeName(TdaDataType(T))) == 0)
             Info.DataType = TdaDataType(T);
         // Both parts of the key are upper-cased here and again in the lookup in TableFields, so
         // the spelling of the dictionary does not matter. If a field is listed twice, the later
         // row wins.
         FFieldDictionary[{cairn::AnsiUpperCase(Text("TableName")),
                           cairn::AnsiUpperCase(Text("FieldName"))}] = Info;
       });
  Read("select TableName1, TableName2, JoinType, FieldNames1, FieldNames2, Operators from rbJoin",
       [&] {
         FJoins.push_back({Text("TableName1"), Text("TableName2"), Text("JoinType"),
                           Text("FieldNames1"), Text("FieldNames2"), Text("Operators")});
       });
}

// A table CUST with the alias Clients shows as "Clients (CUST)". A blank alias, or one equal to
// the table name, gives the plain name.
QString TReportQueryDesigner::TableCaption(const std::string& Table) const {
  for (const auto& [Name, Alias] : FTableAliases)
    if (SameTable(Name, Table) && !Alias.empty() && Alias != Table)
      return ToQString(Alias) + " (" + ToQString(Table) + ")";
  return ToQString(Table);
}

// Reads a table's fields from the database once and then answers from FFields. Positions in the
// returned vector serve as field indexes in the list and combo items, so the order of a cached
// vector must not change while the dialog is open.
const std::vector<TReportQueryDesigner::TFieldInfo>& TReportQueryDesigner::TableFields(
    const std::string& Table) {
  auto Found = FFields.find(Table);
  if (Found != FFields.end()) return Found->second;
  std::vector<TFieldInfo>& Fields = FFields[Table];
  FDataSet.SetDataName(Table);
  for (const TdaField& Field : FDataSet.GetFieldsForTable()) {
    TFieldInfo Info;
    Info.Field = {Table, Field.FieldName, Field.DataType};
    const auto Entry =
        FFieldDictionary.find({cairn::AnsiUpperCase(Table), cairn::AnsiUpperCase(Field.FieldName)});
    QString Alias = ToQString(Field.FieldName);
    if (Entry != FFieldDictionary.end()) {
      // The dictionary's type goes into the TQueryField itself, so it travels with the field into
      // the design's fields, calculations, criteria and sorting.
      if (Entry->second.DataType) Info.Field.DataType = *Entry->second.DataType;
      Info.Selectable = Entry->second.Selectable;
      Info.Searchable = Entry->second.Searchable;
      Info.Sortable = Entry->second.Sortable;
      // The dictionary's alias shows where the field may be selected.
      if (Info.Selectable && !Entry->second.Caption.isEmpty()) Alias = Entry->second.Caption;
    }
    const QString Name = ToQString(Table) + "." + ToQString(Field.FieldName);
    // An alias Name for the field CNAME of CUST gives "Name  (CUST.CNAME)"; without an alias the
    // caption is "CUST.CNAME". The full name keeps equal aliases in different tables apart.
    Info.Caption = Alias == ToQString(Field.FieldName) ? Name : Alias + "  (" + Name + ")";
    Fields.push_back(Info);
  }
  // FDataSet is shared by the table reads and by the SQL check in done(), so it is not left active
  // between uses.
  FDataSet.SetActive(false);
  return Fields;
}

// A saved design can name a field its table no longer has. It is then shown by its plain name, so
// that the entry can still be seen and removed.
QString TReportQueryDesigner::FieldCaption(const TQueryField& Field) {
  for (const TFieldInfo& Info : TableFields(Field.Table))
    if (Info.Field.Field == Field.Field) return Info.Caption;
  return ToQString(Field.Table + "." + Field.Field);
}

// Returns the first usable entry for the two tables, whichever of them the dictionary names first,
// or null. Entries with a refusal are passed over, so a later one for the same pair can still be
// used. The pointer leads into FJoins, which is filled once by ReadDictionary.
const TDictionaryJoin* TReportQueryDesigner::DictionaryJoin(const std::string& Table,
                                                            const std::string& Other) {
  for (const TDictionaryJoin& Entry : FJoins)
    if (((SameTable(Entry.TableName1, Other) && SameTable(Entry.TableName2, Table)) ||
         (SameTable(Entry.TableName1, Table) && SameTable(Entry.TableName2, Other))) &&
        DictionaryJoinRefusal(Entry).empty())
      return &Entry;
  return nullptr;
}

// Returns the reason the entry cannot be used, or an empty string if it can. DictionaryJoin tests
// for the empty string and ShowJoin displays the reason.
std::string TReportQueryDesigner::DictionaryJoinRefusal(const TDictionaryJoin& Entry) {
  // A join whose fields are gone (a table restructured since) would make SQL that cannot run.
  return DictionaryJoinFault(Entry, [this](const std::string& Table) {
    std::vector<std::string> Names;
    for (const TFieldInfo& Info : TableFields(Table)) Names.push_back(Info.Field.Field);
    return Names;
  });
}

// Before is the number of tables standing ahead of this one, which equals its own index. With
// Before = 3 the loop tries tables 2, 1 and 0; testing T before it is decremented keeps the
// unsigned counter from running below zero.
TQueryJoin TReportQueryDesigner::JoinFor(const std::string& Table, size_t Before) {
  // The nearest earlier table the dictionary joins it to.
  for (size_t T = Before; T-- > 0;) {
    const std::string& Other = FDesign.Tables[T];
    if (const TDictionaryJoin* Entry = DictionaryJoin(Table, Other))
      return JoinFromDictionary(*Entry, Table, Other);
  }
  // Without a dictionary join the table is tied to its direct predecessor with no field pairs, and
  // ShowJoin asks the user to choose them.
  return TQueryJoin{Table, Before ? FDesign.Tables[Before - 1] : "", jtInnerJoin, {}, {}, {}};
}

// A table can be in the query once, because joins and fields refer to it by name. The message for
// a repeat stays visible since this path does not reach Changed().
void TReportQueryDesigner::AddTable(const std::string& Table) {
  if (std::find(FDesign.Tables.begin(), FDesign.Tables.end(), Table) != FDesign.Tables.end()) {
    FStatus->setText(ToQString(Table) + " is in the query already.");
    return;
  }
  // The join is made before the table is added, so the present size is the new table's index: with
  // two tables in the query the third gets Before = 2. The first table gets no join.
  if (!FDesign.Tables.empty()) FDesign.Joins.push_back(JoinFor(Table, FDesign.Tables.size()));
  FDesign.Tables.push_back(Table);
  FillPages();
  // FillPages puts the old selection back, so the new table is selected afterwards and its join
  // comes into view.
  FSelected->setCurrentRow(FSelected->count() - 1);
  Changed();
}

// Takes the table out together with everything that refers to it, then mends the joins of those
// left. Afterwards the first table has no join and the others again join to a table before them.
void TReportQueryDesigner::RemoveTable(const std::string& Table) {
  const auto At = std::find(FDesign.Tables.begin(), FDesign.Tables.end(), Table);
  if (At == FDesign.Tables.end()) return;
  FDesign.Tables.erase(At);
  const auto OfTable = [&](const TQueryField& F) { return F.Table == Table; };
  // This drops the join the table owned. Joins of other tables that point to it through Other stay
  // for the loop further down to replace.
  std::erase_if(FDesign.Joins, [&](const TQueryJoin& J) { return J.Table == Table; });
  std::erase_if(FDesign.Fields, OfTable);
  std::erase_if(FDesign.Calcs, [&](const TQueryCalc& C) { return OfTable(C.Field); });
  std::erase_if(FDesign.Criteria, [&](const TQueryCriterion& C) { return OfTable(C.Field); });
  std::erase_if(FDesign.Sort, [&](const TQuerySort& S) { return OfTable(S.Field); });
  if (!FDesign.Criteria.empty()) FDesign.Criteria.front().Or = false;
  // The first table joins nothing; a table that was joined to the one removed is joined anew.
  if (!FDesign.Tables.empty())
    std::erase_if(FDesign.Joins, [&](const TQueryJoin& J) { return J.Table == FDesign.Tables[0]; });
  // The search covers just the tables before T, since a join may reach back but not forward. With
  // A, B and C where C joins B, removing B leaves A and C; B is not found ahead of C, so JoinFor
  // looks for a join to A.
  for (size_t T = 1; T < FDesign.Tables.size(); ++T)
    for (TQueryJoin& Join : FDesign.Joins)
      if (Join.Table == FDesign.Tables[T] &&
          std::find(FDesign.Tables.begin(), FDesign.Tables.begin() + long(T), Join.Other) ==
              FDesign.Tables.begin() + long(T))
        Join = JoinFor(FDesign.Tables[T], T);
  FillPages();
  FillLists();
  Changed();
}

// Fills the join editors from the selected table's entry in FDesign.Joins, or disables them if it
// has none. Nothing is written to the design here, so it can be called at will to put the editors
// back in step with it.
void TReportQueryDesigner::ShowJoin() {
  // The former value is kept and put back at the end, because this also runs inside FillPages.
  // Setting plain false on leaving would lift the outer guard too early.
  const bool Setting = std::exchange(FSetting, true);
  const int Row = FSelected->currentRow();
  const TQueryJoin* Join = nullptr;
  if (Row > 0)
    for (const TQueryJoin& J : FDesign.Joins)
      if (J.Table == FDesign.Tables[size_t(Row)]) Join = &J;
  FJoinBox->setEnabled(Join != nullptr);
  FJoinTo->clear();
  FJoinField1->clear();
  FJoinField2->clear();
  FJoinNote->clear();
  if (Join) {
    FJoinBox->setTitle("Join of " + TableCaption(Join->Table));
    for (int T = 0; T < Row; ++T) {
      // Just the tables above the selected one are offered. They are added from row 0 up, so T is
      // also the combo index of the current partner.
      FJoinTo->addItem(TableCaption(FDesign.Tables[size_t(T)]),
                       ToQString(FDesign.Tables[size_t(T)]));
      if (FDesign.Tables[size_t(T)] == Join->Other) FJoinTo->setCurrentIndex(T);
    }
    FJoinType->setCurrentIndex(Join->Type);
    // The blank item carries no data, and JoinEdited reads that as no field chosen.
    FJoinField1->addItem("");
    for (const TFieldInfo& Info : TableFields(Join->Other))
      FJoinField1->addItem(Info.Caption, ToQString(Info.Field.Field));
    FJoinField2->addItem("");
    for (const TFieldInfo& Info : TableFields(Join->Table))
      FJoinField2->addItem(Info.Caption, ToQString(Info.Field.Field));
    if (!Join->Fields.empty()) {
      // findData gives -1 for a field its table no longer has, and max turns that into the blank
      // item. The first combo holds the partner's field and the second this table's own, matching
      // OtherFields and Fields.
      FJoinField1->setCurrentIndex(
          std::max(0, FJoinField1->findData(ToQString(Join->OtherFields.front()))));
      FJoinField2->setCurrentIndex(
          std::max(0, FJoinField2->findData(ToQString(Join->Fields.front()))));
      // A pair with no operator, or a blank one, counts as an equality.
      const QString Operator = Join->Operators.empty() || Join->Operators.front().empty()
                                   ? "="
                                   : ToQString(Join->Operators.front());
      FJoinOperator->setCurrentIndex(std::max(0, FJoinOperator->findText(Operator)));
    } else {
      FJoinOperator->setCurrentIndex(0);
    }
    std::string Refused;
    // A refused dictionary entry is looked for just when the join has no pairs. Once fields are
    // chosen, it no longer matters why the dictionary's join was left out.
    for (const TDictionaryJoin& Entry : FJoins)
      if (Join->Fields.empty() && Refused.empty() &&
          ((SameTable(Entry.TableName1, Join->Other) && SameTable(Entry.TableName2, Join->Table)) ||
           (SameTable(Entry.TableName1, Join->Table) && SameTable(Entry.TableName2, Join->Other))))
        Refused = DictionaryJoinRefusal(Entry);
    QString Note = !Refused.empty()
                       ? ToQString(Refused) + " The dictionary's join is not used: choose the "
                                              "fields that join the tables."
                   : Join->Fields.empty()
                       ? "The data dictionary has no join for these tables: choose the fields that "
                         "join them."
                       : QString("Joined on ") + QString::number(Join->Fields.size()) +
                             (Join->Fields.size() == 1 ? " field pair." : " field pairs.");
    if (Join->Fields.size() > 1)
      Note += " Only the first pair is shown; changing it keeps the others.";
    FJoinNote->setText(Note);
  } else {
    FJoinBox->setTitle("Join");
    FJoinNote->setText(
        FDesign.Tables.empty()
            ? "Add the tables the query reads; each one after the first is joined to "
              "one before it."
            : "The first table joins no other.");
  }
  FSetting = Setting;
}

// Writes the join editors back to the selected table's join, touching its first field pair alone.
// A join without pairs gets one when both fields are chosen. Until then ShowJoin is held back,
// because refilling the combos from the design would wipe out the half-made choice.
void TReportQueryDesigner::JoinEdited() {
  if (FSetting) return;
  const int Row = FSelected->currentRow();
  if (Row <= 0) return;
  for (TQueryJoin& Join : FDesign.Joins) {
    if (Join.Table != FDesign.Tables[size_t(Row)]) continue;
    Join.Type = TQueryJoinType(FJoinType->currentIndex());
    const std::string Field1 = FromQString(FJoinField1->currentData().toString());
    const std::string Field2 = FromQString(FJoinField2->currentData().toString());
    if (Field1.empty() || Field2.empty()) {
      if (!Join.Fields.empty()) {
        // OtherFields, Fields and Operators run side by side, one entry per pair, so they lose
        // their front entries together. Operators can be empty, hence its own check.
        Join.OtherFields.erase(Join.OtherFields.begin());
        Join.Fields.erase(Join.Fields.begin());
        if (!Join.Operators.empty()) Join.Operators.erase(Join.Operators.begin());
      }
    } else if (Join.Fields.empty()) {
      Join.OtherFields = {Field1};
      Join.Fields = {Field2};
      Join.Operators = {FromQString(FJoinOperator->currentText())};
    } else {
      Join.OtherFields.front() = Field1;
      Join.Fields.front() = Field2;
      // Operators may be shorter than Fields, even empty, and front() needs an element. The blank
      // entries this adds for further pairs are shown as "=".
      Join.Operators.resize(Join.Fields.size());
      Join.Operators.front() = FromQString(FJoinOperator->currentText());
    }
  }
  // The edited join shows as it now stands, unless only one of its fields is chosen yet.
  if (!FJoinField1->currentData().toString().isEmpty() &&
      !FJoinField2->currentData().toString().isEmpty())
    ShowJoin();
  Changed();
}

// Rebuilds what depends on the set of tables: the table list, the field ticks, the three field
// combos and the join editors. The calculation, criteria and sort lists are left to FillLists.
void TReportQueryDesigner::FillPages() {
  const bool Setting = std::exchange(FSetting, true);
  const int Row = FSelected->currentRow();
  FSelected->clear();
  for (const std::string& Table : FDesign.Tables) {
    auto* Item = new QListWidgetItem(TableCaption(Table), FSelected);
    Item->setData(Qt::UserRole, ToQString(Table));
  }
  // clear() loses the selection, so the row is put back as far as the list still reaches. Row 2
  // becomes row 1 when three tables shrink to two, and an empty list gives -1.
  FSelected->setCurrentRow(std::min(Row, FSelected->count() - 1));
  FFieldList->clear();
  for (const std::string& Table : FDesign.Tables) {
    const std::vector<TFieldInfo>& Fields = TableFields(Table);
    for (size_t I = 0; I < Fields.size(); ++I) {
      if (!Fields[I].Selectable) continue;
      auto* Item = new QListWidgetItem(Fields[I].Caption, FFieldList);
      Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
      Item->setData(Qt::UserRole, ToQString(Table));
      // Fields that may not be selected are skipped, so the list row differs from the index in
      // TableFields. The index is stored for the itemChanged handler.
      Item->setData(Qt::UserRole + 1, int(I));
      const bool Ticked = std::find(FDesign.Fields.begin(), FDesign.Fields.end(),
                                    Fields[I].Field) != FDesign.Fields.end();
      Item->setCheckState(Ticked ? Qt::Checked : Qt::Unchecked);
    }
  }
  FillFieldCombo(FCalcField, false, false);
  FillFieldCombo(FSearchField, true, false);
  FillFieldCombo(FSortField, false, true);
  FSetting = Setting;
  ShowJoin();
}

// Offers the fields of the query's tables, leaving out those the dictionary bars from searching or
// sorting when the matching flag is set. Calculations pass neither flag and so get every field.
void TReportQueryDesigner::FillFieldCombo(QComboBox* Combo, bool TheSearchable, bool TheSortable) {
  Combo->clear();
  for (const std::string& Table : FDesign.Tables) {
    const std::vector<TFieldInfo>& Fields = TableFields(Table);
    for (size_t I = 0; I < Fields.size(); ++I) {
      if ((TheSearchable && !Fields[I].Searchable) || (TheSortable && !Fields[I].Sortable))
        continue;
      // The table name and the field's index in TableFields are stored together, since after
      // filtering the combo row says nothing about either. ComboField reads this same pair back.
      Combo->addItem(Fields[I].Caption, QStringList{ToQString(Table), QString::number(I)});
    }
  }
}

// Returns a pointer into the cached fields, or null if there is nothing to use. An empty combo has
// no current data and so yields an empty list instead of the two parts.
const TReportQueryDesigner::TFieldInfo* TReportQueryDesigner::ComboField(QComboBox* Combo) {
  const QStringList Data = Combo->currentData().toStringList();
  if (Data.size() != 2) {
    FStatus->setText("Add a table on the Tables page first.");
    return nullptr;
  }
  const std::vector<TFieldInfo>& Fields = TableFields(FromQString(Data[0]));
  const size_t Index = size_t(Data[1].toInt());
  return Index < Fields.size() ? &Fields[Index] : nullptr;
}

// Shows the calculations, criteria and sort fields with one row per entry, in order. The Remove
// buttons use the row as an index, so an entry must not be skipped or sorted here.
void TReportQueryDesigner::FillLists() {
  FCalcs->clear();
  for (const TQueryCalc& Calc : FDesign.Calcs)
    FCalcs->addItem(QString(CalcFunctionSQL(Calc.Function)) + " of " + FieldCaption(Calc.Field) +
                    "  as " + ToQString(CalcFieldName(Calc)));
  FCriteria->clear();
  for (size_t I = 0; I < FDesign.Criteria.size(); ++I) {
    const TQueryCriterion& C = FDesign.Criteria[I];
    QString Text = I == 0 ? "" : C.Or ? "OR  " : "AND  ";
    Text += FieldCaption(C.Field) + "  " + QueryOperatorName(C.Operator);
    if (C.Operator != qoIsNull) Text += "  " + ToQString(C.Value);
    if (C.Operator == qoBetween) Text += "  and  " + ToQString(C.Value2);
    FCriteria->addItem(Text);
  }
  FSorts->clear();
  for (const TQuerySort& S : FDesign.Sort)
    FSorts->addItem(FieldCaption(S.Field) + (S.Descending ? "  descending" : "  ascending"));
}

// The guard keeps textChanged from marking the query as hand-edited when the text comes from code.
void TReportQueryDesigner::SetSQL(const QString& Text) {
  const bool Setting = std::exchange(FSetting, true);
  FSQL->setPlainText(Text);
  FSetting = Setting;
}

// Belongs at the end of an edit to the design. It clears the status line, so a message meant to
// last has to be set after it or on a path that does not call it.
void TReportQueryDesigner::Changed() {
  FStatus->clear();
  if (FHandEdited) {
    FHandEditedNote->setText(
        "The SQL is edited by hand and kept as typed: the other pages no longer change it.");
    // The text the user typed is left alone, though FDesign may have changed.
    return;
  }
  FHandEditedNote->setText("The SQL is made from the other pages.");
  if (FDesign.Tables.empty()) {
    SetSQL("");
    return;
  }
  // A design is often unfinished while it is being put together, for instance when a join has no
  // fields yet. An exception from the builder therefore just empties the SQL and goes to the
  // status line, and the design is kept.
  try {
    SetSQL(ToQString(BuildQuerySQL(FDesign)));
  } catch (const std::exception& E) {
    SetSQL("");
    FStatus->setText(ToQString(E.what()));
  }
}

// Builds the result from what the dialog now shows. done() checks this same snapshot, so the name
// and SQL it tests are trimmed just as the caller gets them.
TReportDataView TReportQueryDesigner::DataView() const {
  TReportDataView View;
  View.Name = FromQString(FName->text().trimmed());
  View.SQL = FromQString(FSQL->toPlainText().trimmed());
  View.HandEdited = FHandEdited;
  // The design is stored even if the SQL was edited by hand, so the pages can be filled again next
  // time and the SQL remade from them. Without tables the field stays empty.
  if (!FDesign.Tables.empty()) View.Designer = QueryDesignJson(FDesign);
  return View;
}

// Turns Return and the keypad's Enter in either value editor into a click on Add Criterion.
// Returning true ends the key there; other events take their normal course.
bool TReportQueryDesigner::eventFilter(QObject* Watched, QEvent* Event) {
  if ((Watched == FSearchValue || Watched == FSearchValue2) && Event->type() == QEvent::KeyPress) {
    const int Key = static_cast<QKeyEvent*>(Event)->key();
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
      FAddCriterion->click();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// Accepting and rejecting both come through here. Cancel closes at once, while OK has to pass the
// checks in turn; a failed one returns without calling QDialog::done, which leaves the dialog open
// with its contents.
void TReportQueryDesigner::done(int Result) {
  if (Result != QDialog::Accepted) return QDialog::done(Result);
  const TReportDataView View = DataView();
  if (View.Name.empty()) {
    FModule.Prompt().Show(pkWarning, "Please give the data view a name.");
    FName->setFocus();
    return;
  }
  // Names that differ just in case count as the same. The list must not hold the name of the view
  // being edited, or pressing OK without renaming it would be refused.
  for (const std::string& Taken : FTakenNames)
    if (cairn::CompareTextNoCase(Taken, View.Name) == 0) {
      FModule.Prompt().Show(pkWarning,
                            "The report has a data view named \"" + View.Name + "\" already.");
      FName->setFocus();
      return;
    }
  // Changed() has caught any error from the builder and left the SQL empty. Building once more
  // here brings the reason back as a warning, before the empty text is sent to be read.
  if (!FHandEdited) {
    try {
      BuildQuerySQL(FDesign);
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkWarning, E.what());
      return;
    }
  }
  try {
    // The check can fail in two ways, by a message through the callback or by an exception. Shown
    // records the first, since the call returns normally in that case.
    bool Shown = false;
    FResultFields = FDataSet.GetFieldsForSQL(View.SQL, [&](const std::string& Text) {
      Shown = true;
      FModule.Prompt().Show(pkError, Text);
    });
    if (Shown) {
      // The SQL the engine cannot read stays on screen to be put right.
      FPages->setCurrentWidget(FSQL->parentWidget());
      return;
    }
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  // Reached with Accepted just after the checks have passed, so FResultFields then holds the
  // fields of the SQL being accepted.
  QDialog::done(Result);
}

}  // namespace bv
