// The billing windows staff bill a day with, on a real (virtual) X display: the organisation
// setup, the customer list with its filter and find dialogs and the customer window, the items
// and item types, and the salesmen, customer types and taxes. The pictures stay in the build
// tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/ini_file.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_billing_list.h"
#include "billing/ui/form_company.h"
#include "billing/ui/form_customers.h"
#include "billing/ui/form_customers_filter.h"
#include "billing/ui/form_dialer.h"
#include "billing/ui/form_item_search.h"
#include "billing/ui/form_items.h"
#include "billing/ui/form_items_filter.h"
#include "tests/billing/ui/billing_windows_test.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Walks the record windows from one main window: each list is opened, pictured, put into edit, and
// its edit window pictured page by page. Save takes one picture, and SavePages calls it for each
// tab of an edit window. Most lists are opened by a menu action, while the last two are opened by
// form name. The seeded rows refer to each other by ID or code, so the customer and item windows
// have related data to show. The filter, find, picker and dialer windows are pictured between the
// two loops.
class BillingRecordsScreenshot : public testing::TBillingWindowTest {
 protected:
  // Holds the settings file handed to the dialer setup and is deleted with the fixture, so no
  // settings file of the user is involved.
  QTemporaryDir Folder;
  static void Save(QWidget& Window, const QString& File) {
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), File);
  }
  // Each page of an edit window.
  static void SavePages(TFormBillingEdit& Edit, const QString& Stem) {
    // The first page takes the bare stem and later ones count from 2: for "billing_organisation"
    // the names are billing_organisation.png, billing_organisation_2.png and so on.
    for (int Page = 0; Page < Edit.PageControl1()->count(); ++Page) {
      Edit.PageControl1()->setCurrentIndex(Page);
      Save(Edit, Stem + (Page ? QString("_%1").arg(Page + 1) : QString()) + ".png");
    }
  }
};

