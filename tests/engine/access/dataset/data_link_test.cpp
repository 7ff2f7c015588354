// Data sources and links: the notices links hear, field data links, master and detail,
// circular links and the order of destruction.

#include "engine/access/dataset/data_link.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/db_errors.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

using TTexts = std::vector<std::string>;

// The tests count on this order: Ann is current after Open and Bob after one Next.
std::shared_ptr<TTestTable> LinkPeople() {
  return MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}},
                   {{1, "Ann"}, {2, "Bob"}, {3, "Cid"}});
}

// A link that writes down every call it receives.
class TListeningLink : public TDataLink {
 public:
  // Keeps growing through a test, so the tests clear it after their opening steps and compare only
  // the calls that follow.
  TTexts Heard;

 protected:
  // Writes down the state found at the moment of the call, so opening and closing leave two
  // different entries.
  void ActiveChanged() override { Heard.push_back(Active() ? "Active" : "Inactive"); }
  void EditingChanged() override { Heard.push_back(Editing() ? "Editing" : "NotEditing"); }
  void CheckBrowseMode() override { Heard.push_back("CheckBrowseMode"); }
  void DataSetChanged() override { Heard.push_back("DataSetChanged"); }
  void DataSetScrolled(int32_t Distance) override { Heard.push_back("Scrolled"); }
  void LayoutChanged() override { Heard.push_back("LayoutChanged"); }
  // A null Field means the whole record and is written as "*", while a write to one field gives
  // "RecordChanged Name".
  void RecordChanged(TField* Field) override {
    Heard.push_back("RecordChanged " + (Field ? Field->FieldName() : std::string("*")));
  }
  void UpdateData() override { Heard.push_back("UpdateData"); }
  void PropertyChanged() override { Heard.push_back("PropertyChanged"); }
};

// A dataset, a source and a link joined while the dataset is still closed. Joining them in that
// state leaves no entry in either list, which is why the first test can compare right after Open
// without clearing.
struct TLinked {
  TTestDataSet DS{LinkPeople()};
  TDataSource Source;
  TListeningLink Link;
  TTexts SourceHeard;

  TLinked() {
    Source.SetDataSet(&DS);
    Link.SetDataSource(&Source);
    // Both handlers capture this, so a TLinked has to stay where it was built; a copy would go on
    // writing into the lists of the first object.
    Source.SetOnStateChange(
        [this](TDataSource& S) { SourceHeard.push_back("State " + std::to_string(S.State())); });
    Source.SetOnDataChange([this](TDataSource&, TField* F) {
      SourceHeard.push_back("Data " + (F ? F->FieldName() : std::string("*")));
    });
  }
};

TEST(DataLinks, HearStateRecordAndDataSetChanges) {
  TLinked L;
  L.DS.Open();
  // The link hears the opening as one call, while the source reports it as a state change followed
  // by a data change without a field.
  EXPECT_EQ(L.Link.Heard, (TTexts{"Active"}));
  EXPECT_EQ(L.SourceHeard, (TTexts{"State 1", "Data *"}));
  L.Link.Heard.clear();
  L.SourceHeard.clear();

  L.DS.Next();
  L.DS.Edit();
  L.DS.FieldByName("Name")->SetAsString("Bea");
  L.DS.Post();
  L.DS.First();
  L.DS.Close();
  // CheckBrowseMode comes ahead of each move and of the edit. In Post, UpdateData comes first of
  // all, so that values still held by controls get into the record before it is saved. Next is
  // heard as Scrolled, but the jump to the first record as DataSetChanged.
  EXPECT_EQ(L.Link.Heard,
            (TTexts{"CheckBrowseMode", "Scrolled",                                    // Next
                    "CheckBrowseMode", "Editing", "RecordChanged *",                  // Edit
                    "RecordChanged Name",                                             // the write
                    "UpdateData", "CheckBrowseMode", "NotEditing", "DataSetChanged",  // Post
                    "CheckBrowseMode", "DataSetChanged",                              // First
                    "Inactive"}));
  // The source's share of the same steps: Next gives "Data *", Edit "State 2" and "Data *", the
  // write "Data Name", Post "State 1" and "Data *", First "Data *" and Close "State 0".
  EXPECT_EQ(L.SourceHeard, (TTexts{"Data *", "State 2", "Data *", "Data Name", "State 1", "Data *",
                                   "Data *", "State 0"}));
}

