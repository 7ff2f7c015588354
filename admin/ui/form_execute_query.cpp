/*
 * Lets the user load, type or paste a statement, runs it through FRunner and shows its rows in a
 * grid. Each change of the memo is passed to the runner by MemoSQLChange, and the Execute button
 * follows what the runner then says of the text. During a run the runner calls back through hooks
 * to ask for a parameter, to announce its start and to report progress. FModel reads the runner's
 * own statement, so it is reloaded around a run and on close to keep the grid in step.
 */
#include "admin/ui/form_execute_query.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/qt_text.h"
#include "engine/access/query.h"

namespace bv {

// OK is enabled while the field holds text, so an accepted dialog has at least one character,
// which may be a space. Esc and the close box reject the dialog, and the caller takes that as no
// value.
TFormQueryParameter::TFormQueryParameter(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormQueryParameter");
  setWindowTitle("Query Parameter");
  FLabel = new QLabel("Enter the query parameter:", this);
  FLabel->setObjectName("Label1");
  FEdit = new QLineEdit(this);
  FEdit->setObjectName("EditParameter");
  FEdit->setMinimumWidth(280);
  FLabel->setBuddy(FEdit);
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  FOK->setEnabled(false);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(FOK);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FLabel);
  Layout->addWidget(FEdit);
  Layout->addLayout(Buttons);
  connect(FEdit, &QLineEdit::textChanged, this,
          [this](const QString& Text) { FOK->setEnabled(!Text.isEmpty()); });
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
}

TFormExecuteQuery::TFormExecuteQuery(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRunner(Module) {
  setObjectName("FormExecuteQuery");
  setWindowTitle("Execute Update Query Utility");
  resize(720, 520);

  FLoadGroup = new QGroupBox("Select a System Query to load", this);
  FLoadGroup->setObjectName("GroupBoxLoad");
  FQueries = new QComboBox(FLoadGroup);
  FQueries->setObjectName("ComboBoxQueries");
  FQueries->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FLoad = new QPushButton("Load", FLoadGroup);
  FLoad->setObjectName("ButtonLoad");
  FLoad->setEnabled(false);
  auto* LoadRow = new QHBoxLayout(FLoadGroup);
  LoadRow->addWidget(FQueries, 1);
  LoadRow->addWidget(FLoad);

  FPages = new QTabWidget(this);
  FPages->setObjectName("PageControl1");
  FMemo = new QPlainTextEdit;
  FMemo->setObjectName("MemoSQL");
  FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont Fixed("Liberation Mono");
  Fixed.setStyleHint(QFont::Monospace);
  FMemo->setFont(Fixed);
  FMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  // Lets eventFilter see key presses before the memo handles them.
  FMemo->installEventFilter(this);
  FPages->addTab(FMemo, "Query to be Executed");
  FGrid = new QTableView;
  FGrid->setObjectName("DBGridResults");
  FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 6);
  // The model is bound to the runner's statement once, for the life of the window. FRunner is
  // declared before FModel and so destroyed after it. The view does not own the model; FModel
  // does.
  FModel = std::make_unique<TDataSetGridModel>(FRunner.Statement());
  FModel->SetAllFields(true);
  FGrid->setModel(FModel.get());
  FPages->addTab(FGrid, "Query Results");

  FExecute = new QPushButton("&Execute", this);
  FExecute->setObjectName("ButtonExecute");
  FExecute->setEnabled(false);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("ProgressBar1");
  FProgress->setRange(0, 100);
  FProgress->setValue(0);
  FClose = new QPushButton("&Close", this);
  FClose->setObjectName("ButtonClose");
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(FExecute);
  Bottom->addWidget(FProgress, 1);
  Bottom->addWidget(FClose);

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(FLoadGroup);
  Layout->addWidget(FPages, 1);
  Layout->addLayout(Bottom);

  // Index -1 means that nothing is selected, so there is no name to load.
  connect(FQueries, &QComboBox::currentIndexChanged, this,
          [this](int Index) { FLoad->setEnabled(Index >= 0); });
  connect(FLoad, &QPushButton::clicked, this, &TFormExecuteQuery::ButtonLoadClick);
  connect(FExecute, &QPushButton::clicked, this, &TFormExecuteQuery::ButtonExecuteClick);
  connect(FClose, &QPushButton::clicked, this, &QDialog::close);
  connect(FMemo, &QPlainTextEdit::textChanged, this, &TFormExecuteQuery::MemoSQLChange);
  // This menu replaces the memo's standard one, whose Paste would change the text without a key
  // press and so without the call to TextTyped.
  connect(FMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    QMenu Menu(this);
    Menu.addAction("Paste", this, &TFormExecuteQuery::PasteClick);
    Menu.exec(FMemo->mapToGlobal(At));
  });
  connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    QMenu Menu(this);
    Menu.addAction("Export results", this, &TFormExecuteQuery::ExportResultsClick);
    Menu.exec(FGrid->mapToGlobal(At));
  });
}

// Defined here because unique_ptr needs the complete TDataSetGridModel to delete it, and the
// header just declares that class.
TFormExecuteQuery::~TFormExecuteQuery() = default;