TEST_F(BillingRecordsScreenshot, TheCustomerItemAndReferenceWindows) {
  OpenBilling();
  Billing.reset();
  RegisterBillingWindows();
  // An update rather than an insert, so it counts on OpenBilling having left a row in Config.
  Run("update Config set Organizatn = 'Meals on Call', Org_Addr = '12 Main St', "
      "Org_City = 'Springfield', Org_State = 'IL', Org_ZIP = '62701', Org_Phone = '555-0100'");
  Run("insert into Salesman (SalesmanID, FirstName, LastName, JobTitle, BusinessPhone) values "
      "(1, 'Ann', 'Lee', 'Billing clerk', '555-0142')");
  Run("insert into Tax (TaxID, TaxName, Rate, TaxCode, TaxDescription) values (1, 'GST', 5, "
      "'G', 'GST')");
  Run("insert into CusType (CustomerTypeID, TypeName, CustomerTypeCD) values (2, 'Client', "
      "'C')");
  // Ties the rows above together: CustomerType 'C', SalesmanID 1 and Tax1ID 1 are the codes and
  // IDs just inserted. Changing one of those means changing it here too.
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, AddressLine1, City, "
      "StateProv, ZipCode, Phone, EMail, Contact, CustomerType, CurrencyID, SalesmanID, Tax1ID, "
      "PrintStatement, MailPreference) values (10000, '1001', 'Zoe Brown', '4 Elm St', "
      "'Springfield', 'IL', '62704', '555-0199', 'zoe@example.org', 'Sam Brown', 'C', 1, 1, 1, "
      "True, 'E')");
  Run("insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, CustomerType, "
      "CurrencyID) values (10001, '1002', 'Area Agency on Aging', 'Pat Green', 'F', 1)");
  // No column list is given, so the two values have to match the table's own column order:
  // customer 10000 first, then 42.5.
  Run("insert into CBalance values (10000, 42.5)");
  Run("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice, ItemTypeID, TaxCodes) "
      "values (10000, '1001', 'Hot meal', 4.5, 2, 'G')");
  auto* Window = new TFormARSystem(Module());
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));

  Window->Action("ActionEditOrganizationSetup")->trigger();
  auto* Company = Window->findChild<TfrmCompany*>("frmCompany");
  ASSERT_NE(Company, nullptr);
  SavePages(*Company, "billing_organisation");
  Company->CancelRow();

  // Action is triggered, Name is the object name the list is then found by, and File is the list's
  // whole picture name. EditFile is only a stem, because SavePages adds the page number and
  // ".png".
  struct TList {
    const char* Action;
    const char* Name;
    const char* File;
    const char* EditFile;
  };
  for (const TList& L :
       {TList{"ActionEditCustomers", "frmCustomers", "billing_customers.png", "billing_customer"},
        TList{"ActionEditItems", "frmItems", "billing_items.png", "billing_item"},
        TList{"ActionEditItemTypes", "frmItemTypes", "billing_item_types.png", "billing_item_type"},
        TList{"ActionEditTaxes", "frmTaxes", "billing_taxes.png", "billing_tax"}}) {
    SCOPED_TRACE(L.Name);
    Window->Action(L.Action)->trigger();
    // Searched by the common base class, so one loop can handle four different list classes; the
    // object name tells them apart.
    auto* List = Window->findChild<TFormBillingList*>(L.Name);
    ASSERT_NE(List, nullptr);
    Save(*List, L.File);
    // LastEditForm can be null when Edit opens nothing, so the list needs a row that can be
    // edited. That is why rows are seeded for these lists.
    List->Edit();
    TFormBillingEdit* Edit = List->LastEditForm();
    ASSERT_NE(Edit, nullptr);
    SavePages(*Edit, L.EditFile);
    Edit->CancelRow();
  }
  // The lists opened in the loop are still children of the main window. They are looked up again
  // by their own classes because the filter and find dialogs are reached through those here.
  auto* Customers = Window->findChild<TfrmCustomers*>("frmCustomers");
  Save(Customers->FilterDialog(), "billing_customers_filter.png");
  Customers->FilterDialog().hide();
  Save(Customers->FindDialog(), "billing_customers_find.png");
  Customers->FindDialog().hide();
  auto* Items = Window->findChild<TfrmItems*>("frmItems");
  Save(Items->FilterDialog(), "billing_items_filter.png");
  Items->FilterDialog().hide();
  Save(Items->FindDialog(), "billing_items_find.png");
  Items->FindDialog().hide();
  TfrmItemSearch Picker(Module(), Window);
  Save(Picker, "billing_item_picker.png");
  Picker.hide();
  TfrmDialer Dialer(Module(), Window);
  Dialer.SetNameToDial("Sam Brown");
  Dialer.SetNumberToDial("(217) 555-0199");
  Save(Dialer, "billing_dialer.png");
  Dialer.hide();
  // Declared before Setup, which is given it, so the settings outlive the dialog when the locals
  // are destroyed in reverse order.
  TIniFile Settings(Folder.filePath("Harvond.ini").toStdString());
  TfrmDialerSetup Setup(Settings, Window);
  Save(Setup, "billing_dialer_setup.png");
  Setup.hide();
  // The second of each pair, named Factory, is used as a picture stem: "billing_salesmen" gives
  // billing_salesmen.png for the list and billing_salesmen_edit.png for the first page of its edit
  // window.
  for (const auto& [Name, Factory] :
       {std::pair{"frmSalesmen", "billing_salesmen"}, {"frmCusTypes", "billing_customer_types"}}) {
    QWidget* Made = nullptr;
    // These two lists are opened by name and not through an action, so the name is first checked
    // to be a registered form. That depends on RegisterBillingWindows having run.
    ASSERT_TRUE(TFormARSystem::HasBillingForm(Name));
    Window->OpenBillingForm({Name, Name, Name, "", rkRead, {}, true});
    // Looked up as a plain widget and then cast. A missing window and one of the wrong class both
    // give null, and the assertion names the form.
    Made = Window->findChild<QWidget*>(Name);
    auto* List = qobject_cast<TFormBillingList*>(Made);
    ASSERT_NE(List, nullptr) << Name;
    Save(*List, QString(Factory) + ".png");
    List->Edit();
    // The seeded customer type has no ID to edit.
    if (!List->LastEditForm()) List->New();
    TFormBillingEdit* Edit = List->LastEditForm();
    ASSERT_NE(Edit, nullptr);
    SavePages(*Edit, QString(Factory) + "_edit");
    Edit->CancelRow();
  }
}

}  // namespace
}  // namespace bv
