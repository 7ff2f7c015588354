// Saving an alternate address the engine refuses: the message says why, the row stays being
// edited with what the user typed, and nothing reaches the table until a save succeeds.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cerrno>

#include "app/ui/db_date_edit.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/support/os_layer.h"
#include "schedules/ui/form_address_override.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

// Each test starts with one stored address for person 7, 12/1/2026 at 5 Oak Lane, and with the
// dialog already shown. A test fills in a second row, has the engine refuse it, and compares the
// dataset state, the edit's text and Stored(). It then removes the cause and saves the same row
// without typing the street again.
class AddressOverridePostErrors : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, DEF_RTE, HOUSEHOLD_ID) values (7, 'C-7', 'Ada', 'Client', 1, 'E', 'R1', "
        "0)");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R1', 'North')");
    Run("update Config set POSTAL_FORMAT = 'USA'");
    Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Route, "
        "Address1) values (7, 'T', cast('2026-12-01' as date), 'R1', '5 Oak Lane')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // A failed assertion here ends SetUp with Dialog still null. The test body is then skipped,
    // but TearDown still runs, and resetting a null pointer does nothing.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
    Dialog = std::make_unique<TFormAddressOverride>(Module(), nullptr);
    Dialog->show();
  }
  void TearDown() override {
    // The dialog was built over Module(), so it goes before the base class cleans up.
    Dialog.reset();
    TSchedulesTest::TearDown();
  }
  QLineEdit* Address() { return Dialog->findChild<QLineEdit*>("DBEditAddress1"); }
  void Type(const QString& Text) {
    // Qt sends textEdited only for real typing, not for setText, so the signal is emitted by hand
    // to make the dialog see a user's edit.
    Address()->setText(Text);
    emit Address()->textEdited(Text);
  }
  // Adds a temporary address on route R1 from the date, as the user fills it in.
  void FillNewRow(const QDate& From, const QString& Street) {
    Dialog->findChild<QPushButton*>("ButtonAdd")->click();
    auto* Kind = Dialog->findChild<QComboBox*>("wwDBComboBoxType");
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user; the
    // line after sends it.
    Kind->setCurrentIndex(Kind->findData("T"));
    emit Kind->activated(Kind->currentIndex());
    auto* Route = Dialog->findChild<QComboBox*>("wwDBLookupComboRoute");
    Route->setCurrentIndex(Route->findData("R1"));
    emit Route->activated(Route->currentIndex());
    Dialog->findChild<TDBDateEdit*>("wwDBDateTimePickerEffDate")->setDate(From);
    Type(Street);
  }
  // Reads the table with a query of its own, so a row still pending in the dialog does not count
  // as stored. There is no sort order, so it suits only checks that expect a single row.
  Rows Stored() { return Column("select Effective_Date, Address1 from Address_Overrides"); }
  std::unique_ptr<TFormAddressOverride> Dialog;
};

TEST_F(AddressOverridePostErrors, ADuplicateKeyIsRefusedAndTheNewRowKeepsItsValues) {
  // The new row's key will be person 7 on 12/1/2026, the same pair as the row from SetUp, so the
  // index makes the save collide.
  Run("create unique index ByPersonDate on Address_Overrides (Person_ID, Effective_Date)");
  FillNewRow(QDate(2026, 12, 1), "1 Dup Street");
  Prompt.Expect(pkError, "Not able to save this record- it creates a duplicated Code.");
  EXPECT_FALSE(Dialog->PostPending());
  EXPECT_EQ(Dialog->QueryGetAddrOverrides().State(), cairn::dsInsert);
  EXPECT_EQ(Address()->text(), "1 Dup Street");
  // The edit and the field behind it are checked apart: the text on screen could survive while the
  // dataset lost the value.
  EXPECT_EQ(Dialog->QueryGetAddrOverrides().FieldByName("Address1")->AsString(), "1 Dup Street");
  EXPECT_EQ(Stored(), Rows{"12/1/2026|5 Oak Lane"});
  // Another date saves the same row once.
  Dialog->findChild<TDBDateEdit*>("wwDBDateTimePickerEffDate")->setDate(QDate(2026, 12, 2));
  EXPECT_TRUE(Dialog->PostPending());
  EXPECT_EQ(Column("select Effective_Date, Address1 from Address_Overrides order by "
                   "Effective_Date"),
            (Rows{"12/1/2026|5 Oak Lane", "12/2/2026|1 Dup Street"}));
}

