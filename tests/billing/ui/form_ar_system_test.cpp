// The billing main window: its data modules, the states of its actions, the item
// synchronisation when it is shown, its position, how it opens billing windows and prints.
#include "billing/ui/form_ar_system.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/report_port.h"
#include "app/ui/window_catalogue.h"
#include "billing/billing_sync.h"
#include "billing/data_module_corvestra.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/form_about_ar_system.h"
#include "billing/ui/form_ar_message_box.h"
#include "billing/ui/form_billing_edit.h"
#include "billing/ui/form_billing_list.h"
#include "billing/ui/form_currencies.h"
#include "clients/main_window_rules.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/table.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

using namespace cairn;

// A billing list standing in for the invoice list: it counts what the main window
// asks of it.
class TStandInList : public TFormBillingList {
 public:
  // Whatever name it is registered under, the list works on the currency table, so its Table1
  // counts currencies. The test of the particular steps relies on that.
  explicit TStandInList(TDataModule1& Core) : TFormBillingList(Core, CurrencyMember()) {}
  // Shown counts the calls of FormShow, not changes of visibility, so it also rises when a visible
  // list is opened again.
  int Cleared = 0, Shown = 0;
  std::vector<std::string> Commands;
  void ClearFilter() override { ++Cleared; }
  // The base class still does its work after the count, so the list opens with real data.
  void FormShow() override {
    ++Shown;
    TFormBillingList::FormShow();
  }
  // Keeps the commands in the order they arrive. Returning true tells the main window that the
  // list knew the command.
  bool RunCommand(std::string_view Command) override {
    Commands.emplace_back(Command);
    return Command != "Unknown";
  }

 protected:
  TFormBillingEdit* CreateEditForm() override { return new TfrmCurrency(Core()); }
};

// Fixture for tests that open the main window themselves, some of them several times. Dialogs
// gathers the class names of the dialogs the window shows, and OnDialog lets a test answer one; a
// dialog left open is cancelled, so a modal run cannot hold up the test.
class BillingMainWindow : public testing::TBillingWindowTest {
 protected:
  // The billing tables made once before; each window makes its own modules.
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
  }
  void TearDown() override {
    // Registrations are static and outlive the window. Some of the factories capture locals of a
    // test by reference, so they must be gone before another test can open a form by these names.
    for (const char* Name : {"frmCustomers", "frmARInvoices", "frmItemTypes",
                             "FormGenerateInvoices", "FormExportStatements"})
      TFormARSystem::UnregisterBillingForm(Name);
    testing::TBillingWindowTest::TearDown();
  }
  // Makes and shows a window that frees itself after closing, so the reference must not be used
  // after close() and DeleteClosed().
  TFormARSystem& Open() {
    auto* Window = new TFormARSystem(Module());
    // Set before show(), so that a dialog raised during the showing is caught too.
    Window->OnDialogShown = [this](QDialog& Dialog) {
      Dialogs.push_back(Dialog.metaObject()->className());
      if (OnDialog) OnDialog(Dialog);
      // A handler that accepted the dialog has already hidden it and its answer stands. With no
      // handler, or one that only looks, the dialog ends here as cancelled.
      if (Dialog.isVisible()) Dialog.reject();
    };
    Window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
    return *Window;
  }
  // Qt puts off deleteLater() until an event loop takes it up. Sending the deferred deletes by
  // hand frees a closed window now, so the next lines can check that it is gone.
  static void DeleteClosed() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  std::vector<std::string> Dialogs;
  std::function<void(QDialog&)> OnDialog;
};

