/*
 * Sets up three pairs of list and edit windows on the shared billing forms. Both windows of a pair
 * pass the same member description to their base class, and the list creates its edit window
 * through CreateEditForm. Checks hang on table events: before a post for salesmen and taxes,
 * before a delete for taxes. The salesman's full name is composed by one function, used for the
 * edit window's caption, for dialing and for a calculated field in the list.
 */
#include "billing/ui/form_sales_lists.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QTabWidget>
#include <QToolButton>

#include "app/data_module1.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/dm_look_ups.h"
#include "billing/reference_rules.h"
#include "billing/ui/billing_lookup_lists.h"
#include "billing/ui/form_dialer.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

namespace {

// Reads the row the data set currently stands on, so the result follows edits and moves in the
// table.
std::string SalesmanName(const TDataSet& Row) {
  return SalesmanFullName(Row.FieldByName("FirstName")->AsString(),
                          Row.FieldByName("LastName")->AsString());
}

}  // namespace

TfrmSalesman::TfrmSalesman(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, SalesmanMember(), Parent) {
  setObjectName("frmSalesman");
  // The handler calls the shared rules itself, after the salesman's own check; dropping that call
  // would leave them out of this post event.
  Table().SetBeforePost([this](TDataSet& Row) {
    CheckSalesman(Row);
    Rules().BeforePost(Row);
  });
  // The first name is the name control: a salesman without a name is refused there.
  TDBEdit* First = AddEdit("&First Name:", "FirstName");
  SetControlOf("FullName", First);
  AddEdit("&Last:", "LastName");
  AddEdit("&Job Title:", "JobTitle");
  // Each phone number dials from the button beside it, naming the salesman.
  const auto Phone = [this](const QString& Label, const std::string& Field, const char* Button) {
    // Field is captured by value because the click comes long after the constructor's strings are
    // gone. The name and number are read at the click, so they are those of the row as it then
    // stands.
    AddEditWithButton(Label, Field, Button, "Dial", [this, Field] {
      DialNumber(this->Core(), this, SalesmanName(Table()), Table().FieldByName(Field)->AsString());
    });
  };
  Phone("Business &1:", "BusinessPhone", "btnDialBusiness1");
  AddEdit("Ext:", "BusinessPhoneExt");
  Phone("Business &2:", "BusinessPhone2", "btnDialBusiness2");
  AddEdit("Ext:", "BusinessPhone2Ext");
  Phone("&Cellular:", "Cellular", "btnDialCellular");
  AddEdit("F&ax:", "Fax");
  Phone("&Pager:", "Pager", "btnDialPager");
  Phone("&Home:", "HomePhone", "btnDialHome");
  AddEditWithButton("&E-Mail:", "EMail", "btnMail", "E-Mail",
                    [this] { OpenMailTo(Table().FieldByName("EMail")->AsString()); });
  // The button is found by the object name passed just above, so this must follow that call and
  // the two names must agree.
  FMail = findChild<QToolButton*>("btnMail");
  auto* NotesPage = new QWidget(PageControl1());
  NotesPage->setObjectName("TabNotes");
  // The last argument is true for a user without the write right.
  AddNotesMemo(*NotesPage, DataSource(), "Notes", !Core.Allows(rkWrite));
  PageControl1()->addTab(NotesPage, "Notes");
}

void TfrmSalesman::UpdateCaption() {
  // The fields below are read from the current row, so a closed table leaves the title as it is.
  if (!Table().Active()) return;
  const std::string Name = SalesmanName(Table());
  // A missing ID together with an empty name marks a new row, which gets the member's caption for
  // new entries; a row that has an ID shows its name, even an empty one.
  setWindowTitle(ToQString(Name.empty() && Table().FieldByName("SalesmanID")->IsNull()
                               ? SalesmanMember().NewCaption
                               : Name));
}

