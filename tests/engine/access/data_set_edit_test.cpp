// Editing with record locks, posting, cancel, delete, copy-on-append, the filters as engine
// filters, the framework's find operations, Locate and Lookup, and ranges from the key buffers.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/access/session.h"
#include "engine/storage/errors.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/access/data_set_edit_fixture.h"

namespace cairn::testing {
namespace {

// A second, local session on the database's folder, as another user's.
class TwoSessions : public MenuTest {
 protected:
  TwoSessions() {
    SessionB.SetSessionName("B");
    DatabaseB.SetSessionName("B");
    DatabaseB.SetDatabaseName("DataB");
    DatabaseB.SetDirectory(Folder());
    MenuB.SetSessionName("B");
  }
  // The pauses B's lock tries make, counted instead of slept.
  void CountPauses() {
    MenuB.Handle()->TableManager()->SetOnLockWait([this](uint32_t Ms) { Pauses.push_back(Ms); });
  }

  TCairnSession SessionB;
  TCairnDatabase DatabaseB;
  TMenuDataSet MenuB;
  std::vector<uint32_t> Pauses;
};

TEST_P(TwoSessions, ALockedRecordRefusesTheSecondEditAfterTheRetries) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  OpenMenu(MenuB, "DataB");
  CountPauses();
  struct TCase {
    uint8_t Retries;  // 0: the session's default
    uint16_t Wait;
    size_t Pauses;  // tries less one
  };
  for (const TCase& c : {TCase{0, 0, 15}, TCase{2, 5, 2}}) {
    SCOPED_TRACE(c.Pauses);
    if (c.Retries != 0) {
      SessionB.SetLockRetryCount(c.Retries);
      SessionB.SetLockWaitTime(c.Wait);
    }
    const uint16_t wait = SessionB.LockWaitTime();
    Pauses.clear();
    Menu.Edit();
    EXPECT_EQ(EngineErrorOf([&] { MenuB.Edit(); }), CAIRN_RECLOCKFAILED);
    EXPECT_EQ(Pauses, std::vector<uint32_t>(c.Pauses, wait));
    EXPECT_EQ(MenuB.State(), dsBrowse);
    // Once A lets go, B edits.
    Menu.Cancel();
    Pauses.clear();
    MenuB.Edit();
    EXPECT_TRUE(Pauses.empty());
    MenuB.Cancel();
  }
  EXPECT_EQ(SessionB.LockWaitTime(), 5);

