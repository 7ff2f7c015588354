/*
 * Drives TNotesRules over the QueryNotes dataset of one client: filtering by category, adding and
 * editing, attachments, alerts and printing. SetUp stores three notes for person 7 and one for
 * person 8, and moves TableClients to person 7 before it opens QueryNotes. Callbacks stand in for
 * the edit window and the print step, and their return value or exception decides how the rule
 * finishes. Expected questions are queued on Prompt before the call that asks them, and TearDown
 * fails the test if Prompt recorded a mismatch.
 */
#include "clients/notes_rules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <fstream>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/report_port.h"
#include "clients/main_window_rules.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class Notes : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("W");
    Run("insert into Clients (PERSON_ID, CLIENT_ID) values (7, '12.0')");
    Note(1, "Medical", "2026-01-05");
    Note(2, "meds", "2026-02-05");
    Note(3, "Housing", "2026-03-05");
    // This note belongs to another client. It must stay out of QueryNotes, so the counts of 3
    // below also prove that the query keeps to the current client.
    Run("insert into Notes (Person_ID, Category, Note_Date) values (8, 'Medical', "
        "'2026-01-01')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
    Open("QueryNotes");
  }
  void TearDown() override {
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TClientRulesTest::TearDown();
  }
  // Category and date are pasted between quotes, so they must not contain an apostrophe. The fixed
  // User is the name that the alert test compares with the signed-in user.
  void Note(int ID, const std::string& Category, const std::string& Date) {
    Run("insert into Notes (Person_ID, Category, Note_Date, User) values (7, '" + Category +
        "', '" + Date + "', 'Ada Admin')");
    (void)ID;
  }
  // Walks the shared query from the first row in its own order and leaves it at the end, so a test
  // that needs a certain note has to locate it afterwards.
  std::vector<std::string> Shown() {
    TCairnQuery& Query = Module().Query("QueryNotes");
    std::vector<std::string> Categories;
    for (Query.First(); !Query.Eof(); Query.Next())
      Categories.push_back(Query.FieldByName("Category")->AsString());
    return Categories;
  }
  // Fills the file with a run of seven byte values starting at Fill: 'a' gives "abcdefgabc" for
  // ten bytes. The stream closes on return, so the caller finds the complete file.
  std::string File(const std::string& Name, size_t Size, char Fill) {
    const std::string Path = TempDirectory + "/" + Name;
    std::ofstream Out(Path, std::ios::binary);
    for (size_t I = 0; I < Size; ++I) Out.put(char(Fill + I % 7));
    return Path;
  }
};

TEST_F(Notes, TheFilterMatchesATrimmedPrefixInAnyCaseAndSwitchesItsCaption) {
  TNotesRules Rules(Module());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Housing", "meds", "Medical"}));
  // "  mEd " is trimmed and matches both meds and Medical, "Medi" leaves only Medical, and "x"
  // matches nothing. The caption still switches when no row is left.
  const struct {
    std::string Value;
    std::vector<std::string> Shown;
  } Cases[] = {{"  mEd ", {"meds", "Medical"}}, {"Medi", {"Medical"}}, {"x", {}}};
  for (const auto& C : Cases) {
    Rules.FilterNotes(C.Value);
    EXPECT_EQ(Rules.FilterCommandCaption(), ClearCaption);
    EXPECT_EQ(Shown(), C.Shown) << C.Value;
    Rules.FilterNotes(C.Value);  // the command again clears it
    EXPECT_EQ(Rules.FilterCommandCaption(), FilterCaption);
    EXPECT_EQ(Shown().size(), 3u);
  }
  Rules.FilterNotes("");  // an empty value clears
  EXPECT_EQ(Rules.FilterCommandCaption(), FilterCaption);
  // Only the outer blanks go; the inner one stays. The text is then put in capitals and gets the %
  // wildcard at its end, which makes it a prefix match.
  EXPECT_EQ(TNotesRules::CategoryPattern(" ab C "), "AB C%");
}

