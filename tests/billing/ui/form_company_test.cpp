// The organisation setup window, opened from the billing main window's menu.
#include "billing/ui/form_company.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTabWidget>
#include <QTest>

#include "app/ui/db_edit.h"
#include "billing/ui/form_ar_system.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

using namespace cairn;

// These tests drive the organisation setup window as staff would, from the main window's menu, and
// compare three views of the settings: the text in the edits, the fields of the window's table,
// and the Company row read back with SQL. Data goes in before OpenSetup, because showing the
// window copies and creates values. Expected prompts are registered before the step that raises
// them.
class OrganisationSetup : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    // The fixture's own billing object is let go before the main window is built; the tests read
    // billing tables through Main->Billing() instead.
    Billing.reset();
    RegisterBillingWindows();
    Run("update Config set Organizatn = 'Meals on Call', Org_Addr = '12 Main St', "
        "Org_City = 'Springfield', Org_State = 'IL', Org_ZIP = '62701', Org_Phone = '555-0100'");
    Main = new TFormARSystem(Module());
    Main->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  // Finds the window by object name among the main window's children. The reference holds until
  // the window is closed and its deferred deletion has run, so a later look needs a new call.
  TfrmCompany& OpenSetup() {
    Main->Action("ActionEditOrganizationSetup")->trigger();
    auto* Form = Main->findChild<TfrmCompany*>("frmCompany");
    EXPECT_NE(Form, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  // Replaces the whole text and tabs out, since leaving the edit is what runs the field's checks.
  // The widget passed must be a line edit, because the cast isn't checked.
  static void Type(QWidget* Edit, const QString& Text) {
    Edit->setFocus(Qt::OtherFocusReason);
    static_cast<QLineEdit*>(Edit)->selectAll();
    // Typing an empty string would press no key and leave the old text, so Backspace deletes the
    // selection instead.
    if (Text.isEmpty())
      QTest::keyClick(Edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
  }
  QPointer<TFormARSystem> Main;
};

TEST_F(OrganisationSetup, ShowingCopiesTheCoreOrganisationAndYearsAreTypedAsTwoDigits) {
  Run("update Company set CompanyName = 'Old name', FiscalYear = 2023");
  TfrmCompany& Form = OpenSetup();
  EXPECT_EQ(Form.windowTitle(), "Your Organization");
  EXPECT_EQ(Form.PageControl1()->currentIndex(), 0);
  auto* Name = Form.findChild<TDBEdit*>("DBEditCompanyName");
  EXPECT_EQ(Form.focusWidget(), Name);
  EXPECT_EQ(Name->text(), "Meals on Call");
  // The row already holds the core organisation before OK is called; city, state and ZIP are
  // joined into one line.
  EXPECT_EQ(Rows("select CompanyName, AddressLine2, Phone from Company"),
            std::vector<std::string>{"Meals on Call|Springfield IL 62701|555-0100"});
  EXPECT_EQ(Form.DBEditFiscalYear()->text(), "2023") << "shown in full";
  Type(Form.DBEditFiscalYear(), "24");
  EXPECT_EQ(Form.Table().FieldByName("FiscalYear")->AsInteger(), 2024);
  EXPECT_EQ(Form.DBEditFiscalYear()->text(), "2024");
  // Out of range: the field's message, the bad value kept in place.
  Prompt.Expect(pkWarning, "Default Period invalid...\rEnter year as 2 digits");
  Type(Form.YearEdit("DefaultPeriodYYYY"), "100");
  EXPECT_EQ(Form.YearEdit("DefaultPeriodYYYY")->text(), "100");
  // An emptied year becomes null in the field, not zero.
  Type(Form.YearEdit("DefaultPeriodYYYY"), "");
  EXPECT_TRUE(Form.Table().FieldByName("DefaultPeriodYYYY")->IsNull());
  // A year of the last century is refused at saving, in edit mode, at the fiscal year.
  Type(Form.DBEditFiscalYear(), "75");
  // Leaving the edit accepts 75 as 1975 without a prompt; the range from 1989 to 2050 is checked
  // in OK.
  EXPECT_EQ(Form.Table().FieldByName("FiscalYear")->AsInteger(), 1975);
  Prompt.Expect(pkError, "Fiscal Year must be between 1989 and 2050");
  EXPECT_FALSE(Form.OK());
  EXPECT_EQ(Form.Table().State(), dsEdit);
  EXPECT_EQ(Form.focusWidget(), Form.DBEditFiscalYear());
  // 26 becomes 2026, which is in range, so the next refusal can come from the name alone.
  Type(Form.DBEditFiscalYear(), "26");
  // An emptied name is refused as the edit is left, and again at saving.
  Prompt.Expect(pkWarning, "Field 'Company Name' must have a value");
  Type(Name, "");
  Prompt.Expect(pkWarning, "Field 'Company Name' must have a value");
  EXPECT_FALSE(Form.OK());
  EXPECT_EQ(Form.Table().State(), dsEdit);
  EXPECT_EQ(Form.focusWidget(), Name);
  Type(Name, "Meals on Call Inc");
  Type(Form.YearEdit("WPeriodFromYYYY"), "25");
  Type(Form.findChild<TDBEdit*>("DBEditWPeriodFromPP"), "3");
  QPointer<TfrmCompany> Closed = &Form;
  ASSERT_TRUE(Form.OK());
  // Closing leaves the deletion to the event loop. Running it here lets the QPointer show that the
  // window is gone; Form must not be used after this.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Closed.isNull()) << "freed when closed";
  EXPECT_EQ(Rows("select CompanyName, FiscalYear, WPeriodFromYYYY, WPeriodFromPP from Company"),
            std::vector<std::string>{"Meals on Call Inc|2026|2025|3"});
  EXPECT_EQ(Main->Billing().tblCompany->FieldByName("FiscalYear")->AsInteger(), 2026)
      << "every billing window sees the new settings";
  // The name lives in the core configuration: the next showing brings it back.
  TfrmCompany& Again = OpenSetup();
  EXPECT_EQ(Again.findChild<TDBEdit*>("DBEditCompanyName")->text(), "Meals on Call");
}

TEST_F(OrganisationSetup, APeriodOutsideTheYearIsRefusedAndAnEmptyTableGetsItsRow) {
  Run("delete from Company");
  TfrmCompany& Form = OpenSetup();
  // Opening the window on an empty table has already stored a row numbered 1, with the name from
  // Config and one invoice copy.
  EXPECT_EQ(Rows("select CompanyNo, CompanyName, ARInvoiceCopies from Company"),
            std::vector<std::string>{"1|Meals on Call|1"});
  EXPECT_EQ(Form.DBEditFiscalYear()->text().toInt(), CurrentYear());
  auto* Period = Form.findChild<TDBEdit*>("DBEditDefaultPeriodPP");
  Prompt.Expect(pkWarning,
                "13 is not a valid value for field 'Default Period'. The allowed range is 1 to 12");
  Type(Period, "13");
  EXPECT_NE(Form.Table().FieldByName("DefaultPeriodPP")->AsInteger(), 13);
  // A changed row asks before closing; Cancel keeps the window.
  Type(Period, "12");
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paCancel);
  // Cancel makes close() return false and keeps the edit pending, so the second close asks again,
  // and Yes stores the 12.
  EXPECT_FALSE(Form.close());
  Prompt.Expect(pkConfirmation, "Do you want to save changes?", paYes);
  EXPECT_TRUE(Form.close());
  EXPECT_EQ(Rows("select DefaultPeriodPP from Company"), std::vector<std::string>{"12"});
}

}  // namespace
}  // namespace bv