  // A posts a change B has not seen: B's edit is refused until B re-reads.
  Menu.Edit();
  Menu.FieldByName("Name")->SetAsString("BROTH");
  Menu.Post();
  EXPECT_EQ(Name(MenuB), "SOUP");
  EXPECT_EQ(EngineErrorOf([&] { MenuB.Edit(); }), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(MenuB.State(), dsBrowse);
  MenuB.Refresh();
  MenuB.Edit();
  EXPECT_EQ(Name(MenuB), "BROTH");
  MenuB.FieldByName("Kind")->SetAsInteger(7);
  MenuB.Post();
  Menu.Refresh();
  EXPECT_EQ(Menu.FieldByName("Kind")->AsInteger(), 7);
}


// B edits a record that A then deletes: B's post (or the refresh that posts it) is refused with
// the "changed or deleted" error and writes nothing, on one session and on two (B's locking
// optimistic there, or A could not delete the record B holds).
TEST_P(TwoSessions, APostOfARecordDeletedMeanwhileIsRefusedAndChangesNothing) {
  const std::vector<std::string> Left = {"SMITH PIE", "Smithson tart", "OMELETTE", "CUSTARD"};
  SessionB.SetLockProtocol(lpOptimistic);
  for (const bool SameSession : {true, false}) {
    for (const bool ThroughRefresh : {false, true}) {
      SCOPED_TRACE(std::string(SameSession ? "one session" : "two sessions") +
                   (ThroughRefresh ? ", posted by a refresh" : ", posted"));
      if (Database.Connected()) Database.Close();
      if (DatabaseB.Connected()) DatabaseB.Close();
      CreateMenu(MenuRows);
      TMenuDataSet Editor;
      Editor.SetSessionName(SameSession ? "Work" : "B");
      OpenMenu(Editor, SameSession ? "Data" : "DataB");
      OpenMenu(Menu);
      Editor.Edit();
      EXPECT_EQ(Name(Editor), "SOUP");
      Editor.FieldByName("Name")->SetAsString("BROTH");
      Menu.Delete();
      EXPECT_EQ(EngineErrorOf([&] {
                  if (ThroughRefresh)
                    Editor.Refresh();
                  else
                    Editor.Post();
                }),
                CAIRN_KEYORRECDELETED);
      Editor.Cancel();
      Menu.Refresh();
      EXPECT_EQ(Names(Menu), Left);
      EXPECT_EQ(Menu.RecordCount(), 4);
      Editor.Close();
      Menu.Close();
    }
  }
}

class DataSetEdit : public MenuTest {};

TEST_P(DataSetEdit, AFailedPostKeepsTheEditAndTheTypedValues) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  // Edit: the duplicate name is refused by the unique index; insert likewise.
  for (bool insert : {false, true}) {
    SCOPED_TRACE(insert);
    if (insert)
      Menu.Insert();
    else
      Menu.Edit();
    Menu.FieldByName("Name")->SetAsString("CUSTARD");
    Menu.FieldByName("Kind")->SetAsInteger(9);
    EXPECT_EQ(EngineErrorOf([&] { Menu.Post(); }), CAIRN_KEYVIOL);
    EXPECT_EQ(Menu.State(), insert ? dsInsert : dsEdit);
    EXPECT_EQ(Name(Menu), "CUSTARD");
    EXPECT_EQ(Menu.FieldByName("Kind")->AsInteger(), 9);
    Menu.Cancel();
    EXPECT_EQ(Menu.State(), dsBrowse);
  }
  EXPECT_EQ(Names(Menu).size(), MenuRows.size());
  // The edit's lock went with the cancel: editing again works.
  Menu.First();
  Menu.Edit();
  Menu.FieldByName("Name")->SetAsString("BROTH");
  Menu.Post();
  // The record as it was before the edit survives the post.
  TCairnCursor& cursor = *Menu.Handle();
  std::vector<uint8_t> old = Menu.OldRecord();
  std::vector<uint8_t> name(21);
  bool blank = true;
  cursor.GetField(2, old, name, blank);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "SOUP");
  EXPECT_EQ(Menu.FieldByName("Name")->OldValue().AsString(), "SOUP");
  EXPECT_EQ(Name(Menu), "BROTH");
  EXPECT_EQ(ComponentErrorOf([&] { Menu.FieldByName("Name")->SetAsString("X"); }),
            "Dataset is not in edit or insert mode");
  // A new row has no old values.
  Menu.Insert();
  EXPECT_TRUE(Menu.FieldByName("Name")->OldValue().IsNull());
  old = Menu.OldRecord();
  EXPECT_TRUE(std::all_of(old.begin(), old.end(), [](uint8_t b) { return b == 0; }));
  Menu.Cancel();
}

TEST_P(DataSetEdit, OldValuesCannotBeWrittenAndReadOnlyFieldsRefuse) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  Menu.Edit();
  TField* kind = Menu.FieldByName("Kind");
  EXPECT_EQ(ComponentErrorOf([&] { Menu.SetStateFieldValue(dsOldValue, kind, Variant(3)); }),
            "Field 'Kind' cannot be modified");
  kind->SetNewValue(Variant(3));
  EXPECT_EQ(kind->AsInteger(), 3);
  EXPECT_EQ(kind->OldValue().AsInteger(), 1);
  kind->SetReadOnly(true);
  EXPECT_EQ(ComponentErrorOf([&] { kind->SetAsInteger(4); }), "Field 'Kind' cannot be modified");
  Menu.Cancel();
}

