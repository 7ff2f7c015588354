/*
 * Drives a two-page wizard that collects report options and starts the chosen report. The values
 * live in the shared ARReportOptions, not in the window; the edits only show them, and Leave
 * checks typed text before storing it there. Focus events reach Leave through eventFilter, and
 * RunReport calls it directly for the edit still in use. RunReport then copies the options,
 * returns to the list page and prints from the copy. Each showing of the window starts again from
 * default values.
 */
#include "billing/ui/form_ar_reports.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/organisation_rules.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_ar_system.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// The part after the semicolon is for negative amounts, which appear in brackets.
constexpr const char* ReportsMoneyFormat = "#,###,##0.00#;(#,###,##0.00#)";

// Gives no value when the billing main window is absent, its company table is closed or the field
// is null; DefaultARReportOptions then has to manage without it.
std::optional<int32_t> CompanyNumber(const char* Field) {
  TFormARSystem* Main = TFormARSystem::Current();
  if (Main == nullptr || !Main->Billing().tblCompany->Active()) return std::nullopt;
  const TField* F = Main->Billing().tblCompany->FieldByName(Field);
  return F->IsNull() ? std::nullopt : std::optional<int32_t>(F->AsInteger());
}

}  // namespace

TfrmARReports::TfrmARReports(TDataModule1& Core, QWidget* Parent)
    : QWidget(Parent, Qt::Window), FCore(Core) {
  setObjectName("frmARReports");
  setWindowTitle("AR Reports");
  auto* Layout = new QVBoxLayout(this);
  // The pages are told apart by index: 0 is the list and 1 the options, as OnOptions and Back
  // expect.
  FPages = new QStackedWidget(this);
  auto* ListPage = new QWidget(FPages);
  auto* ListLayout = new QVBoxLayout(ListPage);
  ListLayout->addWidget(new QLabel("Choose a report.", ListPage));
  FList = new QListWidget(ListPage);
  FList->setObjectName("ListBoxReports");
  // Chosen casts the row number straight to TARReport, so the rows must stand in the order of the
  // enum's values, starting at 0.
  for (TARReport Report : {arAgedTrialBalance, arHistory, arStatements, arLabels})
    FList->addItem(ARReportName(Report));
  ListLayout->addWidget(FList);
  FPages->addWidget(ListPage);

  auto* Options = new QWidget(FPages);
  Options->setObjectName("PanelOptions");
  auto* Grid = new QGridLayout(Options);
  FTitle = new QLabel(Options);
  FTitle->setObjectName("LabelTitle");
  QFont Bold = FTitle->font();
  Bold.setBold(true);
  Bold.setPointSizeF(Bold.pointSizeF() * 1.2);
  FTitle->setFont(Bold);
  Grid->addWidget(FTitle, 0, 0, 1, 2);
  FAsOf = NewDateEdit(Options, "EditAsOf", std::nullopt);
  // SetAsOfDate1 writes the shifted date back into this same edit, which may signal again.
  // ShiftedAsOfDate therefore has to leave a date it has already shifted unchanged.
  connect(FAsOf, &TDBDateEdit::dateChanged, this, [this](const QDate& Date) {
    if (Date.isValid()) SetAsOfDate1(ShiftedAsOfDate(TFormDateSelectionBase::FromQDate(Date)));
  });
  FYear = new QLineEdit(Options);
  FYear->setObjectName("EditYear");
  // Two digits are typed, but the year is shown in full when not being edited; a limit of 2 would
  // cut 2024 to 20.
  FYear->setMaxLength(4);
  FCustomer = new QComboBox(Options);
  FCustomer->setObjectName("ComboBoxCustomer");
  FCurrency = new QComboBox(Options);
  FCurrency->setObjectName("ComboBoxCurrency");
  FCurrency->hide();
  FMinOwing = new QLineEdit(Options);
  FMinOwing->setObjectName("EditMinOwing");
  FMinDays = new QLineEdit(Options);
  FMinDays->setObjectName("EditMinDays");
  // Returns the label so that a caption can be hidden together with its edit.
  const auto Row = [&](int At, const char* Caption, QWidget* Edit) {
    auto* Label = new QLabel(Caption, Options);
    Label->setBuddy(Edit);
    Grid->addWidget(Label, At, 0);
    Grid->addWidget(Edit, At, 1);
    return Label;
  };
  FOtherRows[0] = Row(1, "&As of:", FAsOf);
  FOtherRows[1] = FAsOf;
  FYearRow[0] = Row(2, "2-digit &Year:", FYear);
  FYearRow[1] = FYear;
  // This label is not kept because the customer row stays visible for all the reports.
  Row(3, "&Customer:", FCustomer);
  FOtherRows[2] = Row(4, "Min &Owing:", FMinOwing);
  FOtherRows[3] = FMinOwing;
  FOtherRows[4] = Row(5, "Min &Days Old:", FMinDays);
  FOtherRows[5] = FMinDays;
  Grid->setRowStretch(6, 1);
  Grid->setColumnStretch(1, 1);
  FPages->addWidget(Options);
  Layout->addWidget(FPages, 1);

  auto* Buttons = new QHBoxLayout;
  FBack = new QPushButton("< &Back", this);
  FBack->setObjectName("btnBack");
  FNext = new QPushButton("&Next >", this);
  FNext->setObjectName("btnNext");
  FNext->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("btnCancel");
  // A click does not take the focus: Next checks the value being edited once, itself.
  for (QPushButton* Button : {FBack, FNext, Cancel}) Button->setFocusPolicy(Qt::TabFocus);
  Buttons->addStretch(1);
  Buttons->addWidget(FBack);
  Buttons->addWidget(FNext);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(FBack, &QPushButton::clicked, this, &TfrmARReports::Back);
  connect(FNext, &QPushButton::clicked, this, &TfrmARReports::Next);
  connect(Cancel, &QPushButton::clicked, this, &QWidget::close);
  connect(FList, &QListWidget::itemDoubleClicked, this, &TfrmARReports::Next);
  // The filter sees these edits gain and lose the focus, which is how typed values get checked.
  for (QWidget* Edit :
       std::initializer_list<QWidget*>{FAsOf, FYear, FCustomer, FMinOwing, FMinDays})
    Edit->installEventFilter(this);
  const int M = fontMetrics().horizontalAdvance("M");
  resize(M * 30, fontMetrics().height() * 18);
}