TEST_F(BillingMainWindow, EachOpeningMakesBothDataModulesAndClosingFreesThemWithTheWindow) {
  // A billing table lost since the last opening comes back.
  Run("drop table Warehse");
  // Held by QPointer because the test goes on to check that closing deletes the window.
  QPointer<TFormARSystem> Window = &Open();
  EXPECT_EQ(Window->windowTitle(), "Brondevalle Corvestra");
  EXPECT_EQ(TFormARSystem::Current(), Window.data());
  EXPECT_EQ(TDataModuleCorvestra::Current(), &Window->Billing());
  EXPECT_EQ(TdmLookUps::Current(), &Window->LookUps());
  // Warehse was dropped just before the opening, so its "Office" row shows that the table was made
  // again and filled.
  EXPECT_EQ(Rows("select WarehouseName from Warehse"), std::vector<std::string>{"Office"});
  EXPECT_EQ(Window->RzProgressBar1()->maximum(), 100);
  EXPECT_EQ(Window->RzProgressBar1()->value(), 0);
  // An open list closes with it.
  Window->Action("ActionEditCurrencies")->trigger();
  QPointer<QWidget> Currencies = Window->findChild<QWidget*>("frmCurrencies");
  ASSERT_FALSE(Currencies.isNull());
  EXPECT_TRUE(Currencies->isVisible());
  // Closing only schedules the deletion; the pointers below turn null after DeleteClosed().
  EXPECT_TRUE(Window->close());
  DeleteClosed();
  EXPECT_TRUE(Window.isNull());
  EXPECT_TRUE(Currencies.isNull());
  // The window and both modules clear their Current() pointers as they go, so code asking for them
  // later gets null and not a freed object.
  EXPECT_EQ(TFormARSystem::Current(), nullptr);
  EXPECT_EQ(TDataModuleCorvestra::Current(), nullptr);
  EXPECT_EQ(TdmLookUps::Current(), nullptr);
  // The next opening makes everything again, the table check included.
  Run("drop table Currency");
  TFormARSystem& Again = Open();
  EXPECT_EQ(TDataModuleCorvestra::Current(), &Again.Billing());
  EXPECT_EQ(Rows("select CurrencyName from Currency"), std::vector<std::string>{"US $"});
}

TEST_F(BillingMainWindow, SuppressingPostingDisablesPostingPaymentsAndStatements) {
  // Each row names an action, its button and its menu item. The three are separate objects, and
  // all of them have to follow the setting.
  const char* Suppressed[][3] = {
      {"ActionPostInvoices", "btnPostInvoices", "PostInvoices1"},
      {"ActionEditPayments", "btnAcceptPayments", "AcceptPayments1"},
      {"ActionPostPayments", "btnPostPayments", "PostPayments1"},
      {"ActionPrintStatements", "btnPrintStatements", "StatementsandReports1"},
  };
  // The pass with False comes first and shows that these are normally enabled, so the disabled
  // state in the second pass comes from the setting.
  for (const bool Suppress : {false, true}) {
    SCOPED_TRACE(Suppress);
    // Written before the window opens, so that each pass starts with the new value.
    Run(std::string("update Company set SuppressPosting = ") + (Suppress ? "True" : "False"));
    TFormARSystem& Window = Open();
    for (const auto& [Action, Button, Item] : Suppressed) {
      SCOPED_TRACE(Action);
      EXPECT_EQ(Window.Action(Action)->isEnabled(), !Suppress);
      EXPECT_EQ(Window.findChild<QPushButton*>(Button)->isEnabled(), !Suppress);
      EXPECT_EQ(Window.findChild<QAction*>(Item)->isEnabled(), !Suppress);
    }
    // These two menu entries are not in the table above but must follow the setting as well.
    EXPECT_EQ(Window.findChild<QAction*>("Payments1")->isEnabled(), !Suppress);
    EXPECT_EQ(Window.findChild<QAction*>("NewPayment1")->isEnabled(), !Suppress);
    // Generating and editing invoices stay possible while posting is suppressed.
    EXPECT_TRUE(Window.Action("ActionGenerateInvoices")->isEnabled());
    EXPECT_TRUE(Window.findChild<QPushButton*>("btnEditInvoices")->isEnabled());
    Window.close();
    DeleteClosed();
  }
}