TEST_P(DataSetEdit, CopyOnAppendCopiesTheRecordWithANumberOfItsOwn) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  Menu.SetCopyOnAppend(true);
  struct TCase {
    bool Append;
    const char* From;
    int16_t Kind;
    const char* Notes;
  };
  int32_t nextId = 6;
  for (const TCase& c :
       {TCase{false, "OMELETTE", 1, "Two eggs"}, TCase{true, "OMELETTE 2", 1, "Two eggs"}}) {
    SCOPED_TRACE(c.From);
    // Insert copies the current record, append the last one.
    if (!c.Append) ASSERT_TRUE(Menu.Locate("Name", Variant(c.From), {}));
    if (c.Append)
      Menu.Append();
    else
      Menu.Insert();
    EXPECT_EQ(Name(Menu), c.From);
    EXPECT_EQ(Menu.FieldByName("Kind")->AsInteger(), c.Kind);
    EXPECT_EQ(Menu.FieldByName("Notes")->AsString(), c.Notes);
    EXPECT_EQ(Menu.FieldByName("Name")->OldValue().AsString(), c.From);
    Menu.FieldByName("Name")->SetAsString(std::string(c.From) + " 2");
    Menu.Post();
    EXPECT_EQ(Menu.FieldByName("ID")->AsInteger(), nextId++);
    EXPECT_EQ(Menu.FieldByName("Notes")->AsString(), c.Notes);
  }
  // Off: a new record starts empty.
  Menu.SetCopyOnAppend(false);
  Menu.Insert();
  EXPECT_TRUE(Menu.FieldByName("Name")->IsNull());
  Menu.Cancel();
}

TEST_P(DataSetEdit, DeleteKeepsTheOldImageAndRemovesTheRecord) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  Menu.Next();
  Menu.Delete();
  EXPECT_EQ(Name(Menu), "Smithson tart");
  std::vector<uint8_t> old = Menu.OldRecord();
  EXPECT_EQ(TCairnCursor::GetRecordID(old), 2);
  EXPECT_EQ(Names(Menu),
            (std::vector<std::string>{"SOUP", "Smithson tart", "OMELETTE", "CUSTARD"}));
}

TEST_P(DataSetEdit, FilterTextAndCallbackBecomeEngineFilters) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  // Text set while unfiltered is only stored; switching Filtered on builds it.
  Menu.SetFilter("Kind = 2");
  EXPECT_EQ(Menu.RecordCount(), 5);
  Menu.SetFiltered(true);
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"SMITH PIE", "Smithson tart"}));
  // Filtered set again: no change, yet the dataset goes to its first record.
  Menu.Last();
  Menu.SetFiltered(true);
  EXPECT_EQ(Name(Menu), "SMITH PIE");
  // A new text on a filtered dataset replaces the filter at once.
  Menu.SetFilter("Kind = 1");
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"SOUP", "OMELETTE"}));
  Menu.SetFilterOptions({foCaseInsensitive});
  Menu.SetFilter("Name = 'soup'");
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"SOUP"}));
  Menu.SetFilterOptions({});
  EXPECT_TRUE(Names(Menu).empty());
  Menu.SetFilter("");
  EXPECT_EQ(Menu.RecordCount(), 5);

  // The callback joins the text; one that fails goes to the application's handler and keeps
  // the answer it had given.
  std::vector<std::string> errors;
  SetApplicationExceptionHandler([&](const std::exception_ptr& E) {
    try {
      std::rethrow_exception(E);
    } catch (const std::exception& X) {
      errors.push_back(X.what());
    }
  });
  Menu.SetOnFilterRecord([](TDataSet& DataSet, bool& Accept) {
    const std::string name = DataSet.FieldByName("Name")->AsString();
    Accept = name != "CUSTARD";
    if (name == "CUSTARD" || name == "SOUP") throw std::runtime_error("no " + name);
  });
  Menu.SetFilter("Kind <> 2");
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"OMELETTE"}));
  SetApplicationExceptionHandler(nullptr);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "no SOUP");
  Menu.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"SOUP", "OMELETTE", "CUSTARD"}));
  // Filter changes need browse mode.
  Menu.First();
  Menu.Edit();
  Menu.FieldByName("Kind")->SetAsInteger(3);
  Menu.SetFilter("Kind = 3");  // posts the edit first
  EXPECT_EQ(Menu.State(), dsBrowse);
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"SOUP", "CUSTARD"}));
}

