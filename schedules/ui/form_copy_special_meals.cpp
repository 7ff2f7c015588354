/*
 * Collects destination dates for one date's special meals and copies to them through FRules, which
 * holds the list. SetVariables gives the source date before the dialog is shown; showEvent opens
 * the rules and done closes them. Adding, ticking, deleting and copying each go to FRules first
 * and then to Fill, which rebuilds the grid, the bold calendar dates and the button states from
 * FRules.Dates().
 */
#include "schedules/ui/form_copy_special_meals.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QTextCharFormat>

#include "app/data_module1.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/positioned_widget.h"
#include "app/ui/qt_text.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "ui_form_copy_special_meals.h"

namespace bv {

TFormCopySpecialMeals::TFormCopySpecialMeals(TDataModule1& Module,
                                             const TSpecialMealResults& Results, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FResults(Results),
      FRules(Module),
      ui(std::make_unique<Ui::TFormCopySpecialMeals>()) {
  ui->setupUi(this);
  ui->wwDBGridDestinationDates->setHorizontalHeaderLabels({"Date", "Delete"});
  ui->wwDBGridDestinationDates->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  connect(ui->ButtonAddSelectedDate, &QPushButton::clicked, this, [this] { AddSelectedDate(); });
  connect(ui->MonthCalendar1, &QCalendarWidget::activated, this, [this] { AddSelectedDate(); });
  connect(ui->ButtonDeleteChecked, &QPushButton::clicked, this, [this] {
    FRules.DeleteChecked();
    Fill();
  });
  connect(ui->ButtonOK, &QPushButton::clicked, this, [this] { CopyToSelectedDates(); });
  connect(ui->ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui->wwDBGridDestinationDates, &QTableWidget::itemChanged, this,
          [this](QTableWidgetItem* Item) {
            // Fill changes items too and would set off this handler again, so FFilling shuts it
            // out; column 1 holds the tick.
            if (FFilling || Item->column() != 1) return;
            // A tick is saved at once.
            FRules.SetDeletionCandidate(Item->data(Qt::UserRole).toDouble(),
                                        Item->checkState() == Qt::Checked);
            Fill();
          });
}

TFormCopySpecialMeals::~TFormCopySpecialMeals() = default;

void TFormCopySpecialMeals::SetVariables(cairn::TDateTime OriginalDate) {
  FRules.SetVariables(OriginalDate);
  setWindowTitle(ToQString(FRules.Caption()));
}

void TFormCopySpecialMeals::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous()) return;
  TPositionedWidget Window(*this);
  try {
    SetFormPos(Window, "CopySpecialMeals", FModule.UserIniFileName());
    FRules.Open();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  ui->MonthCalendar1->setSelectedDate(TFormDateSelectionBase::ToQDate(FRules.dOriginalDate));
  Fill();
}

// Accepting, rejecting and closing the window all end here, which makes it the one place to save
// the position and close the rules. An error is shown but does not keep the dialog open.
void TFormCopySpecialMeals::done(int Result) {
  TPositionedWidget Window(*this);
  try {
    SaveFormPos(Window, "CopySpecialMeals", FModule.UserIniFileName());
    FRules.Close();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  QDialog::done(Result);
}

void TFormCopySpecialMeals::AddSelectedDate() {
  try {
    FRules.AddDate(TFormDateSelectionBase::FromQDate(ui->MonthCalendar1->selectedDate()));
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Fill();
}

void TFormCopySpecialMeals::CopyToSelectedDates() {
  // Stays off during the copy so that a second click cannot start another; Fill decides afterwards
  // whether it comes back on.
  ui->ButtonOK->setEnabled(false);
  try {
    FRules.CopyToSelectedDates(FResults);
    // Reached only if the copy did not throw. EAbort is caught ahead of the other exceptions and
    // ends the copy without a message.
    if (AfterCopy) AfterCopy(FRules.dOriginalDate);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Fill();
}

void TFormCopySpecialMeals::Fill() {
  FFilling = true;
  const std::vector<TCopySpecialMealsRules::TDestination> Dates = FRules.Dates();
  const std::string Format = CopyListDateFormat(cairn::FormatSettings().ShortDateFormat);
  QTableWidget& Grid = *ui->wwDBGridDestinationDates;
  Grid.setRowCount(int(Dates.size()));
  // A null date clears the formats of all dates, so a date removed from the list loses its bold
  // type before the remaining ones are marked.
  ui->MonthCalendar1->setDateTextFormat(QDate(), QTextCharFormat());
  QTextCharFormat Bold;
  Bold.setFontWeight(QFont::Bold);
  int Row = 0;
  for (const auto& D : Dates) {
    Grid.setItem(Row, 0, new QTableWidgetItem(ToQString(cairn::FormatDateTime(Format, D.Date))));
    auto* Tick = new QTableWidgetItem;
    Tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    Tick->setCheckState(D.DeletionCandidate ? Qt::Checked : Qt::Unchecked);
    // The date itself is the row's key: the itemChanged handler passes it back to FRules.
    Tick->setData(Qt::UserRole, D.Date);
    Grid.setItem(Row, 1, Tick);
    ui->MonthCalendar1->setDateTextFormat(TFormDateSelectionBase::ToQDate(D.Date), Bold);
    ++Row;
  }
  bool AnyTicked = false;
  for (const auto& D : Dates) AnyTicked = AnyTicked || D.DeletionCandidate;
  ui->ButtonDeleteChecked->setEnabled(AnyTicked);
  // OK needs a list without ticks. With three dates and one ticked, only Delete is open; once the
  // ticked one is gone, OK opens for the other two.
  ui->ButtonOK->setEnabled(!Dates.empty() && !AnyTicked);
  FFilling = false;
}

}  // namespace bv