TEST_F(BillingMainWindow, TheRightsLetterDisablesWhatItDoesNotAllowAndTheGateRefusesIt) {
  // One rights letter and what it leaves enabled: W everything checked here, R the lists and
  // reports without the changes, O the reports alone.
  struct TCase {
    const char* Letter;
    bool Lists, Changes, Reports;
  };
  for (const TCase& Case : {TCase{"W", true, true, true}, TCase{"R", true, false, true},
                            TCase{"O", false, false, true}}) {
    SCOPED_TRACE(Case.Letter);
    // Signing in comes before Open(), so the window is made under this letter.
    SignIn(Case.Letter);
    TFormARSystem& Window = Open();
    for (const char* Name : {"ActionEditCurrencies", "ActionEditBanks", "ActionEditCustomers"})
      EXPECT_EQ(Window.Action(Name)->isEnabled(), Case.Lists) << Name;
    for (const char* Name :
         {"ActionSynchronizeClients", "ActionSynchronizeItems", "ActionGenerateInvoices",
          "ActionPostInvoices", "ActionPostPayments", "ResetBalances1"})
      EXPECT_EQ(Window.Action(Name)->isEnabled(), Case.Changes) << Name;
    EXPECT_EQ(Window.Action("ActionPrintStatements")->isEnabled(), Case.Reports);
    if (!Case.Changes) {
      // Reached another way all the same, the gate refuses.
      Prompt.Expect(pkError, RightsRefusedText);
      // Called directly because trigger() does nothing on a disabled action and would never reach
      // the check of the rights.
      Window.ActionSynchronizeClientsExecute();
      EXPECT_TRUE(Rows("select * from Customer").empty());
    }
    Window.close();
    DeleteClosed();
  }
}

TEST_F(BillingMainWindow, ANewCoreItemIsSynchronisedWhenTheWindowIsShown) {
  // The first opening is the control: without a new item the check at showing stays silent.
  TFormARSystem* Window = &Open();
  EXPECT_EQ(Prompt.Asked(), std::vector<std::string>{}) << "no new items, no message";
  Window->close();
  DeleteClosed();
  // Added while no window is open, since the check runs when the window is shown.
  Run("insert into Items (ITEM_ID, MEAL, MEAL_ITEM, BILLED_AMOUNT) values (40, 'L', 'Soup', 3)");
  Prompt.Expect(pkInformation,
                "It appears that a new delivery item has been created.\r\nPlease wait while the "
                "Corvestra items are synchronized with Brondevalle...");
  Prompt.Expect(pkInformation, "Succesfully completed the synchronization.");
  // The two messages above come up during this call, first the notice and then the result, so they
  // had to be announced beforehand.
  Window = &Open();
  // One core item gives two billing items: 40 becomes "40" and the pledge item "P40". The
  // condition on ItemID leaves out the items that were there before.
  EXPECT_EQ(Rows("select ItemNo, ItemDescription from Item where ItemID > 12 order by ItemNo"),
            (std::vector<std::string>{"40|Soup", "P40|Soup, Pledge"}));
  // The progress bar is back at 0 when the work is done.
  EXPECT_EQ(Window->RzProgressBar1()->value(), 0);
}

TEST_F(BillingMainWindow, TheSynchronisationsRunFromTheirMenuItems) {
  // CLIENT_ID becomes the customer number and the names are joined last name first, so this row
  // turns into "C1" and "Lee, Ann".
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME) values (1, 'C1', 'Lee', "
      "'Ann')");
  TFormARSystem& Window = Open();
  Prompt.Expect(pkInformation, "Succesfully completed the synchronization.");
  // Goes through the menu item, which shows that it is tied to the synchronisation.
  Window.findChild<QAction*>("SynchronizeClientsFunders1")->trigger();
  EXPECT_EQ(Rows("select CustomerNo, CustomerName from Customer"),
            std::vector<std::string>{"C1|Lee, Ann"});
  Prompt.Expect(pkInformation, "Succesfully completed the synchronization.");
  Window.findChild<QAction*>("SynchronizeItems1")->trigger();
  EXPECT_EQ(Window.RzProgressBar1()->value(), 0);
}

