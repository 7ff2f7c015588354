/*
 * Runs an options dialog and a stacked bar chart window, both fitted to one of two kinds of data
 * by TChartKind. The chart window queues its options dialog on first show; once that is accepted,
 * the checked entries and both dates go to FRules.Load, and the result is kept in FData. ShowData
 * then draws FData into bar sets and axes that the constructor made once, and it also runs in the
 * constructor, while FData is still empty. Failed loads and prints go through ShowFailure, which
 * must be called from a catch block.
 */
#include "admin/ui/form_delivery_charts.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/date_range_pair.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"

namespace bv {

namespace {

// Holds the index of a list item's entry in FEntries, so a checked row leads back to its entry
// without comparing texts.
constexpr int EntryRole = Qt::UserRole;

// Raises the exception in flight again so that one place can log it and show its text. With no
// exception in flight the bare throw would end the program.
void ShowFailure(TDataModule1& Module, const char* Context) {
  try {
    throw;
  } catch (const std::exception& E) {
    LogException(Context, std::current_exception());
    Module.Prompt().Show(pkError, E.what());
  }
}

}  // namespace

// ---- Options

TFormChartOptions::TFormChartOptions(TDataModule1& Module, TChartKind Kind, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName(Kind == ckMeals ? "FormChartMealsOptions" : "FormChartItemsOptions");
  setWindowTitle("Chart Options");
  const TChartTexts& Texts = ChartTexts(Kind);
  FStart = NewDateEdit(this, "DateTimePickerStart", std::nullopt);
  FEnd = NewDateEdit(this, "DateTimePickerEnd", std::nullopt);
  // A start after the end takes the end along; an end before the start takes the start back.
  FPeriod = new TDateRangePair(*FStart, *FEnd, LaterDate, EarlierDate);
  // The first range offered runs from 1 January of this year to today: on 15 May 2024 it is 1
  // January 2024 to 15 May 2024.
  const QDate Today = TFormDateSelectionBase::ToQDate(cairn::Today());
  FPeriod->SetRange(TFormDateSelectionBase::FromQDate(QDate(Today.year(), 1, 1)), cairn::Today());
  auto* Dates = new QFormLayout;
  Dates->addRow("&Starting date:", FStart);
  Dates->addRow("E&nding date:", FEnd);

  auto* ListLabel = new QLabel(Texts.ListLabel, this);
  FList = new QListWidget(this);
  FList->setObjectName("CheckListBox1");
  FList->setMinimumSize(320, 220);
  ListLabel->setBuddy(FList);
  // Without this policy the list would not emit customContextMenuRequested, which opens the popup
  // below.
  FList->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* Popup = new QMenu(this);
  Popup->setObjectName("PopupMenu1");
  Popup->addAction(Texts.CheckAll, this, [this] { CheckAll(true); })->setObjectName("CheckAll1");
  Popup->addAction(Texts.UncheckAll, this, [this] { CheckAll(false); })
      ->setObjectName("UncheckAll1");
  Popup->addAction("Reverse checkmarks", this, &TFormChartOptions::ReverseCheckmarks)
      ->setObjectName("ReverseCheckmarks1");
  // For a scroll area such as this list the position comes in viewport coordinates, so the
  // viewport has to map it to the screen.
  connect(FList, &QWidget::customContextMenuRequested, this,
          [this, Popup](const QPoint& At) { Popup->exec(FList->viewport()->mapToGlobal(At)); });

  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  FOK->setDefault(true);
  // Nothing is checked yet; CountChecked turns OK on when the number of checked rows is allowed.
  FOK->setEnabled(false);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Dates);
  Layout->addWidget(ListLabel);
  Layout->addWidget(FList, 1);
  Layout->addLayout(Buttons);
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Changes made in bulk also land here, once for each row. They raise FSetting meanwhile and
  // count once at their end, so that the warning cannot appear in the middle of a loop.
  connect(FList, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
    if (!FSetting) CountChecked(true);
  });

  try {
    // Rules is needed just to read the entries. If that fails, the list stays empty and OK stays
    // off, but the dialog can still be opened and cancelled.
    TDeliveryChart Rules(Module, Kind);
    FEntries = Rules.Entries();
  } catch (const std::exception&) {
    ShowFailure(Module, "TFormChartOptions.FormCreate");
  }
  // Setting flags, states and data on a listed item emits itemChanged, so the count is held off
  // while the list is filled.
  ++FSetting;
  for (size_t I = 0; I < FEntries.size(); ++I) {
    auto* Item = new QListWidgetItem(ToQString(FEntries[I].Text()), FList);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Unchecked);
    Item->setData(EntryRole, static_cast<int>(I));
  }
  --FSetting;
}