TEST_F(Notes, AddNoteClearsTheFilterFirstAndACancelRemovesTheRow) {
  TNotesRules Rules(Module());
  int Cleared = 0, Added = 0;
  Rules.OnFilterCleared = [&] { ++Cleared; };
  Rules.OnNoteAdded = [&] { ++Added; };
  Rules.FilterNotes("Med");
  // This prompt is expected for the first AddNote only. The second finds the filter already
  // cleared and must not ask again.
  Prompt.Expect(pkInformation, ActiveNotesFilterText);
  Rules.AddNote([&] {
    TCairnQuery& Query = Module().Query("QueryNotes");
    EXPECT_EQ(Query.State(), cairn::dsInsert);
    Query.FieldByName("Category")->SetAsString("New");
    return false;
  });
  EXPECT_EQ(Cleared, 1);
  EXPECT_EQ(Rules.FilterCommandCaption(), FilterCaption);
  EXPECT_EQ(Column("select count(*) from Notes where Person_ID = 7"),
            std::vector<std::string>{"3"});
  Rules.AddNote([&] {
    Module().Query("QueryNotes").FieldByName("Category")->SetAsString("New");
    return true;
  });
  // The cancelled call did not count, so OnNoteAdded fires only for a note that was kept. The
  // callback set just the category; person, user and creator were filled in without it.
  EXPECT_EQ(Added, 1);
  EXPECT_EQ(Column("select Person_ID, User, Creator_ID from Notes where Category = 'New'"),
            std::vector<std::string>{"7|Ada Admin|1"});
  // An edit cancelled keeps the stored text.
  TCairnQuery& Query = Module().Query("QueryNotes");
  ASSERT_TRUE(Query.Locate("Category", cairn::Variant("Housing"), {}));
  // The callback puts the query into edit mode itself, and returning false must discard that
  // pending change.
  Rules.EditNote([&] {
    Query.Edit();
    Query.FieldByName("Category")->SetAsString("Changed");
    return false;
  });
  EXPECT_EQ(Column("select count(*) from Notes where Category = 'Housing'"),
            std::vector<std::string>{"1"});
}

TEST_F(Notes, AnAttachmentIsStoredWholeReplacesTheOldOneAndAnUnreadableFileChangesNothing) {
  TNotesRules Rules(Module());
  EXPECT_FALSE(Rules.HasAttachment());
  // Two full blocks and 17 more bytes cover both the repeated block copy and the short last piece.
  const std::string Big = File("big.pdf", AttachmentBlockSize * 2 + 17, 'a');
  Rules.AttachFile(Big);
  EXPECT_EQ(Module().Query("QueryNotes").State(), cairn::dsBrowse);
  EXPECT_TRUE(Rules.HasAttachment());
  std::ifstream In(Big, std::ios::binary);
  // The extra parentheses stop this from being read as a function declaration, and {} stands for
  // the end-of-stream iterator.
  const std::vector<uint8_t> Expected((std::istreambuf_iterator<char>(In)), {});
  EXPECT_EQ(Rules.Attachment(), Expected);
  // Going from the large file to ten bytes shows that nothing of the old attachment remains behind
  // the new one.
  const std::string Small = File("small.docx", 10, 'x');
  Rules.AttachFile(Small);
  EXPECT_EQ(Rules.Attachment().size(), 10u);
  // A file that cannot be read leaves the note as it was.
  EXPECT_THROW(Rules.AttachFile(TempDirectory + "/missing.pdf"), std::exception);
  // A failed read must not leave the query in edit mode, and the ten bytes stored before are still
  // there.
  EXPECT_EQ(Module().Query("QueryNotes").State(), cairn::dsBrowse);
  EXPECT_EQ(Rules.Attachment().size(), 10u);
  Prompt.Expect(pkConfirmation, RemoveAttachmentText, paNo);
  Rules.RemoveFile();
  EXPECT_TRUE(Rules.HasAttachment());
  Prompt.Expect(pkConfirmation, RemoveAttachmentText, paYes);
  Rules.RemoveFile();
  EXPECT_FALSE(Rules.HasAttachment());
  // Removal stores null rather than an empty value. The four are the three notes of person 7 and
  // the one of person 8.
  EXPECT_EQ(Column("select count(*) from Notes where Attachment is null"),
            std::vector<std::string>{"4"});
}