TEST(DataLinks, ADisabledSourceLooksInactive) {
  TLinked L;
  L.DS.Open();
  // Only the source is switched off here. The dataset stays open, and the link judges by its
  // source, so it looks inactive until the source is enabled again.
  L.Source.SetEnabled(false);
  EXPECT_EQ(L.Source.State(), dsInactive);
  EXPECT_FALSE(L.Link.Active());
  L.Link.Heard.clear();
  // The dataset does move, but the notice stops at the disabled source and the cleared list stays
  // empty.
  L.DS.Next();
  EXPECT_TRUE(L.Link.Heard.empty());
  L.Source.SetEnabled(true);
  EXPECT_TRUE(L.Link.Active());
}

TEST(DataLinks, PropertyChangesReachTheLinksAndMarkTheDefinitionsStale) {
  TLinked L;
  L.DS.Open();
  EXPECT_TRUE(L.DS.FieldDefs().Updated());
  L.Link.Heard.clear();
  // One call has two effects: the definitions lose their Updated mark, and the link gets
  // PropertyChanged without hearing of a layout or state change, although the dataset is open.
  L.DS.NotifyPropertyChange();
  EXPECT_FALSE(L.DS.FieldDefs().Updated());
  EXPECT_EQ(L.Link.Heard, (TTexts{"PropertyChanged"}));
}

TEST(DataLinks, AReadOnlyLinkOrSourceDoesNotEdit) {
  TLinked L;
  L.DS.Open();
  // The two obstacles are tried one at a time, each with the other out of the way. Edit answers
  // false instead of throwing, and the dataset must still be in browse after both attempts.
  L.Link.SetReadOnly(true);
  EXPECT_FALSE(L.Link.Edit());
  L.Link.SetReadOnly(false);
  L.Source.SetAutoEdit(false);
  EXPECT_FALSE(L.Link.Edit());
  EXPECT_EQ(L.DS.State(), dsBrowse);
  L.Source.SetAutoEdit(true);
  EXPECT_TRUE(L.Link.Edit());
  EXPECT_EQ(L.DS.State(), dsEdit);
}

TEST(DataLinks, AFixedSourceCannotChange) {
  TLinked L;
  TDataSource Other;
  // Set only after the fixture has attached its source. The refused call must leave that source in
  // place.
  L.Link.SetDataSourceFixed(true);
  EXPECT_THROW(L.Link.SetDataSource(&Other), EDatabaseError);
  EXPECT_EQ(L.Link.DataSource(), &L.Source);
}

// ---- Field data links ----

struct TControl {
  TFieldDataLink Link;
  std::string Text;  // what the control shows
  TTexts Heard;

  explicit TControl(TDataSource& Source, std::string_view Field) {
    // Without a field the control shows an empty text. This handler overwrites Text whenever the
    // link reports a data change, including the one that Edit causes.
    Link.SetOnDataChange([this](TFieldDataLink& L) {
      Text = L.Field() ? L.Field()->DisplayText() : "";
      Heard.push_back("show " + Text);
    });
    // Post reaches this handler through the link while the control's text is marked as modified;
    // SetText then carries the text into the field.
    Link.SetOnUpdateData([this](TFieldDataLink& L) {
      Heard.push_back("write " + Text);
      L.Field()->SetText(Text);
    });
    Link.SetOnEditingChange(
        [this](TFieldDataLink& L) { Heard.push_back(L.Editing() ? "editing" : "browsing"); });
    // The name is given while the link has no source, so there is nothing to look it up in yet. A
    // name given over an open dataset is checked at once.
    Link.SetFieldName(Field);
    Link.SetDataSource(&Source);
  }
  // The user types: the first key puts the dataset into edit.
  bool Type(std::string_view NewText) {
    // Edit has to come before Text is changed. Entering edit makes the link show the field again,
    // here "show Ann", and that would wipe out text stored earlier.
    if (!Link.Edit()) return false;
    Text = NewText;
    // Marks the text as waiting to be written; IsModified reports this until Post or Reset ends
    // it.
    Link.Modified();
    return true;
  }
};

