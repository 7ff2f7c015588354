/*
 * Lets the user check delivery days and choose a route, which the caller reads through CheckedDays
 * and RouteText; the dialog itself reassigns nothing. The route entries, the check commands and
 * the condition for OK come from rule functions, and the widgets only pass their state to them and
 * show the result. Changes of the checks or the route end in EnableOKButton, so OK follows the
 * current choice.
 */
#include "schedules/ui/form_reassign_routes.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "app/delivery_request_rules.h"
#include "app/ui/qt_text.h"

namespace bv {

TFormReassignScheduledAndEpisodicRoutes::TFormReassignScheduledAndEpisodicRoutes(
    TDataModule1& Module, const TRequestClient& Client, std::string ClientName, QWidget* Parent)
    : QDialog(Parent) {
  setObjectName("FormReassignScheduledAndEpisodicRoutes");
  setWindowTitle("Reassign Routes of Future Deliveries");
  auto* Main = new QHBoxLayout(this);
  auto* Left = new QVBoxLayout;
  auto* DaysGroup = new QGroupBox("Delivery Days to be Reassigned", this);
  auto* DaysLayout = new QVBoxLayout(DaysGroup);
  FDays = new QListWidget(DaysGroup);
  FDays->setObjectName("RzCheckListDaysOfWeek");
  // The row number serves as the day index in CheckedDays and ApplyCommand, so the list must keep
  // this order and its seven rows.
  for (const char* D : DeliveryDayNames) {
    auto* Item = new QListWidgetItem(D, FDays);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    // A list item shows a check box only once it has a check state, so even Unchecked must be set.
    Item->setCheckState(Qt::Unchecked);
  }
  FDays->setContextMenuPolicy(Qt::ActionsContextMenu);
  // The position is cast to TDayCheckCommand, so the order here must match that enum.
  const std::pair<const char*, const char*> Commands[] = {
      {"&Uncheck All Days", "Ctrl+U"}, {"&Check All Days", "Ctrl+C"},
      {"Check All &Weekdays", "Ctrl+W"}, {"Check W&eekend Days", "Ctrl+E"},
      {"&Reverse Checkmarks", "Ctrl+R"}};
  for (int C = 0; C < 5; ++C) {
    auto* A = new QAction(Commands[C].first, this);
    A->setShortcut(QKeySequence(Commands[C].second));
    connect(A, &QAction::triggered, this, [this, C] { ApplyCommand(TDayCheckCommand(C)); });
    FDays->addAction(A);
    addAction(A);
  }
  DaysLayout->addWidget(FDays);
  Left->addWidget(DaysGroup);
  Left->addWidget(new QLabel("Reassign Deliveries to this Route", this));
  FRoute = new QComboBox(this);
  FRoute->setObjectName("RzComboBoxNewRoute");
  int Selected = 0;
  const std::vector<std::string> Entries = ReassignRouteEntries(Module, Client.DefRte, &Selected);
  for (const std::string& E : Entries) FRoute->addItem(ToQString(E));
  Left->addWidget(FRoute);
  auto* Default = new QGroupBox(ToQString("Default route for " + ClientName), this);
  Default->setObjectName("GroupBoxDefaultRoute");
  auto* DefaultLayout = new QVBoxLayout(Default);
  auto* DefaultLabel = new QLabel(Default);
  DefaultLabel->setObjectName("RzLabelDefaultRoute");
  // Without entries there is nothing at index Selected to read, and the label stays empty.
  if (!Entries.empty()) {
    FRoute->setCurrentIndex(Selected);
    DefaultLabel->setText(ToQString(Entries[size_t(Selected)]));
  }
  DefaultLayout->addWidget(DefaultLabel);
  Left->addWidget(Default);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("ButtonOK");
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Buttons->addWidget(FOK);
  Buttons->addWidget(Close);
  Left->addLayout(Buttons);
  Main->addLayout(Left);

  FDaySpecific = new QGroupBox("Day-Specific Routes", this);
  FDaySpecific->setObjectName("GroupBoxDaySpecificRoutes");
  // The day names start with Monday, so row D takes route (D + 1) % 7: Monday, D = 0, reads entry
  // 1 and Sunday, D = 6, reads entry 0.
  auto* Specific = new QFormLayout(FDaySpecific);
  // Client.DayRoutes is Sunday first.
  for (size_t D = 0; D < 7; ++D)
    Specific->addRow(QString(DeliveryDayNames[D]) + ":",
                     new QLabel(ToQString(Client.DayRoutes[(D + 1) % 7]), FDaySpecific));
  Main->addWidget(FDaySpecific);
  // The width below is meant for 96 dots per inch and is scaled to the screen: 400 at 120 dots per
  // inch becomes 500.
  FDaySpecific->setVisible(Client.DeliveryType == "O");
  if (const std::optional<int> Width = ReassignDialogWidth(Client.DeliveryType))
    resize(int(*Width * logicalDpiX() / 96.0), height());

  // Connected only after the widgets are filled, because EnableOKButton needs all seven rows and
  // the OK button to exist. The call at the end then sets the first state.
  connect(FDays, &QListWidget::itemChanged, this, [this] { EnableOKButton(); });
  connect(FRoute, &QComboBox::currentTextChanged, this, [this] { EnableOKButton(); });
  connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  EnableOKButton();
}

TReassignDays TFormReassignScheduledAndEpisodicRoutes::CheckedDays() const {
  TReassignDays Days{};
  for (int D = 0; D < 7; ++D) Days[size_t(D)] = FDays->item(D)->checkState() == Qt::Checked;
  return Days;
}

QString TFormReassignScheduledAndEpisodicRoutes::RouteText() const { return FRoute->currentText(); }

void TFormReassignScheduledAndEpisodicRoutes::ApplyCommand(TDayCheckCommand Command) {
  TReassignDays Days = CheckedDays();
  ApplyDayCheckCommand(Days, Command);
  // Without the blocker each changed row would run EnableOKButton on a half-applied set of days.
  // As the list's signals are muted, OK is updated once by hand afterwards.
  const QSignalBlocker Block(FDays);
  for (int D = 0; D < 7; ++D)
    FDays->item(D)->setCheckState(Days[size_t(D)] ? Qt::Checked : Qt::Unchecked);
  EnableOKButton();
}

void TFormReassignScheduledAndEpisodicRoutes::EnableOKButton() {
  FOK->setEnabled(ReassignOKEnabled(CheckedDays(), FromQString(FRoute->currentText())));
}

}  // namespace bv