// ---- Values

TDateTime TfrmARReports::GetAsOfDate1() const {
  return ARReportOptions().AsOfDate;
}

void TfrmARReports::SetAsOfDate1(TDateTime Value) {
  ARReportOptions().AsOfDate = Value;
  FAsOf->setDate(TFormDateSelectionBase::ToQDate(Value));
}

void TfrmARReports::SetGLYear(int32_t Value) {
  ARReportOptions().GLYear = Value;
  // Keeps the form that suits the moment: setting the year while its edit has the focus must not
  // replace the short form with the full year.
  ShowYear(FYear->hasFocus());
}

void TfrmARReports::SetMinOwing(double Value) {
  ARReportOptions().MinOwing = Value;
  ShowMinOwing(FMinOwing->hasFocus());
}

void TfrmARReports::SetMinDays(int32_t Value) {
  ARReportOptions().MinDays = Value;
  FMinDays->setText(QString::number(Value));
}

int32_t TfrmARReports::GetCustomerID() const {
  // Row 0 stands for no customer, and an index of -1 means nothing is selected; both give 0.
  return FCustomer->currentIndex() > 0 ? FCustomer->currentData().toInt() : 0;
}

void TfrmARReports::SetCustomerID(int32_t Value) {
  ChooseByKey(*FCustomer, Value > 0 ? QString::number(Value) : QString());
  // The id and name are read back from the box rather than taken from Value, so the stored options
  // agree with what the box shows.
  ARReportOptions().CustomerID = GetCustomerID();
  ARReportOptions().CustomerName = GetCustomerID() ? FromQString(FCustomer->currentText()) : "";
}

int32_t TfrmARReports::GetCurrencyID() const {
  return FCurrency->currentIndex() > 0 ? FCurrency->currentData().toInt() : 0;
}

void TfrmARReports::SetCurrencyID(int32_t Value) {
  ChooseByKey(*FCurrency, Value > 0 ? QString::number(Value) : QString());
  ARReportOptions().CurrencyID = GetCurrencyID();
}