TEST_P(DataSetEdit, FindAppliesTheFilterWithoutFiltering) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  Menu.SetFilter("Kind = 2");
  int32_t afterScroll = 0;
  Menu.SetAfterScroll([&](TDataSet&) { ++afterScroll; });
  struct TCase {
    std::function<bool()> Find;
    bool Found;
    const char* Name;
  };
  const std::vector<TCase> cases = {
      {[&] { return Menu.FindFirst(); }, true, "SMITH PIE"},
      {[&] { return Menu.FindNext(); }, true, "Smithson tart"},
      {[&] { return Menu.FindNext(); }, false, "Smithson tart"},
      {[&] { return Menu.FindPrior(); }, true, "SMITH PIE"},
      {[&] { return Menu.FindLast(); }, true, "Smithson tart"},
  };
  int32_t found = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Find(), c.Found);
    EXPECT_EQ(Menu.Found(), c.Found);
    EXPECT_EQ(Name(Menu), c.Name);
    if (c.Found) ++found;
  }
  EXPECT_EQ(afterScroll, found);
  EXPECT_FALSE(Menu.Filtered());
  EXPECT_EQ(Menu.RecordCount(), 5);
}

TEST_P(DataSetEdit, FiltersSetAsideAndRestored) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  Menu.SetFilter("Kind = 1");
  Menu.SetFiltered(true);
  Menu.SwitchIndex("ByName");
  Menu.EnterKeyState(TCairnDataSet::kiRangeStart, true);
  Menu.FieldByName("Name")->SetAsString("O");
  Menu.Post();
  Menu.EnterKeyState(TCairnDataSet::kiRangeEnd, true);
  Menu.FieldByName("Name")->SetAsString("T");
  Menu.Post();
  ASSERT_TRUE(Menu.ApplyCursorRange());
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"OMELETTE", "SOUP"}));
  const std::vector<uint8_t> start = Menu.KeyBufferAt(TCairnDataSet::kiRangeStart);

  Menu.SaveAndClearFilters();
  EXPECT_FALSE(Menu.Filtered());
  EXPECT_EQ(Menu.Filter(), "");
  EXPECT_EQ(Menu.KeyBufferAt(TCairnDataSet::kiRangeStart), std::vector<uint8_t>(start.size(), 0));
  // The cursor keeps its filter and range for the return.
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"OMELETTE", "SOUP"}));

  Menu.RestoreFilters();
  EXPECT_TRUE(Menu.Filtered());
  EXPECT_EQ(Menu.Filter(), "Kind = 1");
  EXPECT_EQ(Menu.KeyBufferAt(TCairnDataSet::kiRangeStart), start);
  EXPECT_EQ(Menu.KeyBufferAt(TCairnDataSet::kiCurRangeStart), start);  // applied again
  EXPECT_TRUE(Menu.Handle()->RangeInEffect());

  Menu.ClearAllFilters();
  EXPECT_FALSE(Menu.Filtered());
  EXPECT_EQ(Menu.Filter(), "");
  EXPECT_FALSE(Menu.Handle()->RangeInEffect());
  EXPECT_EQ(Names(Menu).size(), MenuRows.size());
}