// Counts all rows afresh instead of adjusting FChecked, so single and bulk changes need no
// bookkeeping of their own. OK needs at least one checked row and at most ChartSeriesCount, the
// number of bar sets in the chart.
void TFormChartOptions::CountChecked(bool WarnOnSeventh) {
  const int Before = FChecked;
  FChecked = 0;
  for (int I = 0; I < FList->count(); ++I)
    if (FList->item(I)->checkState() == Qt::Checked) ++FChecked;
  FOK->setEnabled(FChecked >= 1 && FChecked <= ChartSeriesCount);
  // Warns on crossing the limit, not on staying above it. If the limit were 6, going from 6 to 7
  // would warn, 7 to 8 would not, and 7 back to 6 and up again would warn once more.
  if (WarnOnSeventh && FChecked > ChartSeriesCount && Before <= ChartSeriesCount)
    FModule.Prompt().Show(pkWarning, TooManyEntriesText);
}

void TFormChartOptions::CheckAll(bool Checked) {
  ++FSetting;
  for (int I = 0; I < FList->count(); ++I)
    FList->item(I)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  --FSetting;
  CountChecked(true);
}

// FChecked keeps the old count until the loop is over, so CountChecked compares the states before
// and after the whole reversal. With 10 rows, 2 checked become 8, which gives one warning if the
// limit lies between.
void TFormChartOptions::ReverseCheckmarks() {
  ++FSetting;
  for (int I = 0; I < FList->count(); ++I) {
    QListWidgetItem* Item = FList->item(I);
    Item->setCheckState(Item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  }
  --FSetting;
  CountChecked(true);
}

std::vector<TChartEntry> TFormChartOptions::CheckedEntries() const {
  std::vector<TChartEntry> Checked;
  for (int I = 0; I < FList->count(); ++I) {
    const QListWidgetItem* Item = FList->item(I);
    if (Item->checkState() != Qt::Checked) continue;
    // The stored index picks the entry, so entries with equal texts stay apart; at() throws if an
    // index does not fit FEntries.
    Checked.push_back(FEntries.at(static_cast<size_t>(Item->data(EntryRole).toInt())));
  }
  return Checked;
}

// A refused start date returns before the end date is checked. The base accept, which closes the
// dialog as accepted, runs when both dates pass.
void TFormChartOptions::accept() {
  if (!FStart->CheckDate() || !FEnd->CheckDate()) return;
  QDialog::accept();
}

// An empty date field gives 0 instead of an error, here and in EndDate.
cairn::TDateTime TFormChartOptions::StartDate() const {
  return FStart->Value().value_or(0);
}

cairn::TDateTime TFormChartOptions::EndDate() const {
  return FEnd->Value().value_or(0);
}

// ---- Chart window

TFormDeliveryChart::TFormDeliveryChart(TDataModule1& Module, TChartKind Kind, QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Module, Kind) {
  setObjectName(Kind == ckMeals ? "FormChartCountOfMeals" : "FormChartCountOfItems");
  setWindowTitle("Delivery Statistics");
  resize(900, 560);
  const TChartTexts& Texts = ChartTexts(Kind);

  auto* Tools = new QToolBar(this);
  Tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QAction* SetOptions =
      Tools->addAction("Set Options", this, &TFormDeliveryChart::ActionSetOptionsExecute);
  SetOptions->setObjectName("ActionSetOptions");
  QAction* Print = Tools->addAction("Print", this, &TFormDeliveryChart::ActionPrintExecute);
  Print->setObjectName("ActionPrint");
  QAction* Close = Tools->addAction("&Close", this, &QDialog::close);
  Close->setObjectName("ActionClose");

  FChart = new QChart;
  FChart->setTitle(Texts.Title);
  FChart->legend()->setVisible(true);
  FChart->legend()->setAlignment(Qt::AlignRight);
  FChart->setAnimationOptions(QChart::NoAnimation);
  auto* Series = new QStackedBarSeries;
  // 1.0 is the full width of a category, so the bars of neighbouring dates touch.
  Series->setBarWidth(1.0);
  Series->setLabelsVisible(false);
  FChart->addSeries(Series);
  // These sets stay for the life of the window, and ShowData refills them by position.
  for (int K = 0; K < ChartSeriesCount; ++K) {
    auto* Set = new QBarSet(" ");
    Series->append(Set);
  }
  FDates = new QBarCategoryAxis;
  FDates->setTitleText("Delivery Date");
  FDates->setLabelsAngle(-90);
  // Room for whole dates under the bars: Qt Charts cuts a label short otherwise.
  FDates->setTruncateLabels(false);
  // Marked with the values' own texts ("#,##0"): Qt's number labels know no thousands.
  FValues = new QCategoryAxis;
  FValues->setTitleText(Texts.LeftAxis);
  FValues->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // The chart must have the axes before the series can be attached to them.
  FChart->addAxis(FDates, Qt::AlignBottom);
  FChart->addAxis(FValues, Qt::AlignLeft);
  Series->attachAxis(FDates);
  Series->attachAxis(FValues);
  // Leaving a bar arrives with Over false and hides the tip. The index is checked before Set->at
  // reads the value.
  connect(Series, &QStackedBarSeries::hovered, this, [](bool Over, int Index, QBarSet* Set) {
    if (!Over || !Set || Index < 0 || Index >= Set->count()) {
      QToolTip::hideText();
      return;
    }
    QToolTip::showText(QCursor::pos(),
                       Set->label() + ": " + ToQString(ChartValueText(Set->at(Index))));
  });
  FView = new QChartView(FChart, this);
  FView->setObjectName("DBChart1");
  FView->setRenderHint(QPainter::Antialiasing);
  FFoot = new QLabel(this);
  FFoot->setObjectName("LabelFoot");
  FFoot->setAlignment(Qt::AlignCenter);

  auto* Layout = new QVBoxLayout(this);
  Layout->setMenuBar(Tools);
  Layout->addWidget(FView, 1);
  Layout->addWidget(FFoot);
  ShowData();
}

TFormDeliveryChart::~TFormDeliveryChart() = default;

void TFormDeliveryChart::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FShown) return;
  // Set before the call is queued, so a later show of the same window does not ask for the options
  // again.
  FShown = true;
  // The options are asked once the window is up.
  QMetaObject::invokeMethod(this, &TFormDeliveryChart::ActionSetOptionsExecute,
                            Qt::QueuedConnection);
}