void TfrmARReports::ShowYear(bool Editing) {
  const int32_t Year = ARReportOptions().GLYear;
  // setText also clears the line edit's modified flag. Leave relies on this to tell a year the
  // user typed from one merely shown.
  FYear->setText(Editing ? ToQString(TwoDigitsOfYear(Year)) : QString::number(Year));
}

void TfrmARReports::ShowMinOwing(bool Editing) {
  const double Value = ARReportOptions().MinOwing;
  // While editing, the amount has no thousands separators or brackets, which leaves plain digits
  // to type over.
  FMinOwing->setText(ToQString(FormatFloat(Editing ? "0.00#" : ReportsMoneyFormat, Value)));
  if (!Editing && FMinOwing->text().isEmpty()) FMinOwing->setText("0.00");
}

// ---- Pages

bool TfrmARReports::OnOptions() const {
  return FPages->currentIndex() == 1;
}

TARReport TfrmARReports::Chosen() const {
  // Without a current row the list reports -1, which is taken as the first report.
  return static_cast<TARReport>(std::max(FList->currentRow(), 0));
}

void TfrmARReports::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored. Resetting then would throw away options the user had already entered.
  if (Event->spontaneous()) return;
  if (TdmLookUps* LookUps = TdmLookUps::Current()) {
    FillChoiceCombo(*FCustomer, *LookUps->tblCustomer, "CustomerID", "CustomerName");
    FillChoiceCombo(*FCurrency, *LookUps->tblCurrency, "CurrencyID", "CurrencyName");
  }
  // The shared options are replaced first, because the calls below read them to fill the edits.
  ARReportOptions() =
      DefaultARReportOptions(CompanyNumber("DefaultPeriodPP"), CompanyNumber("DefaultPeriodYYYY"));
  FCustomer->setCurrentIndex(0);
  FCurrency->setCurrentIndex(0);
  SetAsOfDate1(ARReportOptions().AsOfDate);
  ShowYear(false);
  ShowMinOwing(false);
  SetMinDays(0);
  Back();
  FList->setCurrentRow(0);
}

// Changes only the page, the buttons and the focus; the stored options are kept, so going forward
// again shows them as they were.
void TfrmARReports::Back() {
  FPages->setCurrentIndex(0);
  FBack->setEnabled(false);
  FNext->setText("&Next >");
  FList->setFocus(Qt::OtherFocusReason);
}

void TfrmARReports::Next() {
  if (!OnOptions()) {
    const TARReport Report = Chosen();
    const bool History = Report == arHistory;
    // The two sets of rows are opposites: the history shows the year alone, the other reports show
    // everything but the year.
    for (QWidget* W : FYearRow) W->setVisible(History);
    for (QWidget* W : FOtherRows) W->setVisible(!History);
    FTitle->setText(ARReportName(Report));
    FNext->setText(Report == arLabels ? "&Print" : "&Preview");
    FBack->setEnabled(true);
    FPages->setCurrentIndex(1);
    (History ? static_cast<QWidget*>(FYear) : FAsOf)->setFocus(Qt::OtherFocusReason);
    return;
  }
  RunReport();
}

TReportPort& TfrmARReports::Port() const {
  // A port given through SetReportPort wins, and no main window is then needed. Otherwise a
  // missing window throws, and RunReport shows that message because it asks for the port inside
  // its try block.
  if (FPort) return *FPort;
  TFormARSystem* Main = TFormARSystem::Current();
  if (Main == nullptr) throw Exception("The billing main window is not open.");
  return Main->ReportTemplateHolder();
}

std::string TfrmARReports::TemplateFile(const char* Name) const {
  return DataDirectoryPath(FCore) + "/" + Name;
}