TfrmSalesmen::TfrmSalesmen(TDataModule1& Core, QWidget* Parent)
    : TFormBillingList(Core, SalesmanMember(), Parent) {
  setObjectName("frmSalesmen");
  SetColumns({{"LastName", "Last Name", 18},
              {"FirstName", "First Name", 16},
              {"JobTitle", "Job Title", 18},
              {"BusinessPhone", "Phone", 14}});
  Action("ActionClose")->setText("E&xit");
  // "FullName" is no column of the table but the calculated field that AddFields creates, so both
  // places must use the same name.
  AddPhoneAndMail("FullName", "BusinessPhone", "EMail");
}

void TfrmSalesmen::AddFields(TCairnTable& Table) {
  auto* Name = Table.Fields().Add<TStringField>("FullName", fkCalculated);
  Name->SetSize(60);
  // The handler captures nothing and works from the row it is given, so it does not depend on the
  // form's lifetime.
  Table.SetOnCalcFields([](TDataSet& Row) {
    Row.FieldByName("FullName")
        ->SetAsString(SalesmanFullName(Row.FieldByName("FirstName")->AsString(),
                                       Row.FieldByName("LastName")->AsString()));
  });
}

TFormBillingEdit* TfrmSalesmen::CreateEditForm() {
  // The edit window gets the list's parent, not the list, so Qt does not destroy it along with the
  // list.
  return new TfrmSalesman(Core(), parentWidget());
}

TfrmCusType::TfrmCusType(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, CustomerTypeMember(), Parent) {
  setObjectName("frmCusType");
  AddEdit("&Type:", "TypeName");
  AddEdit("&Code:", "CustomerTypeCD");
}

TfrmCusTypes::TfrmCusTypes(TDataModule1& Core, QWidget* Parent)
    : TFormBillingList(Core, CustomerTypeMember(), Parent) {
  setObjectName("frmCusTypes");
  SetColumns({{"TypeName", "Name", 28}, {"CustomerTypeCD", "Code", 6}});
}

TFormBillingEdit* TfrmCusTypes::CreateEditForm() {
  return new TfrmCusType(Core(), parentWidget());
}

TfrmTax::TfrmTax(TDataModule1& Core, QWidget* Parent)
    : TFormBillingEdit(Core, TaxMember(), Parent) {
  setObjectName("frmTax");
  BindTaxFields(Table());
  Table().SetBeforePost([this](TDataSet& Row) {
    // The required texts first, then the rate, then the convention's new ID.
    Rules().CheckRow(Row);
    CheckTaxRate(Row);
    Rules().BeforePost(Row);
  });
  AddEdit("&Name:", "TaxName", "Tax Name  (example: PST - Ontario)");
  AddEdit("&Rate %:", "Rate", "Tax Rate %  (example: 7)");
  AddEdit("&Code:", "TaxCode", "Tax Code prints on invoice detail lines");
  AddEdit("&Description:", "TaxDescription",
          "Tax Description prints on invoice footer  (example: PST)");
}

TfrmTaxes::TfrmTaxes(TDataModule1& Core, QWidget* Parent)
    : TFormBillingList(Core, TaxMember(), Parent) {
  setObjectName("frmTaxes");
  SetColumns({{"TaxName", "Tax Name", 20},
              {"Rate", "Rate", 8},
              {"TaxCode", "Code", 6},
              {"TaxDescription", "Description", 20}});
  // Unlike the post checks, which hang on the edit window's table, this one hangs on the list's
  // table. The shared rules come first, then the check that the tax is unused.
  Table1().SetBeforeDelete([this](TDataSet& Row) {
    Rules().BeforeDelete(Row);
    // Written with "this" because the constructor's parameter Core hides the method of that name.
    CheckTaxUnused(this->Core(), Row);
  });
}

TFormBillingEdit* TfrmTaxes::CreateEditForm() {
  return new TfrmTax(Core(), parentWidget());
}

}  // namespace bv