void TFormDeliveryChart::closeEvent(QCloseEvent* Event) {
  FRules.Close();
  QDialog::closeEvent(Event);
}

// Builds a new dialog each time, so checkmarks and dates from the last run are not carried over.
// Cancelling leaves FData and the chart as they were.
void TFormDeliveryChart::ActionSetOptionsExecute() {
  std::unique_ptr<TFormChartOptions> Dialog;
  if (FRules.Kind() == ckMeals)
    Dialog = std::make_unique<TFormChartMealsOptions>(FModule, this);
  else
    Dialog = std::make_unique<TFormChartItemsOptions>(FModule, this);
  if (RunModal(*Dialog, OnDialogShown) != QDialog::Accepted) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // If Load throws, the assignment does not happen: FData and the chart keep the previous
    // result.
    FData = FRules.Load(Dialog->CheckedEntries(), Dialog->StartDate(), Dialog->EndDate());
    ShowData();
  } catch (const std::exception&) {
    // The wait cursor is taken off before the message is shown, so the user does not answer it
    // under a wait cursor.
    QApplication::restoreOverrideCursor();
    ShowFailure(FModule, "TFormDeliveryChart.ActionSetOptionsExecute");
    return;
  }
  QApplication::restoreOverrideCursor();
}

// Rewrites the existing sets, legend markers and axes in place. It counts on the stacked series
// being the first one in the chart and having ChartSeriesCount sets, as the constructor arranges.
void TFormDeliveryChart::ShowData() {
  auto* Series = static_cast<QStackedBarSeries*>(FChart->series().at(0));
  const QList<QBarSet*> Sets = Series->barSets();
  for (int K = 0; K < ChartSeriesCount; ++K) {
    const TChartSeries& S = FData.Series[static_cast<size_t>(K)];
    QBarSet* Set = Sets.at(K);
    Set->remove(0, Set->count());
    Set->setLabel(ToQString(S.Title));
    QList<qreal> Values;
    for (const auto& Bar : S.Bars) Values << Bar.second;
    Set->append(Values);
  }
  // A hidden series keeps its place (and its colour) but shows in neither bars nor legend.
  const QList<QLegendMarker*> Markers = FChart->legend()->markers(Series);
  for (int K = 0; K < ChartSeriesCount && K < Markers.size(); ++K)
    Markers[K]->setVisible(FData.Series[static_cast<size_t>(K)].Visible);
  QStringList Dates;
  for (const std::string& D : FData.Dates) Dates << ToQString(D);
  FDates->setCategories(Dates);
  // Finds the tallest stack, since the value axis must hold the sum of a date and not its largest
  // part: bars of 3, 5 and 4 on one date need 12. A series with fewer bars than dates adds nothing
  // for the dates it lacks.
  double Highest = 0;
  for (size_t D = 0; D < FData.Dates.size(); ++D) {
    double Sum = 0;
    for (const TChartSeries& S : FData.Series)
      if (D < S.Bars.size()) Sum += S.Bars[D].second;
    Highest = std::max(Highest, Sum);
  }
  // Leaves 5 percent of room above the tallest stack, so 200 asks for ticks for 210. Ticks must
  // not be empty, even for a chart without data, because Ticks.back() sets the top of the axis.
  const std::vector<double> Ticks = ChartValueTicks(Highest * 1.05);
  // The old labels must go first: QCategoryAxis ignores a label it already has and an end value
  // not above the last one. categoriesLabels() returns a list of its own, so removing inside the
  // loop does not disturb it.
  for (const QString& Label : FValues->categoriesLabels()) FValues->remove(Label);
  for (double Tick : Ticks) FValues->append(ToQString(ChartValueText(Tick)), Tick);
  FValues->setStartValue(0);
  FValues->setRange(0, Ticks.back());
  FFoot->setText(ToQString(FData.Foot));
  FChart->setToolTip(ToQString(FData.Foot));
}

