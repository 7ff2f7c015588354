/*
 * Turns a chosen report entry and its options into a printed or previewed report over the alerts
 * query. A derived dialog passes its report definitions and template prefix to the constructor,
 * builds its groups and buttons with the helpers, fills the two lists, and hands its SQL and
 * parameters to PrintChosen. The report list holds built-ins first and the agency's templates
 * after them, so an entry's index alone tells which kind it is. The staff lookup and the radio
 * group beside it are kept in step in both directions.
 */
#include "deliveries/ui/choice_report_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/report_port.h"
#include "app/ui/qt_text.h"
#include "deliveries/data_module3.h"
#include "deliveries/delivery_report_rules.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

// Defs is kept by reference and must outlive the dialog, while Prefix is copied. The two combo
// boxes belong to the dialog but are put into no layout here. The destination and OK/Cancel
// pointers stay null until AddDestinationAndButtons runs, which therefore has to come before
// PrintChosen.
TChoiceReportDialog::TChoiceReportDialog(TDataModule1& Module, TDataModule3& Data,
                                         TReportPort& Report,
                                         const std::vector<TChoiceReportDef>& Defs,
                                         std::string_view Prefix, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FData(Data),
      FReport(Report),
      FDefs(Defs),
      FPrefix(Prefix),
      FReportName(new QComboBox(this)),
      FStaff(new QComboBox(this)),
      FQueryStaffLookUp(std::make_unique<cairn::TCairnQuery>()) {
  FReportName->setObjectName("RzComboBoxReportName");
  FReportName->setMinimumContentsLength(50);
  FQueryStaffLookUp->SetName("QueryStaffLookUp");
  FQueryStaffLookUp->SetSessionName(Module.CairnSession1.SessionName());
  FQueryStaffLookUp->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
}

// Defaulted here because the header only forward-declares TCairnQuery, and unique_ptr needs the
// complete type to delete it.
TChoiceReportDialog::~TChoiceReportDialog() = default;

int32_t TChoiceReportDialog::LookupStaffID() const {
  return FStaff->currentIndex() < 0 ? 0 : FStaff->currentData().toInt();
}

QButtonGroup* TChoiceReportDialog::RadioGroup(const char* Name, const char* Title,
                                              const std::vector<const char*>& Items,
                                              QVBoxLayout* Into) {
  auto* Box = new QGroupBox(Title, this);
  Box->setObjectName(Name);
  auto* Layout = new QVBoxLayout(Box);
  auto* Group = new QButtonGroup(Box);
  Group->setObjectName(QString(Name) + "Buttons");
  for (size_t I = 0; I < Items.size(); ++I) {
    // The button's id is its index in Items, which Checked returns and Check takes. Items must not
    // be empty, since button 0 is checked below without a test.
    auto* Button = new QRadioButton(Items[I], Box);
    Button->setObjectName(QString(Name) + QString::number(I));
    Group->addButton(Button, int(I));
    Layout->addWidget(Button);
  }
  Group->button(0)->setChecked(true);
  Into->addWidget(Box);
  return Group;
}

int TChoiceReportDialog::Checked(QButtonGroup* Group) {
  return Group->checkedId();
}

void TChoiceReportDialog::Check(QButtonGroup* Group, int Index) {
  // An index without a button leaves the present choice as it is.
  if (QAbstractButton* Button = Group->button(Index)) Button->setChecked(true);
}

void TChoiceReportDialog::FillStaffLookup(const std::string& SQL) {
  FStaff->clear();
  cairn::TCairnQuery& Query = *FQueryStaffLookUp;
  Query.Close();
  Query.SetSQLText(SQL);
  FModule.OpenQuery(Query);
  for (Query.First(); !Query.Eof(); Query.Next())
    FStaff->addItem(ToQString(Query.FieldByName("Staff_Name")->AsString()),
                    Query.FieldByName("Staff_ID")->AsInteger());
  // Qt selects the first name added to an empty combo box, so the selection is taken back and no
  // staff member is preset.
  FStaff->setCurrentIndex(-1);
}

// Can be called again to pick up changed templates: entries past the built-ins are dropped from
// the end and read anew, while the built-ins are added only to an empty list. With eight built-ins
// and three templates, indexes 10, 9 and 8 go and 0 to 7 stay.
void TChoiceReportDialog::FillReports(const char* PreferenceColumn, int Saved) {
  while (FReportName->count() > ChoiceReportBuiltIns)
    FReportName->removeItem(FReportName->count() - 1);
  if (FReportName->count() == 0)
    for (const TChoiceReportDef& Def : FDefs) FReportName->addItem(Def.Caption);
  for (const std::string& Entry : UserReportEntries(DataDirectoryFile(FModule, ""), FPrefix))
    FReportName->addItem(ToQString(Entry));
  // Stays -1 when the user has no Staff row or the column is null.
  int Preferred = -1;
  cairn::TCairnQuery Query;
  Query.SetSessionName(FModule.CairnSession1.SessionName());
  Query.SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  // A column name cannot be a query parameter, so it is joined into the text; the user name is
  // bound.
  Query.SetSQLText(std::string("Select ") + PreferenceColumn +
                   " from Staff where User_ID = :User_ID");
  Query.ParamByName("User_ID").SetAsString(FModule.cUserName);
  FModule.OpenQuery(Query);
  if (!Query.Eof() && !Query.Fields()[0]->IsNull()) Preferred = Query.Fields()[0]->AsInteger();
  Query.Close();
  FReportName->setCurrentIndex(SelectedDeliveryReport(Preferred, Saved, FReportName->count(), 0));
}

void TChoiceReportDialog::AddDestinationAndButtons(QVBoxLayout* Into) {
  auto* Destination = new QGroupBox("Destination", this);
  auto* DestinationLayout = new QVBoxLayout(Destination);
  FScreen = new QRadioButton("Screen", Destination);
  FScreen->setObjectName("RzRadioButtonScreen");
  FScreen->setChecked(true);
  FPrinter = new QRadioButton("Printer and/or Export to a File", Destination);
  FPrinter->setObjectName("RzRadioButtonPrinter");
  FDuplex = new QCheckBox("Format for duplex printing", Destination);
  FDuplex->setObjectName("CheckBoxDuplex");
  DestinationLayout->addWidget(FScreen);
  DestinationLayout->addWidget(FPrinter);
  DestinationLayout->addWidget(FDuplex);
  Into->addWidget(Destination);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  // Only Cancel is connected here; what OK does is left to the derived dialog.
  FOK = new QPushButton("OK", this);
  FOK->setObjectName("BitBtnOK");
  FOK->setDefault(true);
  FCancel = new QPushButton("&Cancel", this);
  FCancel->setObjectName("BitBtnCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(FCancel);
  Into->addLayout(Buttons);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TChoiceReportDialog::TemplateFile() const {
  return ChoiceReportTemplate(FDefs, FReportName->currentIndex(),
                              FromQString(FReportName->currentText()),
                              DataDirectoryFile(FModule, ""), FPrefix);
}

void TChoiceReportDialog::StaffChoiceClicked(QButtonGroup* Group) {
  if (Checked(Group) == scSelectedUser) return;
  // Clearing the lookup fires its change signal. Unmarked, that would lead to StaffLookupChanged,
  // which would check "Current User" over the choice just clicked. StaffLookupChanged does not
  // test FUpdating itself, so the handler calling it has to.
  FUpdating = true;
  FStaff->setCurrentIndex(-1);
  FUpdating = false;
}

void TChoiceReportDialog::StaffLookupChanged(QButtonGroup* Group) {
  Check(Group, FStaff->currentIndex() >= 0 ? scSelectedUser : scCurrentUser);
}

void TChoiceReportDialog::EnableBuiltInChoices(const std::vector<QButtonGroup*>& Groups,
                                               const std::vector<QWidget*>& Others) {
  const int Index = FReportName->currentIndex();
  const bool BuiltIn = Index >= 0 && Index < ChoiceReportBuiltIns;
  // Each button's parent is its group box, so the whole box with its title is enabled or greyed.
  // With nothing selected the index is -1, which counts as not built-in.
  for (QButtonGroup* Group : Groups)
    for (QAbstractButton* Button : Group->buttons()) Button->parentWidget()->setEnabled(BuiltIn);
  for (QWidget* Other : Others) Other->setEnabled(BuiltIn);
}

void TChoiceReportDialog::PrintChosen(const std::string& SQL,
                                      const std::function<void(cairn::TCairnQuery&)>& Params,
                                      const char* Method) {
  FOK->setEnabled(false);
  FCancel->setEnabled(false);
  cairn::TCairnQuery& Alerts = FData.Query("QueryAlerts");
  cairn::TCairnQuery& Recipients = FData.Query("QueryAlertRecipients");
  // Runs on every way out of the function, including the early return for a missing template. Each
  // Close has its own try, so a failure in one query is logged and neither skips the other nor
  // leaves the buttons disabled.
  cairn::TScopeExit Done([&] {
    for (cairn::TCairnQuery* Query : {&Recipients, &Alerts}) {
      try {
        Query->Close();
      } catch (const std::exception& E) {
        LogError(Method, E.what());
      }
    }
    FOK->setEnabled(true);
    FCancel->setEnabled(true);
  });
  try {
    Alerts.Close();
    // The query is shared through the data module and may still be prepared for an earlier
    // statement, so it is released before the new text is set. Params comes after the text because
    // it binds that text's parameters.
    if (Alerts.Prepared()) Alerts.UnPrepare();
    Alerts.SetSQLText(SQL);
    Params(Alerts);
    const std::string File = TemplateFile();
    // Checked before the query is opened, so a missing template costs no database run and gives a
    // warning rather than an error.
    if (!std::filesystem::exists(File)) {
      FModule.Prompt().Show(pkWarning, std::string(MissingTemplateText) + File);
      return;
    }
    // The shared report is reset before loading; device, duplex and e-mail are then set for this
    // run, and the data is opened last, just before printing.
    FReport.Reset();
    if (!FReport.LoadFromFile(File)) throw cairn::Exception(ReportTemplateNotFound(File));
    FReport.Device = FPrinter->isChecked() ? rdPrinter : rdScreen;
    FReport.Duplex = FDuplex->isChecked();
    FReport.AllowEmail = true;
    FModule.OpenQuery(Alerts);
    FReport.Print();
  } catch (const std::exception& E) {
    LogError(Method, E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
}

}  // namespace bv