void TFormExecuteQuery::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FShown) return;
  // A second show must not fill the combo box again, as addItem would append the names once more.
  FShown = true;
  FPages->setCurrentIndex(0);
  try {
    if (!QueriesTableExists(FModule)) {
      // The message becomes the only item. Adding it to an empty box also selects it and so
      // enables Load; disabling the whole group takes that back.
      FQueries->addItem(ToQString(QueriesTableMissingText));
      FLoadGroup->setEnabled(false);
      return;
    }
    for (const std::string& Name : FRunner.StoredQueryNames()) FQueries->addItem(ToQString(Name));
    // The first name added becomes current by itself. Going back to -1 makes the user choose and
    // turns Load off again.
    FQueries->setCurrentIndex(-1);
  } catch (const std::exception&) {
    ShowError("TFormExecuteQuery.FormShow");
  }
}

void TFormExecuteQuery::closeEvent(QCloseEvent* Event) {
  // The runner closes first; the reload then keeps the grid from showing rows of a closed
  // statement.
  FRunner.Close();
  FModel->Reload();
  QDialog::closeEvent(Event);
}

// Watches without consuming: the event goes on to the base class, so the memo still gets the key.
// Every key press counts, also one that leaves the text unchanged.
bool TFormExecuteQuery::eventFilter(QObject* Watched, QEvent* Event) {
  // A key typed into the text makes it the user's own, no longer the stored statement.
  if (Watched == FMemo && Event->type() == QEvent::KeyPress) FRunner.TextTyped();
  return QDialog::eventFilter(Watched, Event);
}

// Call it from a catch block, as the bare throw needs an exception in flight to raise again.
void TFormExecuteQuery::ShowError(const char* Context) {
  try {
    throw;
  } catch (const std::exception& E) {
    LogException(Context, std::current_exception());
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Runs on typed, pasted and loaded text alike, so the runner holds what the memo shows. Empty
// lines are kept: "a", an empty line and "b" give three lines, and an empty memo gives one empty
// line.
void TFormExecuteQuery::MemoSQLChange() {
  std::vector<std::string> Lines;
  for (const QString& Line : FMemo->toPlainText().split('\n')) Lines.push_back(FromQString(Line));
  FRunner.SetText(std::move(Lines));
  FExecute->setEnabled(FRunner.Executable());
}

void TFormExecuteQuery::PasteClick() {
  // Comes before the insertion, because insertPlainText fires textChanged at once and the runner
  // should know by then that the text is the user's.
  FRunner.TextTyped();
  FMemo->insertPlainText(QApplication::clipboard()->text());
}

// Setting the memo's text runs MemoSQLChange, which hands the lines back to the runner and updates
// Execute. If the load fails, the memo keeps its old text.
void TFormExecuteQuery::ButtonLoadClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FProgress->setValue(0);
  try {
    std::vector<std::string> Lines = FRunner.LoadStoredQuery(FromQString(FQueries->currentText()));
    QStringList Text;
    for (const std::string& Line : Lines) Text << ToQString(Line);
    // The name stays the current statement's: setting the text is no key typed.
    FMemo->setPlainText(Text.join('\n'));
    FPages->setCurrentIndex(0);
  } catch (const std::exception&) {
    QApplication::restoreOverrideCursor();
    ShowError("TFormExecuteQuery.ButtonLoadClick");
    return;
  }
  QApplication::restoreOverrideCursor();
}

void TFormExecuteQuery::ButtonExecuteClick() {
  // Both buttons stay off until Restore, so neither can start a second run or a close while
  // Execute is still working.
  FExecute->setEnabled(false);
  FClose->setEnabled(false);
  FProgress->setValue(0);
  bool Busy = false;
  // Takes the wait cursor off just when Starting has put it on, since a run may end before that
  // point. Clearing Busy keeps a further call from taking off a cursor twice.
  const auto Restore = [&] {
    if (Busy) QApplication::restoreOverrideCursor();
    Busy = false;
    FExecute->setEnabled(FRunner.Executable());
    FClose->setEnabled(true);
  };
  try {
    FModel->Reload();
    TQueryRunner::THooks Hooks;
    // A dialog left without OK gives nullopt, which the runner can tell from any text.
    Hooks.AskParameter = [this](const std::string& Prompt) -> std::optional<std::string> {
      TFormQueryParameter Dialog(this);
      Dialog.Label1()->setText(ToQString(Prompt));
      if (RunModal(Dialog, OnDialogShown) != QDialog::Accepted) return std::nullopt;
      return FromQString(Dialog.EditParameter()->text());
    };
    Hooks.Starting = [&Busy] {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      Busy = true;
    };
    Hooks.Progress = [this](int Percent) {
      FProgress->setValue(Percent);
      // Lets the bar repaint while Execute holds the event loop. User input is left out, so clicks
      // and keys wait until later.
      QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    const TQueryRunner::TOutcome Outcome = FRunner.Execute(Hooks);
    FModel->Reload();
    // Outcomes other than eoOpened have no rows to show and leave the current page in front.
    if (Outcome == TQueryRunner::eoOpened) FPages->setCurrentIndex(1);
  } catch (const std::exception&) {
    // Comes before the message so that the cursor and buttons are back to normal while it is
    // shown.
    Restore();
    FModel->Reload();
    ShowError("TFormExecuteQuery.ButtonExecuteClick");
    return;
  }
  Restore();
}

void TFormExecuteQuery::ExportResultsClick() {
  ExportGrid(this, FModule, *FModel, "Query Results", OnDialogShown,
             "TFormExecuteQuery.ExportResultsClick");
}

}  // namespace bv
