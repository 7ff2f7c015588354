/*
 * Edits the sign-in of one staff member at a time. The constructor checks the administrator right,
 * builds the fields and reads the staff once into the items of the first drop-down. LoadStaff then
 * fills the other fields from the chosen item without going back to the database. OK compares the
 * two passwords and saves through SetUserRights; a refusal arrives as an exception and its text is
 * shown in FProblem.
 */
#include "clients/ui/form_user_rights.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/edit_limits.h"
#include "app/ui/qt_text.h"
#include "clients/sign_in_rules.h"
#include "engine/access/query.h"

namespace bv {

TFormUserRights::TFormUserRights(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  // Comes before the widgets and the query, so an exception here leaves no dialog and no staff
  // data read.
  FModule.RequireRight(rkAdministratorUtility);
  setObjectName("FormUserRights");
  setWindowTitle("User Sign-In and Rights");
  auto* Layout = new QVBoxLayout(this);
  auto* Fields = new QFormLayout;
  FStaff = new QComboBox(this);
  FStaff->setObjectName("ComboStaff");
  FUserID = new QLineEdit(this);
  FUserID->setObjectName("EditUserID");
  LimitTextEdit(*FUserID, 12);
  FLevel = new QComboBox(this);
  FLevel->setObjectName("ComboAccessLevel");
  FLevel->addItem("A - Administrator", "A");
  FLevel->addItem("W - Read and write", "W");
  FLevel->addItem("R - Read only", "R");
  FLevel->addItem("O - Reports only", "O");
  FPassword = new QLineEdit(this);
  FPassword->setObjectName("EditPassword");
  FPassword->setEchoMode(QLineEdit::Password);
  FPassword->setPlaceholderText("(unchanged)");
  FPasswordAgain = new QLineEdit(this);
  FPasswordAgain->setObjectName("EditPasswordAgain");
  FPasswordAgain->setEchoMode(QLineEdit::Password);
  // The buddy makes the letter after & move the focus to the field: Alt+G goes to the repeated
  // password.
  const auto Row = [&](const char* Caption, QWidget* Field) {
    auto* Label = new QLabel(Caption, this);
    Label->setBuddy(Field);
    Fields->addRow(Label, Field);
  };
  Row("&Staff member:", FStaff);
  Row("&User ID:", FUserID);
  Row("&Access level:", FLevel);
  Row("&Password:", FPassword);
  Row("Password a&gain:", FPasswordAgain);
  Layout->addLayout(Fields);
  FProblem = new QLabel(this);
  FProblem->setObjectName("LabelProblem");
  FProblem->setStyleSheet("color: #b00000;");
  FProblem->setWordWrap(true);
  Layout->addWidget(FProblem);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  auto* OK = new QPushButton("OK", this);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(OK, &QPushButton::clicked, this, &TFormUserRights::ButtonOKClick);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The query is fetched by name and not owned by this dialog, so it is closed before its text is
  // replaced and again after reading.
  cairn::TCairnQuery& Query = FModule.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select Staff_ID, Staff_Name, User_ID, Access_Level from Staff order by "
                   "Staff_Name");
  Query.Open();
  // Each item carries staff ID, user ID and access level in that order; LoadStaff and
  // ButtonOKClick pick them by index 0, 1 and 2.
  for (; !Query.Eof(); Query.Next())
    FStaff->addItem(ToQString(Query.FieldByName("Staff_Name")->AsString()),
                    QVariantList{Query.FieldByName("Staff_ID")->AsInteger(),
                                 ToQString(Query.FieldByName("User_ID")->AsString()),
                                 ToQString(Query.FieldByName("Access_Level")->AsString())});
  Query.Close();
  // Connected after filling, because adding the first item already changes the index. The explicit
  // call loads that first member; with no staff the index is -1 and nothing is loaded.
  connect(FStaff, &QComboBox::currentIndexChanged, this, &TFormUserRights::LoadStaff);
  LoadStaff(FStaff->currentIndex());
  setMinimumWidth(360);
}

void TFormUserRights::LoadStaff(int Index) {
  if (Index < 0) return;
  const QVariantList Row = FStaff->itemData(Index).toList();
  FUserID->setText(Row[1].toString());
  const int Level = FLevel->findData(Row[2].toString());
  // A stored level that is not among the four letters shows as entry 1, "W".
  FLevel->setCurrentIndex(Level < 0 ? 1 : Level);
  // Clearing both keeps a password typed for one member from being saved for the next one chosen.
  FPassword->clear();
  FPasswordAgain->clear();
  FProblem->clear();
}

void TFormUserRights::ButtonOKClick() {
  if (FStaff->currentIndex() < 0) return;
  // Two empty fields count as equal, so user ID and level can be saved without typing a password.
  if (FPassword->text() != FPasswordAgain->text()) {
    FProblem->setText("The two passwords differ.");
    return;
  }
  try {
    // The ID comes from the item and not from the shown name, so two members with the same name
    // stay apart.
    SetUserRights(FModule, FStaff->currentData().toList()[0].toInt(),
                  FromQString(FUserID->text()), FromQString(FLevel->currentData().toString()),
                  FromQString(FPassword->text()));
  } catch (const std::exception& E) {
    FProblem->setText(QString::fromStdString(E.what()));
    return;
  }
  accept();
}

}  // namespace bv