// Scales the view and the foot to the page with one factor, the smaller of the two ratios, so
// neither side runs over. A view of 900 x 500 with a foot of 20 on a page of 9000 x 6240 gives 10
// by width and 12 by height, so 10 is used.
void TFormDeliveryChart::PrintChart(QPrinter& Printer) {
  // Must come before the painter is made, since that starts the print job with the layout set so
  // far.
  Printer.setPageOrientation(QPageLayout::Landscape);
  QPainter Painter(&Printer);
  const QRect Page = Painter.viewport();
  const QSize Size = FView->size();
  const double Scale = std::min(Page.width() / double(Size.width()),
                                Page.height() / double(Size.height() + FFoot->height()));
  Painter.scale(Scale, Scale);
  FView->render(&Painter);
  // The foot is a widget of its own that rendering FView leaves out, so its text is drawn
  // separately below the view, in the same scaled coordinates.
  Painter.drawText(QRect(0, Size.height(), Size.width(), FFoot->height() + 10), Qt::AlignCenter,
                   FFoot->text());
}

void TFormDeliveryChart::ActionPrintExecute() {
  try {
    QPrinter Printer(QPrinter::HighResolution);
    // Set here so that the print dialog opens with landscape; PrintChart sets it again, which
    // overrides another choice made there.
    Printer.setPageOrientation(QPageLayout::Landscape);
    bool Print;
    if (OnPrintDialog) {
      Print = OnPrintDialog(Printer);
    } else {
      QPrintDialog Dialog(&Printer, this);
      Print = Dialog.exec() == QDialog::Accepted;
    }
    if (Print) PrintChart(Printer);
  } catch (const std::exception&) {
    ShowFailure(FModule, "TFormDeliveryChart.ActionPrintExecute");
  }
}

}  // namespace bv
