/*
 * Lists the special-meal dates in a grid and runs adding, editing and deleting on them through
 * FRules. Grid row N stands for FRows[N], which is how the current date and the record to delete
 * are found, so the two must be refilled together, as Reload does, and the grid must not be sorted
 * by itself. An action that gets past its opening checks ends with a Reload, after an error too,
 * so the grid follows what is stored.
 */
#include "schedules/ui/form_browse_special_meal_dates.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"
#include "schedules/ui/form_copy_special_meals.h"
#include "schedules/ui/form_set_special_meal_date.h"
#include "schedules/ui/form_set_special_meals.h"
#include "ui_form_browse_special_meal_dates.h"

namespace bv {

TFormBrowseSpecialMealDates::TFormBrowseSpecialMealDates(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FRules(Module),
      ui(std::make_unique<Ui::TFormBrowseSpecialMealDates>()) {
  ui->setupUi(this);
  ui->wwDBGridSpecialMeals->verticalHeader()->hide();
  ChooseNewDate = [this]() -> std::optional<cairn::TDateTime> {
    TFormSetSpecialMealDate Dialog(this);
    if (Dialog.exec() != QDialog::Accepted) return std::nullopt;
    return Dialog.SelectedDate();
  };
  ShowQualifications = [](TFormSetSpecialMeals& Dialog) {
    return Dialog.exec() == QDialog::Accepted;
  };
  ShowCopy = [](TFormCopySpecialMeals& Dialog) { Dialog.exec(); };
  connect(ui->ButtonAddDate, &QPushButton::clicked, this, [this] { ActionAddDateExecute(); });
  connect(ui->ButtonEditDate, &QPushButton::clicked, this, [this] { ActionEditDateExecute(); });
  connect(ui->ButtonDeleteDate, &QPushButton::clicked, this,
          [this] { ActionDeleteDateExecute(); });
  connect(ui->wwDBGridSpecialMeals, &QTableWidget::cellDoubleClicked, this,
          [this] { ActionEditDateExecute(); });
  connect(ui->ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
}

TFormBrowseSpecialMealDates::~TFormBrowseSpecialMealDates() = default;

void TFormBrowseSpecialMealDates::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Spontaneous show events come from the window system, for instance on restoring a minimized
  // window; reloading then would throw the selection back to the first row.
  if (!Event->spontaneous()) Reload();
}

// Rebuilds columns as well as rows, since the number of meals shown follows the labels read here.
// A failed read leaves an empty list under its titles. A date that matches no row exactly selects
// row 0.
void TFormBrowseSpecialMealDates::Reload(std::optional<cairn::TDateTime> Date) {
  try {
    FRows = FRules.BrowseRows();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    FRows.clear();
  }
  const TSpecialMealLabels Labels = ReadSpecialMealLabels(FModule);
  const int Meals = VisibleMealCount(Labels);
  const TMealColumnLayout Layout = MealColumnLayout(Meals);
  QTableWidget& Grid = *ui->wwDBGridSpecialMeals;
  Grid.setColumnCount(1 + Meals);
  QStringList Titles{"Delivery Date"};
  for (int M = 0; M < Meals; ++M)
    Titles << ToQString(MealColumnTitle(Labels, M).substr(0, size_t(Layout.TitleLength)));
  Grid.setHorizontalHeaderLabels(Titles);
  for (int M = 0; M < Meals; ++M) Grid.horizontalHeaderItem(1 + M)->setToolTip("Specials Defined");
  const std::string Format = SpecialMealsDateFormat(cairn::FormatSettings().ShortDateFormat);
  Grid.setRowCount(int(FRows.size()));
  int Row = 0, Current = 0;
  for (const TSpecialMealRow& R : FRows) {
    Grid.setItem(Row, 0, new QTableWidgetItem(ToQString(cairn::FormatDateTime(Format, R.Date))));
    for (int M = 0; M < Meals; ++M) {
      auto* Tick = new QTableWidgetItem;
      // Without the user-checkable and editable flags a click cannot flip a tick, and a
      // double-click starts the edit action instead of a cell editor.
      Tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      Tick->setCheckState(R.Defined[size_t(M)] ? Qt::Checked : Qt::Unchecked);
      Grid.setItem(Row, 1 + M, Tick);
    }
    if (Date && R.Date == *Date) Current = Row;
    ++Row;
  }
  // The widths count characters, as the list's columns do, and never cut a date or title.
  const int Char = QFontMetrics(Grid.font()).horizontalAdvance('0');
  Grid.resizeColumnsToContents();
  // The layout width is only a floor: a DateWidth of 12 with digits 7 pixels wide gives 84, so a
  // column that needs 90 for its contents keeps 90.
  Grid.setColumnWidth(0, std::max(Grid.columnWidth(0), Layout.DateWidth * Char));
  for (int M = 0; M < Meals; ++M)
    Grid.setColumnWidth(1 + M, std::max(Grid.columnWidth(1 + M), Layout.MealWidth * Char));
  // Selecting also moves the current row, which CurrentDate reads. With no rows nothing is
  // selected and CurrentDate returns none.
  if (Row) Grid.selectRow(Current);
}

std::optional<cairn::TDateTime> TFormBrowseSpecialMealDates::CurrentDate() const {
  const int Row = ui->wwDBGridSpecialMeals->currentRow();
  if (Row < 0 || size_t(Row) >= FRows.size()) return std::nullopt;
  return FRows[size_t(Row)].Date;
}

// Cancelling the date choice returns before anything is stored or reloaded. AddDate runs before
// the qualifications are asked for, so cancelling those does not take the date back. EAbort ends
// the action without a message.
void TFormBrowseSpecialMealDates::ActionAddDateExecute() {
  try {
    const std::optional<cairn::TDateTime> Date = ChooseNewDate ? ChooseNewDate() : std::nullopt;
    if (!Date) return;
    FRules.AddDate(*Date);
    Reload(*Date);
    EditDate(*Date);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // CurrentDate returns a copy, taken before Reload replaces FRows, so the selection stays on the
  // same date.
  Reload(CurrentDate());
}

void TFormBrowseSpecialMealDates::ActionEditDateExecute() {
  // Held by value because a copy made from within EditDate reloads FRows while the dialog is still
  // open.
  const std::optional<cairn::TDateTime> Date = CurrentDate();
  if (!Date) return;
  try {
    EditDate(*Date);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload(*Date);
}

// Loads the date afresh instead of using FRows. With no row found the dialog still opens, but
// without SetRules, and its results are not written.
void TFormBrowseSpecialMealDates::EditDate(cairn::TDateTime Date) {
  const std::optional<TSpecialMealRow> Row = FRules.LoadDate(Date);
  TFormSetSpecialMeals Dialog(FModule, this);
  if (Row)
    Dialog.SetRules(RulesFromRow(*Row, size_t(DietEntries(FModule).size())));
  // Runs after SetRules, and for all five meal indexes whether or not a row was loaded.
  for (int M = 0; M < 5; ++M) Dialog.ComboBoxLabelLimitChange(M);
  Dialog.setWindowTitle(ToQString("Special Meal Qualifications for " + WeekdayLongDate(Date)));
  // Runs while the qualifications dialog is still open, on the results it hands over. After a copy
  // the grid behind is reloaded and put on the source date.
  Dialog.CopyToAdditionalDates = [this, Date](const TSpecialMealResults& Results) {
    TFormCopySpecialMeals Copy(FModule, Results, this);
    Copy.SetVariables(Date);
    Copy.AfterCopy = [this](cairn::TDateTime Source) { Reload(Source); };
    if (ShowCopy) ShowCopy(Copy);
  };
  // An empty function counts as Cancel; calling it would throw.
  if (!ShowQualifications || !ShowQualifications(Dialog)) return;
  if (Row) FRules.WriteResults(Date, Dialog.Results);
}

// Deletes by the record ID kept in FRows, not by date. The Reload that follows has no date to
// return to, so the first row is selected even when the deletion was aborted.
void TFormBrowseSpecialMealDates::ActionDeleteDateExecute() {
  const int Row = ui->wwDBGridSpecialMeals->currentRow();
  if (Row < 0 || size_t(Row) >= FRows.size()) return;
  try {
    FRules.DeleteDate(FRows[size_t(Row)].RecordID);
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  Reload();
}

}  // namespace bv