TEST_P(DataSetEdit, LocateAndLookup) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  struct TCase {
    const char* Fields;
    Variant Values;
    TLocateOptions Options;
    const char* Found;  // nullptr: not found
  };
  const std::vector<TCase> cases = {
      {"Name", Variant("SMI"), {loPartialKey}, "SMITH PIE"},
      {"Name", Variant("smiths"), {loPartialKey, loCaseInsensitive}, "Smithson tart"},
      {"Name", Variant("SMI"), {}, nullptr},
      {"Name", Variant("omelette"), {loCaseInsensitive}, "OMELETTE"},
      {"Kind;Name", Variant::Array({Variant(2), Variant("Smithson tart")}), {}, "Smithson tart"},
      {"Kind", Variant(3), {}, "CUSTARD"},
      {"Kind", Variant(8), {}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fields);
    Menu.First();
    EXPECT_EQ(Menu.Locate(c.Fields, c.Values, c.Options), c.Found != nullptr);
    EXPECT_EQ(Name(Menu), c.Found ? c.Found : "SOUP");  // not found: the position stays
  }
  Menu.Last();
  EXPECT_TRUE(Menu.Lookup("Name", Variant("NOPE"), "Kind").IsNull());
  EXPECT_EQ(Menu.Lookup("Name", Variant("SMITH PIE"), "Kind").AsInteger(), 2);
  const Variant both = Menu.Lookup("Kind", Variant(1), "ID;Name");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both[0].AsInteger(), 1);
  EXPECT_EQ(both[1].AsString(), "SOUP");
  EXPECT_EQ(Name(Menu), "CUSTARD");  // Lookup never moves
  Menu.Prior();
  EXPECT_EQ(Name(Menu), "OMELETTE");
}

TEST_P(DataSetEdit, LocateRefusesBadInput) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  std::string many = "Name";
  for (int32_t i = 1; i < 129; ++i) many += ";Name";
  struct TCase {
    std::string Fields;
    Variant Values;
    const char* Error;
  };
  const std::vector<TCase> cases = {
      {"", Variant("x"), "No fields specified for locate"},
      {many, Variant("x"), "Too many fields for locate"},
      {"Notes", Variant("x"), "Blob field 'Notes' not allowed in locate or lookup"},
      {"Nope", Variant("x"), "Field 'Nope' not found"},
      // A value count that differs from the field count is refused rather than searching a
      // missing value as NULL or ignoring an extra one.
      {"Name;Kind", Variant("SOUP"), "The number of values does not match the fields 'Name;Kind'"},
      {"Name;Kind", Variant::Array({Variant("SOUP")}),
       "The number of values does not match the fields 'Name;Kind'"},
      {"Name", Variant::Array({Variant("SOUP"), Variant(1)}),
       "The number of values does not match the fields 'Name'"},
  };
  Menu.Next();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Error);
    EXPECT_EQ(ComponentErrorOf([&] { Menu.Locate(c.Fields, c.Values, {}); }), c.Error);
    EXPECT_EQ(ComponentErrorOf([&] { Menu.Lookup(c.Fields, c.Values, "Name"); }), c.Error);
    EXPECT_EQ(Menu.State(), dsBrowse);
    EXPECT_EQ(Name(Menu), "SMITH PIE");
  }
  // A 128-field list is within the limit.
  std::string limit = "Kind";
  std::vector<Variant> values(1, Variant(2));
  for (int32_t i = 1; i < 128; ++i) {
    limit += ";Kind";
    values.emplace_back(2);
  }
  EXPECT_TRUE(Menu.Locate(limit, Variant::Array(values), {}));
}