TEST_F(Notes, SetAlertIsOfferedToTheNotesUserAndRightsA) {
  TNotesRules Rules(Module());
  // The notes were written by Ada Admin. Rights W are enough on one's own note, while somebody
  // else needs rights A.
  const struct {
    std::string User, Rights;
    bool Offered;
  } Cases[] = {{"Ada Admin", "W", true}, {"Someone", "W", false}, {"Someone", "A", true}};
  TCairnQuery& Query = Module().Query("QueryNotes");
  for (const auto& C : Cases) {
    Module().cUserFullName = C.User;
    Module().cUserRights = C.Rights;
    EXPECT_EQ(Rules.CanSetAlert(), C.Offered) << C.User << C.Rights;
  }
  // The last case left rights A in place, which would allow the alert, so the refusal here comes
  // from the insert state alone.
  Query.Append();
  EXPECT_FALSE(Rules.CanSetAlert());  // never on a note being added
  Query.Cancel();
  // SetAlert leaves the note in edit mode with creator and creation date filled in, and does not
  // post it.
  Rules.SetAlert();
  EXPECT_EQ(Query.State(), cairn::dsEdit);
  EXPECT_EQ(Query.FieldByName("Creator_ID")->AsInteger(), 1);
  EXPECT_FALSE(Query.FieldByName("Create_Date")->IsNull());
  Query.Cancel();
}

TEST_F(Notes, PrintingOneNotePrintsOnlyItAndTheRangeComesBack) {
  // The content does not matter to this test, but the file must exist and be closed before the
  // report loads it.
  QFile Template(QString::fromStdString(DataDirectoryPath(Module()) + "/Notes.rtm"));
  ASSERT_TRUE(Template.open(QIODevice::WriteOnly));
  Template.write("template");
  Template.close();
  TReportPort Report;
  TRecordingPrinter Printer;
  Printer.Attach(Report);
  // Plays the caller's print step: the rule hands over the pipeline, and this runs the report on
  // it. The same report serves each call, so it is reset first. A failed ASSERT leaves only the
  // lambda, not the test.
  const auto Print = [&](TDBPipeline& Pipeline) {
    Report.Reset();
    ASSERT_TRUE(Report.LoadFromFile(DataDirectoryPath(Module()) + "/Notes.rtm"));
    Report.Pipelines.push_back(&Pipeline);
    Report.Print();
  };
  TNotesRules Rules(Module());
  Rules.PrintNotes(true, Print);
  Rules.PrintNotes(false, Print);
  ASSERT_EQ(Printer.Printed.size(), 2u);
  // Passing true limits the pipeline to the current note, one row; passing false prints all three
  // of the client. The query stays open after both.
  EXPECT_EQ(Printer.Printed[0].Rows["ppDBPipelineNotes"].size(), 1u);
  EXPECT_EQ(Printer.Printed[1].Rows["ppDBPipelineNotes"].size(), 3u);
  EXPECT_TRUE(Module().Query("QueryNotes").Active());
  // A failing report leaves the range on all rows.
  EXPECT_THROW(Rules.PrintNotes(true, [](TDBPipeline&) { throw cairn::Exception("no printer"); }),
               cairn::Exception);
  // The callback above threw while the range was limited to one note. Three rows here show that
  // the range is restored on the error path too.
  Rules.PrintNotes(false, Print);
  EXPECT_EQ(Printer.Printed.back().Rows["ppDBPipelineNotes"].size(), 3u);
}

}  // namespace
}  // namespace bv