TEST_F(BillingMainWindow, ItsPositionIsKeptUnderFormARSystem) {
  TFormARSystem* Window = &Open();
  // Four different numbers, so that a mix-up of position and size would show in the stored text.
  Window->setGeometry(120, 90, 640, 420);
  Window->close();
  DeleteClosed();
  const TIniFile Ini(Module().UserIniFileName());
  // After the leading 0 come top, left, height and width: 90, 120, 420, 640, not the order that
  // setGeometry takes.
  EXPECT_EQ(Ini.ReadString("Form_Positions", "FormARSystem", ""), "0 90 120 420 640");
  Window = &Open();
  // Only the size is compared, because the window system may place a window elsewhere than asked.
  EXPECT_EQ(Window->size(), QSize(640, 420));
}

TEST_F(BillingMainWindow, AWindowIsFoundByItsNameMadeOnceAndShownAgainWithItsFilterCleared) {
  int Made = 0;
  TStandInList* Made1 = nullptr;
  // The factory counts its calls in Made. It gives the list the main window as parent, which ties
  // its life to that window, while Qt::Window keeps it a window of its own.
  TFormARSystem::RegisterBillingForm("frmARInvoices", [&](TFormARSystem& Owner) -> QWidget* {
    ++Made;
    Made1 = new TStandInList(Owner.Core());
    Made1->setParent(&Owner, Qt::Window);
    return Made1;
  });
  TFormARSystem& Window = Open();
  Window.Action("ActionEditInvoices")->trigger();
  ASSERT_NE(Made1, nullptr);
  // The factory set no object name; the main window gives the list the name it was registered
  // under, and later look-ups go by that name.
  EXPECT_EQ(Made1->objectName(), "frmARInvoices");
  EXPECT_TRUE(Made1->isVisible());
  EXPECT_EQ(Made1->Cleared, 1);
  EXPECT_EQ(Made1->Shown, 1);
  // Minimised, so that the next opening has to restore the window and not merely raise it.
  Made1->showMinimized();
  // Another way in than the action used before, and it must find the same list: Made stays 1 while
  // the filter is cleared a second time.
  Window.findChild<QAction*>("Invoices1")->trigger();
  EXPECT_EQ(Made, 1);
  EXPECT_FALSE(Made1->isMinimized());
  EXPECT_EQ(Made1->Cleared, 2);
  EXPECT_EQ(Made1->Shown, 2) << "shown again while visible";
  // A command of the list makes no second one and shows nothing more.
  Made1->hide();
  // The list is hidden but still exists, so the command goes to it without a new one being made or
  // this one being shown.
  Window.findChild<QPushButton*>("btnPostInvoices")->click();
  EXPECT_EQ(Made1->Commands, std::vector<std::string>{"PostInvoices"});
  EXPECT_FALSE(Made1->isVisible());
  Window.Action("ActionPrintInvoices")->trigger();
  Window.Action("ActionEditInvoicePrintSetup")->trigger();
  EXPECT_EQ(Made1->Commands, (std::vector<std::string>{"PostInvoices", "PrintUnprintedInvoices",
                                                       "InvoicePrintSetup"}));
  EXPECT_EQ(Made, 1);
  // A window nobody registered, and a command no list knows.
  TFormARSystem::UnregisterBillingForm("frmItems");
  // The message names the task and not the form, here "Edit Items" for frmItems.
  Prompt.Expect(pkInformation, "Edit Items is not available in this version.");
  Window.findChild<QAction*>("Items1")->trigger();
  // A list command whose list is not there.
  TFormARSystem::UnregisterBillingForm("frmARPayments");
  Prompt.Expect(pkInformation, "Print Payments is not available in this version.");
  Window.Action("ActionPrintPayments")->trigger();
  // Looking up a form that was not made gives null and does not make it.
  EXPECT_EQ(TFormARSystem::FindFormByName("frmItems"), nullptr);
  EXPECT_EQ(TFormARSystem::FindFormByName("frmARInvoices"), Made1);
}

