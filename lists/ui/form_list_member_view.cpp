/*
 * Shows one client record in a dialog where nothing can be changed. The constructor walks three
 * tables of captions and field names and makes a read-only control for each entry, bound to the
 * data source it is given. Close accepts the dialog.
 */
#include "lists/ui/form_list_member_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/db_check_box.h"
#include "app/ui/db_edit.h"
#include "lists/ui/lists_ui_support.h"

namespace bv {

namespace {

struct TViewField {
  const char* Label;
  const char* Field;
};
constexpr TViewField NameFields[] = {
    {"Client ID", "CLIENT_ID"},
    {"Pre", "PRE_NAME"},
    {"First", "FIRST_NAME"},
    {"Mid", "MID_NAME"},
    {"Last", "LAST_NAME"},
    {"Address Line 1", "ADDRESS1"},
    {"Line 2", "ADDRESS2"},
    {"City", "CITY"},
    {"State", "STATE"},
    {"ZIP", "ZIP"},
    {"Start", "START_DTE"},
    {"Stop", "STOP_DTE"},
    {"Stat", "STATUS"},
    {"Phone", "PHONE"},
    {"Phone 2", "OPHONE"},
    {"EMail", "EMAIL"},
    {"# in Household", "NUMBER_IN_HOUSEHOLD"},
};
// The constructor reads this table and RouteFields by fixed counts, seven and eight, so a table
// and its loop bound must change together.
constexpr TViewField DayFields[] = {
    {"Mon", "MONDAY"}, {"Tue", "TUESDAY"},  {"Wed", "WEDNESDAY"}, {"Thu", "THURSDAY"},
    {"Fri", "FRIDAY"}, {"Sat", "SATURDAY"}, {"Sun", "SUNDAY"},
};
constexpr TViewField RouteFields[] = {
    {"Mon Rte", "MON_RTE"}, {"Tue Rte", "TUE_RTE"},     {"Wed Rte", "WED_RTE"},
    {"Thu Rte", "THU_RTE"}, {"Fri Rte", "FRI_RTE"},     {"Sat Rte", "SAT_RTE"},
    {"Sun Rte", "SUN_RTE"}, {"Default Rte", "DEF_RTE"},
};

TDBEdit* ViewEdit(cairn::TDataSource& Source, const char* Field, QWidget* Parent) {
  auto* Edit = new TDBEdit(Parent);
  Edit->setObjectName(QString("DBEdit") + Field);
  Edit->SetDataSource(&Source);
  Edit->SetDataField(Field);
  Edit->SetReadOnly(true);
  return Edit;
}

}  // namespace

TFormListMemberView::TFormListMemberView(cairn::TDataSource& Source, QWidget* Parent)
    : QDialog(Parent) {
  setObjectName("FormListMemberView");
  setWindowTitle("Edit View");
  auto* Layout = new QVBoxLayout(this);
  auto* Grid = new QGridLayout;
  int Row = 0;
  for (const TViewField& F : NameFields) {
    // Two pairs share a grid row: labels go in columns 0 and 2, edits in 1 and 3. Row 3, Mid, goes
    // to grid row 3 / 2 = 1, with its label in column 2 and its edit in column 3.
    Grid->addWidget(new QLabel(F.Label, this), Row / 2, (Row % 2) * 2);
    Grid->addWidget(ViewEdit(Source, F.Field, this), Row / 2, (Row % 2) * 2 + 1);
    ++Row;
  }
  Grid->setColumnStretch(1, 1);
  Grid->setColumnStretch(3, 1);
  Layout->addLayout(Grid);
  auto* Days = new QGroupBox("Delivery Days and Routes", this);
  auto* DaysGrid = new QGridLayout(Days);
  for (int I = 0; I < 7; ++I) {
    auto* Box = new TDBCheckBox(DayFields[I].Label, Days);
    Box->setObjectName(QString("DBCheckBox") + DayFields[I].Field);
    Box->SetDataSource(&Source);
    Box->SetDataField(DayFields[I].Field);
    Box->SetReadOnly(true);
    DaysGrid->addWidget(Box, 0, I);
  }
  for (int I = 0; I < 8; ++I) {
    // Row 0 holds the day boxes, so the routes start at row 1, four to a row. Sat Rte, I = 5,
    // lands in row 1 + 5 / 4 = 2, its label in column 5 % 4 * 2 = 2 and its edit in column 3.
    DaysGrid->addWidget(new QLabel(RouteFields[I].Label, Days), 1 + I / 4, I % 4 * 2);
    DaysGrid->addWidget(ViewEdit(Source, RouteFields[I].Field, Days), 1 + I / 4, I % 4 * 2 + 1);
  }
  Layout->addWidget(Days);
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  auto* Bottom = new QHBoxLayout;
  Bottom->addStretch();
  Bottom->addWidget(Close);
  Layout->addLayout(Bottom);
}

TFormListMemberView::~TFormListMemberView() = default;

}  // namespace bv