TEST(FieldDataLinks, EditMarkAndWriteBackBeforePost) {
  auto Table = LinkPeople();
  TTestDataSet DS(Table);
  TDataSource Source;
  Source.SetDataSet(&DS);
  TControl Edit(Source, "Name");
  DS.Open();
  EXPECT_EQ(Edit.Text, "Ann");
  EXPECT_EQ(Edit.Link.Field(), DS.FieldByName("Name"));
  Edit.Heard.clear();
  ASSERT_TRUE(Edit.Type("Amy"));
  EXPECT_EQ(DS.State(), dsEdit);
  EXPECT_TRUE(Edit.Link.IsModified());
  // The typed text is still held by the control alone, and the field keeps its old value until
  // Post collects it.
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Ann");
  DS.Post();
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Amy");
  EXPECT_FALSE(Edit.Link.IsModified());
  // The write-back is not echoed to the control that made it.
  EXPECT_EQ(Edit.Heard, (TTexts{"editing", "show Ann", "write Amy", "browsing", "show Amy"}));
}

TEST(FieldDataLinks, ResetDropsTheControlsValue) {
  TTestDataSet DS(LinkPeople());
  TDataSource Source;
  Source.SetDataSet(&DS);
  TControl Edit(Source, "Name");
  DS.Open();
  Edit.Type("Zed");
  // Reset shows the field again through the data change handler and takes the mark away, so the
  // Post that follows has nothing of the control's to write.
  Edit.Link.Reset();
  EXPECT_EQ(Edit.Text, "Ann");
  EXPECT_FALSE(Edit.Link.IsModified());
  DS.Post();
  EXPECT_EQ(DS.FieldByName("Name")->AsString(), "Ann");
}

TEST(FieldDataLinks, AReadOnlyFieldIsNotEditedAndAMissingFieldIsAnError) {
  TTestDataSet DS(LinkPeople());
  TDataSource Source;
  Source.SetDataSet(&DS);
  TControl Edit(Source, "Name");
  DS.Open();
  DS.FieldByName("Name")->SetReadOnly(true);
  // The link refuses the edit, so Type returns before it touches Text, and the dataset never
  // leaves browse.
  EXPECT_FALSE(Edit.Type("x"));
  EXPECT_EQ(DS.State(), dsBrowse);
  try {
    Edit.Link.SetFieldName("Nope");
    ADD_FAILURE() << "a missing field was accepted";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Field 'Nope' not found");
  }
}

TEST(FieldDataLinks, FocusReachesTheControlOfTheField) {
  auto Table = std::make_shared<TTestTable>();
  // The last argument makes the column required, which is what lets Post fail on the empty record
  // below.
  Table->AddColumn("Name", ftString, 20, true);
  TTestDataSet DS(Table);
  TDataSource Source;
  Source.SetDataSet(&DS);
  TControl Edit(Source, "Name");
  int32_t Focused = 0;
  Edit.Link.SetOnFocusControl([&](TFieldDataLink&) { ++Focused; });
  DS.Open();
  DS.Append();
  EXPECT_THROW(DS.Post(), EDatabaseError);  // the required field takes the focus first
  EXPECT_EQ(Focused, 1);
}

// ---- Master and detail ----

struct TMasterDetail {
  // Each master record has a different number of members: household 1 has two (Ann, Al), household
  // 2 has three (Bob, Bea, Ben) and household 3 none. A detail left on the wrong key therefore
  // shows in its record count.
  std::shared_ptr<TTestTable> Households =
      MakeTable({{"ID", ftInteger}, {"Name", ftString, 20}}, {{1, "Lee"}, {2, "Ray"}, {3, "Orr"}});
  std::shared_ptr<TTestTable> Members =
      MakeTable({{"Household", ftInteger}, {"Person", ftString, 20}},
                {{1, "Ann"}, {2, "Bob"}, {1, "Al"}, {2, "Bea"}, {2, "Ben"}});
  TTestDataSet Master{Households, "Households"};
  TTestDataSet Detail{Members, "Members"};
  TDataSource MasterSource;