bool TfrmARReports::RunReport() {
  // The value being edited counts as left.
  if (QWidget* Focused = focusWidget(); Focused && !Leave(Focused)) return false;
  FCustomer->hidePopup();
  ARReportOptions().CustomerID = GetCustomerID();
  // The name is stored along with the id here, since leaving the customer box stores only the id.
  ARReportOptions().CustomerName = GetCustomerID() ? FromQString(FCustomer->currentText()) : "";
  const TARReport Report = Chosen();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Qt stacks override cursors, so restoring twice would remove one set by somebody else. The flag
  // lets the early restores below and the scope exit share one restore.
  bool CursorShown = true;
  const auto Restore = [&] {
    if (CursorShown) QApplication::restoreOverrideCursor();
    CursorShown = false;
  };
  TScopeExit Cursor(Restore);
  try {
    // The copy is taken before Back moves the focus, so nothing an edit does on losing it can
    // change the values being printed.
    const TARReportOptions Options = ARReportOptions();
    Back();
    switch (Report) {
      case arAgedTrialBalance:
        PrintAgedTrialBalance(FCore, Port(), TemplateFile("AgedTrialBalance.rtm"), Options);
        break;
      case arHistory:
        PrintARHistory(FCore, Port(), TemplateFile("ARHistory.rtm"), Options);
        break;
      case arStatements:
      case arLabels:
        // Statements and labels run without the hourglass; the scope exit then finds it already
        // gone.
        Restore();
        PrintStatements(FCore, Port(),
                        TemplateFile(Report == arLabels ? "ARLabel.rtm" : "Statements.rtm"),
                        Options, Report == arLabels);
        break;
    }
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    // The hourglass goes before the message, which waits for the user.
    Restore();
    FCore.Prompt().Show(pkError, E.what());
  }
  // A report that failed or was aborted still counts as run; false is kept for a refused value.
  return true;
}

bool TfrmARReports::Leave(QObject* Edit) {
  // A message box or a moved focus inside this method can make an edit lose the focus again. Such
  // nested calls return at once, so a refusal is not reported twice.
  if (FLeaving) return true;
  FLeaving = true;
  TScopeExit Done([this] { FLeaving = false; });
  try {
    if (Edit == FYear) {
      // Nothing typed since the year was shown (a run reads it, then the return to the list
      // leaves the edit once more): the year stands.
      if (!FYear->isModified()) {
        ShowYear(false);
        return true;
      }
      // An exception from the conversion skips the assignment, so the previous year stays stored
      // while the bad text remains for correction.
      ARReportOptions().GLYear = ARYearFromTwoDigits(FromQString(FYear->text()));
      ShowYear(false);
    } else if (Edit == FMinOwing) {
      ARReportOptions().MinOwing = CheckedMinOwing(FromQString(FMinOwing->text()));
      ShowMinOwing(false);
    } else if (Edit == FMinDays) {
      ARReportOptions().MinDays = CheckedMinDays(FromQString(FMinDays->text()));
      // Writes the accepted number back, so text such as 007 would end as 7 once it is stored as
      // that number.
      FMinDays->setText(QString::number(ARReportOptions().MinDays));
    } else if (Edit == FAsOf) {
      // An impossible date is refused by the edit, which keeps the focus.
      if (!FAsOf->CheckDate()) return false;
      SetAsOfDate1(ShiftedAsOfDate(TFormDateSelectionBase::FromQDate(FAsOf->date())));
    } else if (Edit == FCustomer) {
      ARReportOptions().CustomerID = GetCustomerID();
    }
    return true;
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    // Only a plain line edit gets the focus back here; for other widgets the cast gives null.
    auto* Line = qobject_cast<QLineEdit*>(Edit);
    if (Line) {
      Line->setFocus(Qt::OtherFocusReason);
      Line->selectAll();
    }
    return false;
  }
}

bool TfrmARReports::eventFilter(QObject* Watched, QEvent* Event) {
  // Gaining the focus switches the year and the amount to their typing form; Leave switches them
  // back.
  if (Event->type() == QEvent::FocusIn) {
    if (Watched == FYear) ShowYear(true);
    if (Watched == FMinOwing) ShowMinOwing(true);
  }
  // The date edit reads its own date when left (its refusal told once, there).
  if (Event->type() == QEvent::FocusOut && Watched != FAsOf &&
      static_cast<QFocusEvent*>(Event)->reason() != Qt::PopupFocusReason && isVisible() &&
      OnOptions())
    Leave(Watched);
  if (Watched == FCustomer && Event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
    // Delete chooses the empty row, and returning true keeps the key from the box itself.
    FCustomer->setCurrentIndex(0);
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace bv
