// The dataset's transfer routines and relays: field lists for import and export, a table through
// a stream and back with the dataset's progress events, and the relays of maintenance events.

#include "engine/access/dataset/dataset_transfer.h"

#include <gtest/gtest.h>

#include "engine/cursor/table_stream.h"
#include "engine/storage/errors.h"
#include "tests/engine/access/dataset/test_dataset_helpers.h"
#include "tests/engine/cursor/bulk_test_helpers.h"

namespace cairn::testing {
namespace {

using cairn::test::TTestDataSet;
using cairn::test::TTestTable;

// A null entry is written as "-", so the text list keeps the length of the transfer list and a
// skipped column still shows at its own position.
std::vector<std::string> Names(const TCairnTransferFieldList& List) {
  std::vector<std::string> names;
  for (const auto& entry : List) names.push_back(entry ? entry->FieldName : "-");
  return names;
}

TStringList List(std::initializer_list<const char*> Names) {
  TStringList list;
  for (const char* name : Names) list.Add(name);
  return list;
}

// The transfer routines take the dataset and the cursor as separate arguments. Component only
// stands for the sender of the events; the rows that move belong to cursors the tests open
// themselves.
class DataSetTransferTest : public BulkTest {
 protected:
  DataSetTransferTest() : Component(std::make_shared<TTestTable>()) {}
  TTestDataSet Component;
  TCairnDataSetTransferEvents Events;
};

TEST_F(DataSetTransferTest, AnImportListSkipsColumnsTheTableLacksAndAnExportListRefusesThem) {
  auto cursor = Clients(0);
  // The names are out of table order with the unknown one in the middle, so the results show that
  // a list keeps the caller's order and that the gap stays in place.
  const TStringList named = List({"Notes", "Missing", "ID"});
  EXPECT_EQ(Names(ImportFieldList(*cursor, &named, false)),
            (std::vector<std::string>{"Notes", "-", "ID"}));
  EXPECT_EQ(Names(ImportFieldList(*cursor, nullptr, false)),
            (std::vector<std::string>{"ID", "Name", "Notes"}));
  EXPECT_TRUE(ImportFieldList(*cursor, &named, true).empty()) << "the file's header names them";

  EXPECT_EQ(Names(ExportFieldList(*cursor, nullptr)),
            (std::vector<std::string>{"ID", "Name", "Notes"}));
  const TStringList some = List({"Name", "ID"});
  EXPECT_EQ(Names(ExportFieldList(*cursor, &some)), (std::vector<std::string>{"Name", "ID"}));
  // The same list that the import accepted with a gap raises an error here, because of "Missing".
  EXPECT_EQ(CodeOf([&] { ExportFieldList(*cursor, &named); }), CAIRN_OUTOFRANGE);
}

TEST_F(DataSetTransferTest, ATableSavedToAStreamLoadsIntoAnEmptyTableFromTheStreamsStart) {
  auto source = Clients(3);
  std::vector<std::pair<TDataSet*, uint16_t>> saved, loaded;
  Events.OnSaveToStreamProgress = [&](TDataSet& Sender, uint16_t P) {
    saved.push_back({&Sender, P});
  };
  Events.OnLoadFromStreamProgress = [&](TDataSet& Sender, uint16_t P) {
    loaded.push_back({&Sender, P});
  };
  // The stream starts full of 0xEE bytes. If saving only wrote over them or after them, leftovers
  // would make the comparison with the directly saved bytes fail.
  TMemoryStream stream(std::vector<uint8_t>(100000, 0xEE));
  SaveDataSetToStream(&Component, Events, *source, stream);
  std::vector<uint8_t> direct;
  source->SaveToStream(direct, smRecords, false);
  EXPECT_EQ(stream.Bytes(), direct) << "the stream was emptied first";
  ASSERT_FALSE(saved.empty());
  // Only the last event is fixed: it must carry the dataset as sender and 100 percent. How many
  // events come before it is left open.
  EXPECT_EQ(saved.back(), (std::pair<TDataSet*, uint16_t>{&Component, 100}));
  EXPECT_EQ(stream.Position(), stream.Size());

  CreateClients("Copy");
  auto copy = Open("Copy");
  // Nothing rewinds the stream after the save left it at its end, so the load has to go back to
  // the start itself to find the table.
  LoadDataSetFromStream(&Component, Events, *copy, stream);
  EXPECT_EQ(Rows(*copy), Rows(*source));
  ASSERT_FALSE(loaded.empty());
  EXPECT_EQ(loaded.back(), (std::pair<TDataSet*, uint16_t>{&Component, 100}));
  EXPECT_FALSE(copy->HasProgressEvents()) << "the handler goes with the call";
}

TEST_F(DataSetTransferTest, AFailingLoadPassesTheEngineErrorOutAndLeavesNoHandler) {
  CreateClients();
  auto cursor = Open("Clients");
  TMemoryStream stream(std::vector<uint8_t>{1, 2, 3});
  // The handler does nothing but has to be assigned: with no handler to attach, the check after
  // the failure would prove little.
  Events.OnLoadFromStreamProgress = [](TDataSet&, uint16_t) {};
  EXPECT_EQ(CodeOf([&] { LoadDataSetFromStream(&Component, Events, *cursor, stream); }),
            CAIRN_LOADSTREAMERROR);
  EXPECT_FALSE(cursor->HasProgressEvents());
}

TEST_F(DataSetTransferTest, AnOpenDatasetLeavesItsEditingBeforeTheTransfer) {
  Component.Table().AddColumn("ID", ftInteger);
  Component.Open();
  // The new record is still unposted when the save begins. The count of 1 afterwards tells a
  // posted edit from a cancelled one, which would also end in dsBrowse.
  Component.Append();
  Component.FieldByName("ID")->SetAsInteger(5);
  // The saved rows come from this separate cursor, not from the record being edited in Component.
  auto source = Clients(1);
  TMemoryStream stream;
  SaveDataSetToStream(&Component, Events, *source, stream);
  EXPECT_EQ(Component.State(), dsBrowse);
  EXPECT_EQ(Component.RecordCount(), 1) << "the edit was posted";
  EXPECT_GT(stream.Size(), 0);
}

TEST_F(DataSetTransferTest, RelaysCallTheirEventWithTheDatasetAndTheProgramsText) {
  std::vector<std::string> seen;
  Events.OnVerifyLog = [&](TDataSet& Sender, const std::string& Text) {
    EXPECT_EQ(&Sender, &Component);
    seen.push_back(Text);
  };
  Events.OnRepairProgress = [&](TDataSet&, const std::string& Step, uint16_t P) {
    seen.push_back(Step + " " + std::to_string(P));
  };
  Events.OnDataLost = [&](TDataSet&, TDataLossCause Cause, const std::string& Context,
                          bool& Continue, bool& StopAsking) {
    seen.push_back(std::to_string(Cause) + " " + Context);
    Continue = false;
    StopAsking = true;
  };
  Events.OnIndexProgress = [&](TDataSet&, uint16_t P) { seen.push_back(std::to_string(P)); };
  // The byte E9 is é in the Windows Latin code page; the handler must receive it as the UTF-8 pair
  // C3 A9.
  LogRelay(Component, Events.OnVerifyLog)("Caf\xE9");
  SteppedProgressRelay(Component, Events.OnRepairProgress)("Keys", 40);
  ProgressRelay(Component, Events.OnIndexProgress)(60);
  bool go = true, stop = false;
  // The two flags go in by reference, so the handler's answers reach the caller: true, false
  // becomes false, true. The cause prints as its number, 1.
  DataLostRelay(Component, Events.OnDataLost)(dlKeyViolation, "record 4", go, stop);
  EXPECT_EQ(seen, (std::vector<std::string>{"Caf\xC3\xA9", "Keys 40", "60", "1 record 4"}));
  EXPECT_FALSE(go);
  EXPECT_TRUE(stop);

  // Unassigned events: the relays do nothing and the cursor's answers stay.
  TCairnDataSetTransferEvents none;
  // Both flags go back to the opposite of what the handler set, so a relay that still changed them
  // would be noticed.
  go = true;
  stop = false;
  DataLostRelay(Component, none.OnDataLost)(dlUnknown, "x", go, stop);
  LogRelay(Component, none.OnRepairLog)("x");
  SteppedProgressRelay(Component, none.OnUpgradeProgress)("x", 1);
  ProgressRelay(Component, none.OnCopyProgress)(1);
  EXPECT_TRUE(go);
  EXPECT_FALSE(stop);
  EXPECT_EQ(seen.size(), 4u);
}

}  // namespace
}  // namespace cairn::testing