TEST_F(BillingMainWindow, TheParticularStepsOfTheTable) {
  // Customers: an open list's table is read again; item types: the first row.
  for (const char* Name : {"frmCustomers", "frmItemTypes"})
    TFormARSystem::RegisterBillingForm(Name, [](TFormARSystem& Owner) -> QWidget* {
      // Both names get a list over the currency table, so one inserted currency is enough to tell
      // whether a table was read again.
      auto* List = new TStandInList(Owner.Core());
      List->setParent(&Owner, Qt::Window);
      return List;
    });
  TFormARSystem& Window = Open();
  Window.Action("ActionEditCustomers")->trigger();
  auto* Customers = Window.findChild<TStandInList*>("frmCustomers");
  ASSERT_NE(Customers, nullptr);
  Run("insert into Currency (CurrencyID, CurrencyName) values (2, 'Canadian $')");
  // The new row went in by a separate statement, so the open table still counts 1 until the list
  // is opened again.
  EXPECT_EQ(Customers->Table1().RecordCount(), 1);
  Window.Action("ActionEditCustomers")->trigger();
  EXPECT_EQ(Customers->Table1().RecordCount(), 2) << "read again";
  Window.Action("ActionEditItemTypes")->trigger();
  auto* Types = Window.findChild<TStandInList*>("frmItemTypes");
  ASSERT_NE(Types, nullptr);
  // Two currencies exist by now, so Last() really moves off the first row and the return to it can
  // be seen.
  Types->Table1().Last();
  Window.Action("ActionEditItemTypes")->trigger();
  // Either sign is accepted as standing on the first row.
  EXPECT_TRUE(Types->Table1().Bof() || Types->Table1().RecNo() == 1);
  // The invoice generation runs the main window's synchronisations under its own actions.
  QPointer<QWidget> Generation;
  // A bare window with two actions named like the main window's own. The main window finds them by
  // name and connects them to its synchronisations.
  TFormARSystem::RegisterBillingForm("FormGenerateInvoices", [&](TFormARSystem& Owner) -> QWidget* {
    auto* Form = new QWidget(&Owner, Qt::Window);
    for (const char* Name : {"ActionSynchronizeClients", "ActionSynchronizeItems"})
      (new QAction(Form))->setObjectName(Name);
    Generation = Form;
    return Form;
  });
  Window.findChild<QPushButton*>("btnGenerateInvoices")->click();
  ASSERT_FALSE(Generation.isNull());
  Prompt.Expect(pkInformation, "Succesfully completed the synchronization.");
  // The action has no code of its own here, so the completion message can only come from the main
  // window's synchronisation.
  Generation->findChild<QAction*>("ActionSynchronizeItems")->trigger();
  // A modal window is run and freed.
  QPointer<QDialog> Export;
  // The factory returns a dialog, which the main window runs modally. No OnDialog is set, so the
  // hook from Open() cancels it and the run ends.
  TFormARSystem::RegisterBillingForm("FormExportStatements", [&](TFormARSystem& Owner) -> QWidget* {
    Export = new QDialog(&Owner);
    return Export.data();
  });
  Window.findChild<QAction*>("ExportStatements1")->trigger();
  EXPECT_EQ(Dialogs, std::vector<std::string>{"QDialog"});
  // Already null with no DeleteClosed() in between: the dialog is freed as part of the action.
  EXPECT_TRUE(Export.isNull());
  EXPECT_FALSE(Window.findChild<QAction*>("ExportInvoices1")->isEnabled());
}

