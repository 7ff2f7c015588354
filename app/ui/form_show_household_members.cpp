/*
 * Lists household members in a read-only table and copies a stored set of delivery settings onto
 * the current one. The rules object holds the rows and does the work; the form keeps a reference
 * to it, so it must outlive the form. Reload opens the rules and selects the first row, while a
 * migration refills the table and selects the row the rules name next.
 */
#include "app/ui/form_show_household_members.h"

#include <QTableWidgetItem>

#include "app/household_members_rules.h"
#include "ui_form_show_household_members.h"

namespace bv {

namespace {

// Two title lines: the group above, the column below.
const char* const ColumnTitles[] = {"\nName",
                                    "\nService",
                                    "\nStatus",
                                    "\nFreq",
                                    "Dates\nStart",
                                    "Dates\nStop",
                                    "\nDefault Route",
                                    "Delivery Days\nMon",
                                    "Delivery Days\nTue",
                                    "Delivery Days\nWed",
                                    "Delivery Days\nThu",
                                    "Delivery Days\nFri",
                                    "Delivery Days\nSat",
                                    "Delivery Days\nSun",
                                    "\nRole",
                                    "\nHead",
                                    "\nLast Update"};

QTableWidgetItem* TextItem(const std::string& Text) {
  auto* Item = new QTableWidgetItem(QString::fromLatin1(Text.c_str()));
  Item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return Item;
}

// Without Qt::ItemIsUserCheckable the box shows its state but a click can't change it.
QTableWidgetItem* CheckItem(bool Checked) {
  auto* Item = new QTableWidgetItem;
  Item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  return Item;
}

}  // namespace

TFormShowHouseholdMembers::TFormShowHouseholdMembers(TShowHouseholdMembersRules& Rules,
                                                     TDeliverySnapshot Snapshot, QWidget* Parent)
    : QDialog(Parent),
      FRules(Rules),
      FSnapshot(std::move(Snapshot)),
      ui(std::make_unique<Ui::TFormShowHouseholdMembers>()) {
  ui->setupUi(this);
  ui->ButtonRemove->hide();
  ui->ButtonSave->hide();
  // The column count comes from ColumnTitles, so a title added there widens the grid; Fill must
  // then supply a cell for it.
  ui->GridMembers->setColumnCount(int(std::size(ColumnTitles)));
  QStringList Titles;
  for (const char* T : ColumnTitles) Titles << QString::fromLatin1(T);
  ui->GridMembers->setHorizontalHeaderLabels(Titles);
}

TFormShowHouseholdMembers::~TFormShowHouseholdMembers() = default;

// Each showing reads the list again, so a form hidden and shown later starts from fresh rows and
// the first member.
void TFormShowHouseholdMembers::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  Reload();
}

void TFormShowHouseholdMembers::Reload() {
  // Open comes first: it yields the caption, and Fill then takes its rows from the same rules
  // object.
  setWindowTitle(QString::fromLatin1(FRules.Open().c_str()));
  Fill();
  if (!FRules.Members().empty()) ui->GridMembers->selectRow(0);
}

// Rebuilds all cells from the rules' rows. The table owns its items and deletes the old one when
// setItem replaces it.
void TFormShowHouseholdMembers::Fill() {
  QTableWidget& Grid = *ui->GridMembers;
  Grid.setRowCount(int(FRules.Members().size()));
  int Row = 0;
  for (const THouseholdMemberRow& M : FRules.Members()) {
    // The order here and below must match ColumnTitles: seven texts fill columns 0 to 6, the days
    // start at 7, and role, head and last update follow.
    const std::string Texts[] = {M.FullName,  M.ServiceDesc, M.Status,      M.Frequency,
                                 M.StartDate, M.StopDate,    M.DefaultRoute};
    int Column = 0;
    for (const std::string& T : Texts) Grid.setItem(Row, Column++, TextItem(T));
    for (bool Day : M.Days) Grid.setItem(Row, Column++, CheckItem(Day));
    Grid.setItem(Row, Column++, TextItem(M.Role));
    Grid.setItem(Row, Column++, CheckItem(M.HeadOfHousehold));
    Grid.setItem(Row, Column++, TextItem(M.LastUpdated));
    ++Row;
  }
}

void TFormShowHouseholdMembers::on_ButtonAdd_clicked() {
  const int Current = ui->GridMembers->currentRow();
  // currentRow is -1 when no row is current, which as a size_t would be a huge index.
  if (Current < 0) return;
  const size_t Next = FRules.Migrate(size_t(Current), FSnapshot);
  Fill();
  // An index at or past the end selects nothing new.
  if (Next < FRules.Members().size()) ui->GridMembers->selectRow(int(Next));
}

}  // namespace bv