TEST_P(DataSetEdit, RangesFromTheKeyBuffers) {
  CreateMenu(MenuRows);
  OpenMenu(Menu);
  Menu.SwitchIndex("ByName");
  auto setBound = [&](int32_t Index, const char* Value) {
    Menu.EnterKeyState(Index, true);
    Menu.FieldByName("Name")->SetAsString(Value);
    EXPECT_EQ(ComponentErrorOf([&] { Menu.FieldByName("Kind")->SetAsInteger(1); }),
              "Field 'Kind' is not in the current index");
    Menu.Post();
  };
  // A start only: the end reaches the cursor as absent.
  setBound(TCairnDataSet::kiRangeStart, "S");
  EXPECT_TRUE(Menu.ApplyCursorRange());
  EXPECT_TRUE(Menu.Handle()->RangeInEffect());
  const auto end = Menu.Handle()->EndBuffer();
  EXPECT_TRUE(std::all_of(end.begin(), end.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_NE(Menu.Handle()->BeginBuffer()[0], 0);
  setBound(TCairnDataSet::kiRangeEnd, "SMITH PIE");
  EXPECT_TRUE(Menu.ApplyCursorRange());
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"SMITH PIE"}));
  // The same range again reaches nothing.
  EXPECT_FALSE(Menu.ApplyCursorRange());

  // A cancelled range edit leaves the bound exactly as it was.
  const std::vector<uint8_t> before = Menu.KeyBufferAt(TCairnDataSet::kiRangeEnd);
  Menu.EnterKeyState(TCairnDataSet::kiRangeEnd, false);
  EXPECT_EQ(Menu.FieldByName("Name")->AsString(), "SMITH PIE");
  EXPECT_EQ(Menu.KeyFieldCount(), 0);
  Menu.SetKeyFieldCount(1);
  Menu.FieldByName("Name")->SetAsString("Z");
  Menu.Cancel();
  EXPECT_EQ(Menu.State(), dsBrowse);
  EXPECT_EQ(Menu.KeyBufferAt(TCairnDataSet::kiRangeEnd), before);
  EXPECT_FALSE(Menu.ApplyCursorRange());
  EXPECT_EQ(ComponentErrorOf([&] { Menu.KeyFieldCount(); }),
            "Dataset is not in edit or insert mode");

  // Values given as a list, and a master's fields as both bounds.
  Menu.AssignKeyValues(TCairnDataSet::kiRangeStart, {Variant("O")});
  Menu.AssignKeyValues(TCairnDataSet::kiRangeEnd, {Variant("P")});
  EXPECT_TRUE(Menu.ApplyCursorRange());
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"OMELETTE"}));
  TMenuDataSet master;
  master.SetSessionName("Work");
  OpenMenu(master);
  master.Last();
  Menu.SetMasterRange({master.FieldByName("Name")});
  EXPECT_TRUE(Menu.ApplyCursorRange());
  EXPECT_EQ(Names(Menu), (std::vector<std::string>{"CUSTARD"}));

  // Another index: no range, the dataset still open.
  Menu.SwitchIndex("ByKind");
  EXPECT_TRUE(Menu.Active());
  EXPECT_FALSE(Menu.Handle()->RangeInEffect());
  EXPECT_EQ(Names(Menu).size(), MenuRows.size());
  EXPECT_EQ(Menu.IndexFields(0)->FieldName(), "Kind");
  EXPECT_EQ(ComponentErrorOf([&] { Menu.IndexFields(1); }), "Field index out of range");
}

TEST_P(DataSetEdit, AnIndexFieldTheDataSetDoesNotShowIsNamedInTheError) {
  CreateMenu(MenuRows, true);
  OpenMenu(Menu);
  EXPECT_EQ(Menu.FindField("Kind"), nullptr);
  Menu.SwitchIndex("ByKind");
  EXPECT_EQ(Menu.IndexFieldCount(), 1);
  EXPECT_EQ(ComponentErrorOf([&] { Menu.IndexFields(0); }), "Cannot access index field 'Kind'");
  EXPECT_EQ(ComponentErrorOf([&] { Menu.AssignKeyValues(TCairnDataSet::kiLookup, {Variant(1)}); }),
            "Cannot access index field 'Kind'");
  // Writing an index field is a key-field write: only inside a key edit.
  Menu.SwitchIndex("ByName");
  TMenuDataSet other;
  other.SetSessionName("Work");
  OpenMenu(other);
  EXPECT_EQ(ComponentErrorOf([&] { Menu.SetIndexFields(0, other.FieldByName("Name")); }),
            "Dataset is not in edit or insert mode");
  Menu.EnterKeyState(TCairnDataSet::kiLookup, true);
  Menu.SetIndexFields(0, other.FieldByName("Name"));
  EXPECT_EQ(Menu.IndexFields(0)->AsString(), "SOUP");
  Menu.Post();
  EXPECT_TRUE(TMenuDataSet::KeyModified(Menu.KeyBufferAt(TCairnDataSet::kiLookup)));
}

INSTANTIATE_FOR_SESSION_KINDS(TwoSessions);
INSTANTIATE_FOR_SESSION_KINDS(DataSetEdit);

}  // namespace
}  // namespace cairn::testing