TEST_F(BillingMainWindow, PrintReportLoadsTheTemplateAndAsksForTheDestination) {
  TFormARSystem& Window = Open();
  TRecordingPrinter Printer;
  Printer.Attach(Window.ReportTemplateHolder());
  const std::string Folder = DataDirectoryPath(Module()) + "/";
  const std::string Template = Folder + "ARStatement.rtm";
  // A missing template ends the call with an exception before a destination is asked for.
  try {
    Window.PrintReport(Template, "Screen", "", false, false, true);
    ADD_FAILURE() << "printed without a template";
  } catch (const std::exception& E) {
    EXPECT_EQ(std::string(E.what()), "Report template not found\r\n" + Template);
  }
  // An empty file is enough, because the recorder takes the report without rendering the template.
  // The temporary QFile closes it again at the end of the statement.
  ASSERT_TRUE(QFile(QString::fromStdString(Template)).open(QIODevice::WriteOnly));
  // Cancel prints nothing.
  Window.PrintReport(Template, "Screen", "", false, false, true);
  EXPECT_TRUE(Printer.Printed.empty());
  // One entry after two calls: the first failed on the template before it showed a dialog.
  EXPECT_EQ(Dialogs, std::vector<std::string>{"bv::TFormReportDestination"});
  struct TCase {
    const char* Default;
    bool ShowDestination;
    int Chosen;
    TReportDevice Expected;
  };
  // Item 0 is the screen and item 1 the printer. In the last two rows Chosen contradicts Expected
  // on purpose, since the default alone decides when the destination is not offered.
  const TCase Cases[] = {{"Screen", true, 1, rdPrinter},
                         {"Screen", true, 0, rdScreen},
                         {"Printer", false, 0, rdPrinter},
                         {"Screen", false, 1, rdScreen}};
  for (const TCase& Case : Cases) {
    OnDialog = [&](QDialog& Dialog) {
      // The cast to a reference throws if any other kind of dialog turns up here.
      auto& Destination = dynamic_cast<TFormReportDestination&>(Dialog);
      // Without the choice the dialog shows the default and only confirms.
      EXPECT_EQ(Destination.findChild<QGroupBox*>()->isEnabled(), Case.ShowDestination);
      if (Case.ShowDestination)
        Destination.SetItemIndex(Case.Chosen);
      else
        EXPECT_EQ(Destination.ItemIndex(), Case.Expected == rdScreen ? 0 : 1);
      Destination.accept();
    };
    Window.PrintReport(Template, Case.Default, "/tmp/Statement.pdf", true, true,
                       Case.ShowDestination);
  }
  // Stops the test on a wrong count, as the loop below would otherwise read past the end.
  ASSERT_EQ(Printer.Printed.size(), 4u);
  for (size_t I = 0; I < 4; ++I) {
    EXPECT_EQ(Printer.Printed[I].TemplateFile, Template);
    EXPECT_EQ(Printer.Printed[I].Device, Cases[I].Expected) << I;
    EXPECT_TRUE(Printer.Printed[I].AllowEmail);
    EXPECT_FALSE(Printer.Printed[I].Duplex) << "duplex is not asked of the printer";
  }
  EXPECT_EQ(Window.ReportTemplateHolder().ExportFileName, "/tmp/Statement.pdf");
  EXPECT_TRUE(Window.ReportTemplateHolder().ShowPrintDialog);
}

TEST_F(BillingMainWindow, TheUserDefinedReportsTakeTheirTemplatesFromTheDataDirectory) {
  TFormARSystem& Window = Open();
  TRecordingPrinter Printer;
  Printer.Attach(Window.ReportTemplateHolder());
  const std::string Folder = DataDirectoryPath(Module()) + "/";
  // Chooses item 1, the printer, for the reports that get as far as the dialog.
  OnDialog = [](QDialog& Dialog) {
    dynamic_cast<TFormReportDestination&>(Dialog).SetItemIndex(1);
    Dialog.accept();
  };
  Prompt.Expect(pkWarning, DesignedReportMissingText(Folder + "UserDefinedCorvestraReport01.rtm"));
  // Report11 asks for template 01, which does not exist, so it ends in the warning and prints
  // nothing.
  Window.findChild<QAction*>("Report11")->trigger();
  ASSERT_TRUE(QFile(QString::fromStdString(Folder + "UserDefinedCorvestraReport02.rtm"))
                  .open(QIODevice::WriteOnly));
  Window.findChild<QAction*>("Report21")->trigger();
  // One printed report after two menu items, so the count also confirms that Report11 printed
  // none.
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].TemplateFile, Folder + "UserDefinedCorvestraReport02.rtm");
  EXPECT_EQ(Printer.Printed[0].Device, rdPrinter);
  Prompt.Expect(pkWarning, "Report choice was not one of the selections!");
  // The menu offers reports 1 and 2; any number beyond them has to be refused with a warning, and
  // 3 is the nearest.
  Window.PrintGenericReport(3);
  // Cancel prints nothing and says nothing.
  OnDialog = nullptr;
  Window.findChild<QAction*>("Report21")->trigger();
  EXPECT_EQ(Printer.Printed.size(), 1u);
}