TEST_F(AddressOverridePostErrors, ATableLockedElsewhereAsksAndNoKeepsTheNewRow) {
  // With no retries and a short wait, the held table is reported soon instead of the save waiting
  // for it.
  Module().CairnSession1.SetLockRetryCount(0);
  Module().CairnSession1.SetLockWaitTime(1);
  FillNewRow(QDate(2026, 12, 5), "99 New Road");
  // Another workstation holds the table while the row is saved.
  cairn::TCairnSession Other;
  // The table below joins this session by using the same name, so its lock belongs to another user
  // and not to the dialog's session.
  Other.SetSessionName("OtherWorkstation");
  Other.SetPrivateDir(TempDirectory);
  cairn::TCairnTable Holder;
  Holder.SetSessionName("OtherWorkstation");
  Holder.SetDatabaseName(DataDirectory);
  Holder.SetTableName("Address_Overrides");
  Holder.Open();
  Holder.LockTable();
  const char* Question =
      "The record you are trying to edit is currently locked, do you want to try to edit this "
      "record again?";
  // Answering No ends the attempt: PostPending returns false and the row stays an unsaved insert.
  Prompt.Expect(pkWarning, Question, paNo);
  EXPECT_FALSE(Dialog->PostPending());
  EXPECT_EQ(Dialog->QueryGetAddrOverrides().State(), cairn::dsInsert);
  EXPECT_EQ(Address()->text(), "99 New Road");
  EXPECT_EQ(Stored(), Rows{"12/1/2026|5 Oak Lane"});
  // Yes tries again, once the other workstation lets go.
  Prompt.SetOnAsk([&](const std::string&) { Holder.UnlockTable(); });
  // The callback set above runs while the question is being asked, so the lock is gone before Yes
  // is acted on and the retry inside the same PostPending call succeeds.
  Prompt.Expect(pkWarning, Question, paYes);
  EXPECT_TRUE(Dialog->PostPending());
  // The callback refers to the local Holder, so it is removed before Holder goes out of scope.
  Prompt.SetOnAsk({});
  Holder.Close();
  EXPECT_EQ(Column("select Effective_Date, Address1 from Address_Overrides order by "
                   "Effective_Date"),
            (Rows{"12/1/2026|5 Oak Lane", "12/5/2026|99 New Road"}));
}

// FullDisk captures nothing, so the test turns the fault on and off through this flag.
bool DiskFull = false;

// Only writes fail, and only while the flag is set; other file operations get an empty fault and
// go ahead.
cairn::TOSFileFault FullDisk(cairn::TOSFileOperation Operation) {
  return DiskFull && Operation == cairn::foWrite ? cairn::TOSFileFault{ENOSPC}
                                                 : cairn::TOSFileFault{};
}

TEST_F(AddressOverridePostErrors, AnyOtherEngineErrorShowsTheEnginesText) {
  FillNewRow(QDate(2026, 12, 5), "7 Full Disk Way");
  // Switched on after the row is filled in, so the fault meets the save and not the typing.
  DiskFull = true;
  cairn::SetFileFaultSource(FullDisk);
  std::string Shown;
  // The message ends in engine details, so it is captured and compared by its beginning instead of
  // being expected word for word.
  Prompt.SetOnAsk([&](const std::string& Asked) { Shown = Asked; });
  const bool Posted = Dialog->PostPending();
  // The flag and the fault source outlive this test, so both are put back before the checks and
  // before the second save, which needs a working disk.
  DiskFull = false;
  cairn::SetFileFaultSource(nullptr);
  Prompt.SetOnAsk({});
  Prompt.Clear();
  EXPECT_FALSE(Posted);
  // rfind from position 0 can match only at the very start, so the result 0 means the text begins
  // with this prefix. The error number after it is left open.
  EXPECT_EQ(Shown.rfind("error: Unable to save this record. Cairn Engine Error # ", 0), 0u)
      << Shown;
  EXPECT_EQ(Dialog->QueryGetAddrOverrides().State(), cairn::dsInsert);
  EXPECT_EQ(Address()->text(), "7 Full Disk Way");
  EXPECT_TRUE(Dialog->PostPending());
  EXPECT_EQ(Column("select Effective_Date, Address1 from Address_Overrides order by "
                   "Effective_Date"),
            (Rows{"12/1/2026|5 Oak Lane", "12/5/2026|7 Full Disk Way"}));
}

}  // namespace
}  // namespace bv