  TMasterDetail() {
    MasterSource.SetDataSet(&Master);
    Detail.SetMasterSource(&MasterSource);
    // The master's ID is matched with the detail's Household. The master is opened first, so the
    // detail opens already limited to household 1.
    Detail.SetMasterFields("ID");
    Detail.SetDetailFields("Household");
    Master.Open();
    Detail.Open();
  }
};

TEST(MasterDetail, TheDetailFollowsTheMasterRecord) {
  TMasterDetail MD;
  EXPECT_EQ(ColumnTexts(MD.Detail, "Person"), (TTexts{"Ann", "Al"}));
  // Takes the detail off its first record, so that finding Bob afterwards shows that a new master
  // record starts the detail at its beginning.
  MD.Detail.Next();
  MD.Master.Next();
  EXPECT_EQ(MD.Detail.FieldByName("Person")->AsString(), "Bob");  // its first record
  EXPECT_EQ(ColumnTexts(MD.Detail, "Person"), (TTexts{"Bob", "Bea", "Ben"}));
  MD.Master.Next();
  EXPECT_TRUE(MD.Detail.IsEmpty());
  EXPECT_EQ(MD.Detail.DataSource(), &MD.MasterSource);
}

TEST(MasterDetail, AMasterKeyChangeMovesTheDetailAndClosingTheMasterShowsAll) {
  TMasterDetail MD;
  MD.Master.Edit();
  // The detail follows the value in the edited record before it is posted: key 2 shows three
  // members, Cancel brings back key 1 with two, and a closed master limits nothing, so all five
  // appear.
  MD.Master.FieldByName("ID")->SetAsInteger(2);
  EXPECT_EQ(MD.Detail.RecordCount(), 3);
  MD.Master.Cancel();
  EXPECT_EQ(MD.Detail.RecordCount(), 2);
  MD.Master.Close();
  EXPECT_EQ(MD.Detail.RecordCount(), 5);
}

TEST(MasterDetail, ScrollingTheMasterPostsTheDetailsEdit) {
  TMasterDetail MD;
  MD.Detail.Edit();
  MD.Detail.FieldByName("Person")->SetAsString("Anna");
  MD.Master.Next();
  EXPECT_EQ(MD.Detail.State(), dsBrowse);
  // The detail now shows household 2, and Anna belongs to household 1, so the saved name is read
  // through a separate dataset without a master.
  TTestDataSet Reader(MD.Members);
  Reader.Open();
  EXPECT_EQ(ColumnTexts(Reader, "Person")[0], "Anna");
}

TEST(MasterDetail, NewDetailRecordsTakeTheMastersKey) {
  TMasterDetail MD;
  // Household 3 has no members, and the test never writes Household itself. The 3 found at the end
  // can only come from the master's current record.
  MD.Master.Last();
  MD.Detail.Append();
  MD.Detail.FieldByName("Person")->SetAsString("Oz");
  MD.Detail.Post();
  EXPECT_EQ(ColumnTexts(MD.Detail, "Person"), (TTexts{"Oz"}));
  EXPECT_EQ(MD.Detail.FieldByName("Household")->AsInteger(), 3);
}

TEST(MasterDetail, DisabledMasterControlsHoldTheDetailBack) {
  TMasterDetail MD;
  // The master moves to Ray while its controls are disabled, and the detail stays on Ann.
  // EnableControls then lets it catch up to Bob.
  MD.Master.DisableControls();
  MD.Master.Next();
  EXPECT_EQ(MD.Detail.FieldByName("Person")->AsString(), "Ann");
  MD.Master.EnableControls();
  EXPECT_EQ(MD.Detail.FieldByName("Person")->AsString(), "Bob");
}