TEST_F(BillingMainWindow, HelpAboutAndTheReportDesigner) {
  TFormARSystem& Window = Open();
  // No help address has been stored yet, so the menu item can only tell the user so.
  Prompt.Expect(pkInformation, "The Corvestra help is not installed on this workstation.");
  Window.findChild<QAction*>("HelpTopics1")->trigger();
  std::vector<std::string> Opened;
  // Catches the address instead of opening it. Returning true reports it as opened.
  SetDocumentOpener([&](const std::string& Address) {
    Opened.push_back(Address);
    return true;
  });
  // Stored while the window is open, so the address must be read at each use and not once at the
  // start.
  Module().Settings().SetSetting("Corvestra Help Address", "https://help.example.org/corvestra");
  Window.findChild<QAction*>("HelpTopics1")->trigger();
  // The opener is not part of the window and holds Opened by reference, so it has to be taken out
  // before the test ends.
  SetDocumentOpener({});
  EXPECT_EQ(Opened, std::vector<std::string>{"https://help.example.org/corvestra"});
  OnDialog = [](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "About...");
    std::vector<std::string> Texts;
    // The labels come in the order they were added to the dialog, so the program name has to be
    // the first and the version the second.
    for (QLabel* Label : Dialog.findChildren<QLabel*>())
      Texts.push_back(Label->text().toStdString());
    EXPECT_EQ(Texts[0], "Brondevalle Corvestra");
    EXPECT_EQ(Texts[1], "Version: Integrated");
    EXPECT_EQ(Dialog.findChild<QPushButton*>("ButtonClose")->text(), "&Close");
  };
  Window.findChild<QAction*>("About1")->trigger();
  EXPECT_EQ(Dialogs, std::vector<std::string>{"bv::TFormAboutARSystem"});
  Prompt.Expect(pkInformation, "Report Designer is not available in this version.");
  Window.findChild<QAction*>("ReportDesigner1")->trigger();
}

TEST_F(BillingMainWindow, TheProgressBoxShowsTheNoticeWindowsLinesUnderItsOwnCaption) {
  // The box is only a surface: whoever runs the job writes to its label and progress bar directly.
  TFormARMessageBox Box;
  Box.Label1()->setText("Generating invoices");
  Box.RzProgressBarSaveStatus()->setValue(40);
  Box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Box));
  EXPECT_EQ(Box.objectName(), "FormARMessageBox");
  EXPECT_TRUE(Box.Label1()->isVisible());
  EXPECT_TRUE(Box.LabelRecordCount()->isVisible());
  EXPECT_TRUE(Box.RzProgressBarSaveStatus()->isVisible());
  EXPECT_EQ(Box.RzProgressBarSaveStatus()->maximum(), 100);
  EXPECT_FALSE(Box.ButtonCancel()->isVisible()) << "nothing of its own to stop";
}

