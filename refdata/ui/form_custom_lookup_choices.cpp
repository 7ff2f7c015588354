/*
 * The dialog edits custom lookup choices in a grid whose cells are live widgets. FRows holds the
 * data, and row N of the grid always shows element N of it. A user's change goes from the widget
 * to its setter, which updates FRows, adjusts dependent widgets and saves the row at once, so
 * there is no separate save step. FFilling mutes the setters while the code itself fills the grid.
 * Errors from the rules are logged and shown, and the dialog stays open.
 */
#include "refdata/ui/form_custom_lookup_choices.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/edit_limits.h"
#include "app/ui/qt_text.h"

namespace bv {

namespace {

// The order must match the header labels set in the constructor, since the values serve as grid
// column numbers.
enum TColumn { colDialogue, colFieldName, colCode, colChoice };

}  // namespace

TFormCustomLookupChoices::TFormCustomLookupChoices(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(std::make_unique<TCustomLookupRules>(Module)) {
  setObjectName("FormCustomLookupChoices");
  setWindowTitle("Custom Lookup Choices");
  auto* Layout = new QVBoxLayout(this);
  FGrid = new QTableWidget(0, 4, this);
  FGrid->setObjectName("wwDBGrid1");
  FGrid->setHorizontalHeaderLabels({"Dialogue", "Field Name", "Stored Code", "Choice"});
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->verticalHeader()->hide();
  const int Char = FGrid->fontMetrics().averageCharWidth();
  FGrid->setColumnWidth(colDialogue, Char * 18);
  FGrid->setColumnWidth(colFieldName, Char * 44);
  FGrid->setColumnWidth(colCode, Char * 12);
  FGrid->horizontalHeader()->setStretchLastSection(true);
  FGrid->setMinimumSize(Char * 130, 300);
  Layout->addWidget(FGrid, 1);
  auto* Bottom = new QHBoxLayout;
  auto* Insert = new QPushButton("&Insert", this);
  Insert->setObjectName("NavigatorInsert");
  Insert->setToolTip("Add a choice");
  Insert->setAutoDefault(false);
  auto* Delete = new QPushButton("&Delete", this);
  Delete->setObjectName("NavigatorDelete");
  Delete->setToolTip("Delete the current choice");
  Delete->setAutoDefault(false);
  auto* Close = new QPushButton("Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  Bottom->addWidget(Insert);
  Bottom->addWidget(Delete);
  Bottom->addStretch();
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
  connect(Insert, &QPushButton::clicked, this, [this] { InsertRow(); });
  connect(Delete, &QPushButton::clicked, this, [this] { DeleteRow(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  resize(Char * 150, 480);
}

TFormCustomLookupChoices::~TFormCustomLookupChoices() = default;

void TFormCustomLookupChoices::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Loads the choices on the first showing only, so showing the dialog again does not reread them.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormCustomLookupChoices::FormShow() {
  try {
    // If the read fails, FRows keeps what it had, which is nothing on the first showing, and the
    // grid is still drawn from it.
    FRows = FRules->Choices();
  } catch (const std::exception& E) {
    LogError("TFormCustomLookupChoices.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload();
}

const std::vector<std::string>& TFormCustomLookupChoices::FieldNames(const std::string& Dialogue) {
  // Every dialogue other than the assessments one, a blank one included, gets the NAPIS field
  // names.
  const std::string Key = Dialogue == AssessmentsDialogue ? std::string(AssessmentsDialogue)
                                                          : std::string(NAPISDialogue);
  auto It = FFieldNames.find(Key);
  if (It != FFieldNames.end()) return It->second;
  std::vector<std::string> Names;
  try {
    Names = FRules->FieldNames(Key);
  } catch (const std::exception& E) {
    LogError("TFormCustomLookupChoices.FieldNames", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // A failed read stores its empty list too, so the error is not shown again for each further row
  // of that dialogue.
  return FFieldNames.emplace(Key, std::move(Names)).first->second;
}

void TFormCustomLookupChoices::Reload() {
  // Emptying the grid destroys its widgets, and one losing focus may report that editing has
  // finished; with the flag set, the setters ignore it.
  FFilling = true;
  FGrid->setRowCount(0);
  for (int Row = 0; Row < static_cast<int>(FRows.size()); ++Row) AddRow(Row);
  FFilling = false;
}

void TFormCustomLookupChoices::FillFieldNames(int Row) {
  auto* Combo = qobject_cast<QComboBox*>(FGrid->cellWidget(Row, colFieldName));
  if (!Combo) return;
  const TLookupChoice& Choice = FRows[static_cast<size_t>(Row)];
  // This also runs inside Reload and InsertRow, where the flag is already set, so the earlier
  // value is put back rather than false.
  const bool Was = FFilling;
  FFilling = true;
  Combo->clear();
  Combo->addItem(QString());
  for (const std::string& Name : FieldNames(Choice.Dialogue)) Combo->addItem(ToQString(Name));
  // A stored name the table no longer offers stays shown.
  if (!Choice.FieldName.empty() && Combo->findText(ToQString(Choice.FieldName)) < 0)
    Combo->addItem(ToQString(Choice.FieldName));
  // Index 0 is the blank entry. An empty stored name selects it, and so would a search that finds
  // nothing and returns -1.
  Combo->setCurrentIndex(std::max(0, Combo->findText(ToQString(Choice.FieldName))));
  FFilling = Was;
}

// The handlers connected here capture the row number, so they hold only while no row above is
// removed. That is why DeleteRow rebuilds the whole grid.
void TFormCustomLookupChoices::AddRow(int Row) {
  const TLookupChoice& Choice = FRows[static_cast<size_t>(Row)];
  FGrid->insertRow(Row);
  auto* Dialogue = new QComboBox(FGrid);
  Dialogue->setObjectName(QString("wwDBComboBoxDialogue%1").arg(Row));
  Dialogue->addItems({QString(), ToQString(AssessmentsDialogue), ToQString(NAPISDialogue)});
  Dialogue->setCurrentIndex(std::max(0, Dialogue->findText(ToQString(Choice.Dialogue))));
  connect(Dialogue, &QComboBox::activated, this,
          [this, Row, Dialogue] { SetDialogue(Row, Dialogue->currentText()); });
  FGrid->setCellWidget(Row, colDialogue, Dialogue);

  auto* Field = new QComboBox(FGrid);
  Field->setObjectName(QString("wwDBComboBoxFieldName%1").arg(Row));
  // The combo must be in its cell before it is filled, because FillFieldNames looks it up through
  // the grid.
  FGrid->setCellWidget(Row, colFieldName, Field);
  FillFieldNames(Row);
  connect(Field, &QComboBox::activated, this,
          [this, Row, Field] { SetFieldName(Row, Field->currentText()); });

  auto* Code = new QLineEdit(ToQString(Choice.Code), FGrid);
  Code->setObjectName(QString("EditStoredCode%1").arg(Row));
  // The permitted code length depends on the field name, so SetFieldName sets this limit again
  // when the name changes.
  LimitTextEdit(*Code, LookupCodeLength(Choice.FieldName));
  connect(Code, &QLineEdit::editingFinished, this,
          [this, Row, Code] { SetCode(Row, Code->text()); });
  FGrid->setCellWidget(Row, colCode, Code);

  auto* Text = new QLineEdit(ToQString(Choice.Choice), FGrid);
  Text->setObjectName(QString("EditChoice%1").arg(Row));
  LimitTextEdit(*Text, 50);
  connect(Text, &QLineEdit::editingFinished, this,
          [this, Row, Text] { SetChoice(Row, Text->text()); });
  FGrid->setCellWidget(Row, colChoice, Text);
}

// Saves one row after each edit. On an error the row keeps the entered values on screen and in
// FRows, and the next edit of that row tries again.
void TFormCustomLookupChoices::Commit(int Row) {
  TLookupChoice& Choice = FRows[static_cast<size_t>(Row)];
  try {
    // An incomplete row is left as it is, unsaved and without a word.
    FRules->Save(Choice);
  } catch (const std::exception& E) {
    LogError("TFormCustomLookupChoices.Post", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TFormCustomLookupChoices::SetDialogue(int Row, const QString& Dialogue) {
  if (FFilling || Row < 0 || Row >= static_cast<int>(FRows.size())) return;
  FRows[static_cast<size_t>(Row)].Dialogue = FromQString(Dialogue);
  // Brings the combo into line when the call did not come from it. Selecting by code does not emit
  // activated, so this cannot call the setter again.
  if (auto* Combo = qobject_cast<QComboBox*>(FGrid->cellWidget(Row, colDialogue)))
    Combo->setCurrentIndex(std::max(0, Combo->findText(Dialogue)));
  // The field name chosen earlier is kept: if the new dialogue's list lacks it, it is added at the
  // end and stays selected.
  FillFieldNames(Row);
  Commit(Row);
}

void TFormCustomLookupChoices::SetFieldName(int Row, const QString& FieldName) {
  if (FFilling || Row < 0 || Row >= static_cast<int>(FRows.size())) return;
  TLookupChoice& Choice = FRows[static_cast<size_t>(Row)];
  Choice.FieldName = FromQString(FieldName);
  FillFieldNames(Row);
  // The stored code may hold as many characters as the field allows.
  if (auto* Code = qobject_cast<QLineEdit*>(FGrid->cellWidget(Row, colCode))) {
    const int Length = LookupCodeLength(Choice.FieldName);
    LimitTextEdit(*Code, Length);
    // A code that is too long for the new field is cut, so "ABC" becomes "AB" when the limit is 2.
    // It is then read back, so that FRows and the edit agree.
    if (Code->text().size() > Length) Code->setText(Code->text().left(Length));
    Choice.Code = FromQString(Code->text());
  }
  Commit(Row);
}

void TFormCustomLookupChoices::SetCode(int Row, const QString& Code) {
  if (FFilling || Row < 0 || Row >= static_cast<int>(FRows.size())) return;
  TLookupChoice& Choice = FRows[static_cast<size_t>(Row)];
  // Cut here as well, so the limit also holds for text that did not come through the limited edit.
  Choice.Code = FromQString(Code.left(LookupCodeLength(Choice.FieldName)));
  if (auto* Edit = qobject_cast<QLineEdit*>(FGrid->cellWidget(Row, colCode)))
    if (Edit->text() != ToQString(Choice.Code)) Edit->setText(ToQString(Choice.Code));
  Commit(Row);
}

void TFormCustomLookupChoices::SetChoice(int Row, const QString& Choice) {
  if (FFilling || Row < 0 || Row >= static_cast<int>(FRows.size())) return;
  FRows[static_cast<size_t>(Row)].Choice = FromQString(Choice);
  if (auto* Edit = qobject_cast<QLineEdit*>(FGrid->cellWidget(Row, colChoice)))
    if (Edit->text() != Choice) Edit->setText(Choice);
  Commit(Row);
}

void TFormCustomLookupChoices::InsertRow() {
  // The new row exists only in the list and the grid; the first save is tried once one of its
  // cells is changed.
  FRows.push_back({});
  FFilling = true;
  AddRow(static_cast<int>(FRows.size()) - 1);
  FFilling = false;
  FGrid->setCurrentCell(FGrid->rowCount() - 1, colDialogue);
  if (QWidget* Editor = FGrid->cellWidget(FGrid->rowCount() - 1, colDialogue)) Editor->setFocus();
}

void TFormCustomLookupChoices::DeleteRow() {
  const int Row = FGrid->currentRow();
  if (Row < 0 || Row >= static_cast<int>(FRows.size())) return;
  if (FModule.Prompt().Ask(pkConfirmation, "Delete record?", pbOKCancel) != paOK) return;
  try {
    // A row whose number is 0 has no stored record to delete and is just taken off the list.
    if (FRows[static_cast<size_t>(Row)].RecordID != 0)
      FRules->Delete(FRows[static_cast<size_t>(Row)].RecordID);
    // Reached only when the stored delete did not throw, so a record that could not be deleted
    // stays in the grid.
    FRows.erase(FRows.begin() + Row);
  } catch (const std::exception& E) {
    LogError("TFormCustomLookupChoices.Delete", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Rebuilding gives the rows below the deleted one handlers with their new numbers.
  Reload();
  // Selects the row that moved up, or the new last one: deleting row 2 of three leaves two rows,
  // and min(2, 1) selects row 1.
  if (FGrid->rowCount() > 0) FGrid->setCurrentCell(std::min(Row, FGrid->rowCount() - 1), 0);
}

}  // namespace bv