TEST(MasterDetail, CircularLinksAreRefused) {
  TMasterDetail MD;
  TDataSource DetailSource;
  DetailSource.SetDataSet(&MD.Detail);
  // The master cannot become a detail of its own detail...
  TTestDataSet& Master = MD.Master;
  try {
    // DetailSource shows Detail, whose master is Master. Accepting it here would close the circle,
    // with each dataset waiting for the other's record.
    Master.SetMasterSource(&DetailSource);
    ADD_FAILURE() << "a circle of masters was made";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Households: Circular data links are not allowed");
  }
  // ... nor its own master.
  EXPECT_THROW(MD.Detail.SetMasterSource(&DetailSource), EDatabaseError);
  // A source cannot show a dataset that is its own detail's master chain's end.
  TDataSource Loop;
  Loop.SetName("Loop");
  TTestDataSet Third(LinkPeople());
  // Allowed, because Loop has no dataset yet. The circle would only arise with the SetDataSet
  // below, so the source has to make the check too and puts its own name in the message.
  Third.SetMasterSource(&Loop);
  try {
    Loop.SetDataSet(&Third);
    ADD_FAILURE() << "a source became its dataset's master";
  } catch (const EDatabaseError& E) {
    EXPECT_EQ(E.Message(), "Loop: Circular data links are not allowed");
  }
  // The links are followed from the source towards the masters: DetailSource shows Detail, and
  // Detail's master source shows Master, so both count as linked. MasterSource leads to Master and
  // ends there, so Third is not.
  EXPECT_TRUE(MD.Detail.IsLinkedTo(&DetailSource));
  EXPECT_TRUE(MD.Master.IsLinkedTo(&DetailSource));
  EXPECT_FALSE(Third.IsLinkedTo(&MD.MasterSource));
  EXPECT_TRUE(MD.MasterSource.IsLinkedTo(&MD.Detail));
}

// ---- Destruction ----

TEST(DataLinks, EachSideMayGoFirst) {
  auto Table = LinkPeople();
  {
    auto DS = std::make_unique<TTestDataSet>(Table);
    TDataSource Source;
    Source.SetDataSet(DS.get());
    TListeningLink Link;
    Link.SetDataSource(&Source);
    DS->Open();
    DS.reset();  // the dataset first: its source is left empty, the link inactive
    EXPECT_EQ(Source.DataSet(), nullptr);
    EXPECT_FALSE(Link.Active());
  }
  {
    TTestDataSet DS(Table);
    auto Source = std::make_unique<TDataSource>();
    Source->SetDataSet(&DS);
    auto Link = std::make_unique<TListeningLink>();
    Link->SetDataSource(Source.get());
    DS.Open();
    Link.reset();
    EXPECT_EQ(Source->DataLinkCount(), 0);
    Source.reset();  // the source before its dataset
    // Moving the dataset sends notices, which would run into the destroyed source if it had not
    // taken itself off the dataset first.
    DS.Next();
    EXPECT_EQ(DS.FieldByName("ID")->AsInteger(), 2);
  }
}

TEST(DataLinks, ALinkMayLeaveWhileItIsBeingTold) {
  TTestDataSet DS(LinkPeople());
  TDataSource Source;
  Source.SetDataSet(&DS);
  TFieldDataLink First;
  auto Second = std::make_unique<TFieldDataLink>();
  TFieldDataLink Third;
  int32_t ThirdHeard = 0;
  // Destroys another link in the middle of a notice. The handler runs again on later notices, when
  // reset on the empty pointer does nothing.
  First.SetOnDataChange([&](TFieldDataLink&) { Second.reset(); });
  Third.SetOnDataChange([&](TFieldDataLink&) { ++ThirdHeard; });
  // Attached in this order, the link that disappears stands between the one whose handler is
  // running and the one that still has to be told.
  First.SetDataSource(&Source);
  Second->SetDataSource(&Source);
  Third.SetDataSource(&Source);
  DS.Open();
  // Opening may already have told the third link, so the count is taken here. One more after Next
  // means it was neither skipped nor told twice.
  const int32_t Before = ThirdHeard;
  DS.Next();
  EXPECT_EQ(Second, nullptr);
  EXPECT_EQ(ThirdHeard, Before + 1);
  EXPECT_EQ(Source.DataLinkCount(), 2);
}

}  // namespace
}  // namespace cairn::test