TEST_F(BillingMainWindow, AHostProgramOpensTheWindowModallyFromItsMenuAndSwitchesItsOptions) {
  // Made here and not by Open(), because the host's menu entry does the showing. It lives on the
  // heap since closing deletes it.
  QPointer<TFormARSystem> Window = new TFormARSystem(Module());
  QWidget Host;
  Window->Init(&Host);
  EXPECT_EQ(Window->HostControl(), &Host);
  QMenu HostMenu;
  QAction* Entry = Window->SetMenu(HostMenu);
  EXPECT_EQ(Entry->text(), "Corvestra");
  EXPECT_TRUE(HostMenu.actions().contains(Entry));
  bool WasModal = false;
  // Queued before the trigger, which does not return until the window closes. The timer fires
  // inside the modal run, where the state can be read and the window closed.
  QTimer::singleShot(0, Window, [&] {
    WasModal = Window->isVisible() && Window->isModal();
    Window->close();
  });
  Entry->trigger();
  EXPECT_TRUE(WasModal);
  EXPECT_TRUE(Window.isNull()) << "closing frees the window and ends the modal run";
  // The host does not have to remove the entry, so no dead entry is left behind to call a freed
  // window.
  EXPECT_TRUE(HostMenu.actions().isEmpty()) << "the entry goes with the window";

  // The name has to match exactly: other case, an added space and an empty name are all turned
  // down.
  for (const auto& [Name, Installed] : std::vector<std::pair<const char*, bool>>{
           {"ARSystem", true}, {"arsystem", false}, {"AR System", false}, {"", false}})
    EXPECT_EQ(TFormARSystem::GetIsModuleInstalled(Name), Installed) << Name;
  EXPECT_TRUE(TFormARSystem::SecurityLogin());
  EXPECT_TRUE(TFormARSystem::ConnectToDatabase("Meals on Call", "Brondevalle"));
  EXPECT_TRUE(TFormARSystem::CopyFiles("/nowhere", "/nowhere"));

  // Posting suppressed: enabling the options again keeps the suppressed buttons off.
  Run("update Company set SuppressPosting = True");
  TFormARSystem& Shown = Open();
  const auto Enabled = [&Shown](const char* Name) {
    return Shown.findChild<QPushButton*>(Name)->isEnabled();
  };
  // Switches off the task buttons and the Exit action together.
  Shown.DatabaseOptionsEnabled(false);
  for (QPushButton* Button :
       Shown.findChild<QGroupBox*>("GroupBoxTasks")->findChildren<QPushButton*>())
    EXPECT_FALSE(Button->isEnabled()) << Button->objectName().toStdString();
  EXPECT_FALSE(Shown.Action("Exit1")->isEnabled());
  // A change of the actions' states while the options are off leaves the buttons off.
  Shown.Action("ActionGenerateInvoices")->setEnabled(false);
  // Off and on again, because setting a state the action already has would signal nothing. The
  // button must not follow its action while the options are off.
  Shown.Action("ActionGenerateInvoices")->setEnabled(true);
  EXPECT_FALSE(Enabled("btnGenerateInvoices"));
  Shown.DatabaseOptionsEnabled(true);
  EXPECT_TRUE(Shown.Action("Exit1")->isEnabled());
  EXPECT_TRUE(Enabled("btnGenerateInvoices"));
  EXPECT_TRUE(Enabled("btnEditInvoices"));
  // Switching the options on gives each button its action's state back and does not simply enable
  // it, so posting stays off.
  EXPECT_FALSE(Enabled("btnPostInvoices"));
  EXPECT_FALSE(Enabled("btnPrintStatements"));

  // A printer counts as defined only when a name comes back. An empty name, an exception and no
  // function at all give false, and the exception does not reach the caller. The third lambda
  // states its return type because it only throws and would otherwise return void.
  for (const auto& [Printer, Defined] : std::vector<std::pair<std::function<std::string()>, bool>>{
           {[] { return std::string("Kitchen LaserJet"); }, true},
           {[] { return std::string(); }, false},
           {[]() -> std::string { throw std::runtime_error("no print system"); }, false},
           {nullptr, false}}) {
    Shown.CurrentPrinterName = Printer;
    EXPECT_EQ(Shown.PrinterDefined(), Defined);
  }
}

}  // namespace
}  // namespace bv
