// Calculated, lookup, internal-calculation and aggregate fields.

#include <gtest/gtest.h>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

using TTexts = std::vector<std::string>;

std::shared_ptr<TTestTable> People() {
  return MakeTable({{"ID", ftInteger}, {"First", ftString, 20}, {"Last", ftString, 20}},
                   {{1, "Ann", "Lee"}, {2, "Bob", "Ray"}});
}

// The people table with its columns and a calculated full name.
struct TPeople {
  // The table is declared before the dataset that is built on it. The handler set in the
  // constructor captures this object, so it has to stay where it was built.
  std::shared_ptr<TTestTable> Table = People();
  TTestDataSet DS{Table};
  TField* First;
  TField* Last;
  TField* FullName;
  int32_t Calculations = 0;
  std::vector<TDataSetState> StatesSeen;

  TPeople() {
    DS.Fields().Add<TIntegerField>("ID");
    First = DS.Fields().Add<TStringField>("First");
    Last = DS.Fields().Add<TStringField>("Last");
    FullName = DS.Fields().Add<TStringField>("FullName", fkCalculated);
    // Two names of up to 20 characters and the space between them: 20 + 1 + 20 = 41.
    FullName->SetSize(41);
    DS.SetOnCalcFields([this](TDataSet& D) {
      ++Calculations;
      StatesSeen.push_back(D.State());
      FullName->SetAsString(First->AsString() + " " + Last->AsString());
    });
  }
};

TEST(CalculatedFields, AreComputedWhenARecordIsRead) {
  TPeople P;
  P.DS.Open();
  EXPECT_EQ(ColumnTexts(P.DS, "FullName"), (TTexts{"Ann Lee", "Bob Ray"}));
  // A calculated field has no column in the table, so its field number is -1.
  EXPECT_EQ(P.FullName->FieldNo(), -1);
  // The buffer for calculated values depends on the size declared for FullName, so changing 41
  // there changes this figure.
  EXPECT_EQ(P.DS.CalcFieldsSize(), 42 + 1);
  // The handler runs in a state of its own, and that state is what lets it write calculated fields
  // while the dataset is only browsing.
  for (TDataSetState S : P.StatesSeen) EXPECT_EQ(S, dsCalcFields);
}

TEST(CalculatedFields, FollowEditsUnlessAutomaticCalculationIsOff) {
  TPeople P;
  P.DS.Open();
  P.DS.Edit();
  // Writing the stored field recalculates at once, before any post, and cancelling recalculates
  // from the restored record.
  P.First->SetAsString("Amy");
  EXPECT_EQ(P.FullName->AsString(), "Amy Lee");
  P.DS.Cancel();
  EXPECT_EQ(P.FullName->AsString(), "Ann Lee");

  // With automatic calculation off, a write to a stored field leaves the calculated one stale
  // until the record is read again.
  P.DS.SetAutoCalcFields(false);
  P.DS.Edit();
  P.First->SetAsString("Amy");
  EXPECT_EQ(P.FullName->AsString(), "Ann Lee");
  P.DS.Post();  // the record is read again
  EXPECT_EQ(P.FullName->AsString(), "Amy Lee");
}

TEST(CalculatedFields, AreWrittenOnlyWhileCalculatingOrEditing) {
  TPeople P;
  P.DS.Open();
  // Outside a calculation, a calculated field obeys the same rule as a stored one: it can be
  // written only while editing.
  EXPECT_EQ(ErrorOf([&] { P.FullName->SetAsString("x"); }), SNotEditing);
  // The calculating state opens only calculated fields for writing. A handler that writes a stored
  // field while browsing is refused, and the error comes out of the call that moved the cursor.
  P.DS.SetOnCalcFields([&](TDataSet&) { P.First->SetAsString("changed"); });
  EXPECT_EQ(ErrorOf([&] { P.DS.Next(); }), SNotEditing);
  // The failed calculation left the dataset browsing.
  EXPECT_EQ(P.DS.State(), dsBrowse);
}

TEST(CalculatedFields, AFailingCalculationReachesTheCaller) {
  TPeople P;
  P.DS.Open();
  // Only the record with ID 2 fails, so the error arises in the move from the first record to the
  // second.
  P.DS.SetOnCalcFields([](TDataSet& D) {
    if (D.FieldByName("ID")->AsInteger() == 2)
      throw EConvertError("'zz' is not a valid integer value");
  });
  EXPECT_EQ(ErrorOf([&] { P.DS.Next(); }), "'zz' is not a valid integer value");
  EXPECT_EQ(P.DS.State(), dsBrowse);
  // The cursor was left on the record that failed; the dataset puts it back before moving on.
  P.DS.SetOnCalcFields(nullptr);
  // The move that failed does not count: the first record is still the current one, and the next
  // move leads from there to the second.
  EXPECT_EQ(P.DS.FieldByName("ID")->AsInteger(), 1);
  P.DS.Next();
  EXPECT_EQ(P.DS.FieldByName("ID")->AsInteger(), 2);
  P.DS.Prior();
  EXPECT_EQ(P.DS.FieldByName("ID")->AsInteger(), 1);
}

TEST(CalculatedFields, ControlsOnThemHearTheNewValue) {
  TPeople P;
  TDataSource Source;
  Source.SetDataSet(&P.DS);
  TFieldDataLink Shown;
  Shown.SetFieldName("FullName");
  Shown.SetDataSource(&Source);
  std::vector<std::string> Heard;
  // The control is bound to FullName alone, so what it hears after an edit of Last shows that the
  // recalculated field is announced as well.
  Shown.SetOnDataChange([&](TFieldDataLink& L) { Heard.push_back(L.Field()->AsString()); });
  P.DS.Open();
  // Opening the dataset and starting to edit both may notify the control, so the list is emptied
  // after each. Only the write to Last is measured.
  Heard.clear();
  P.DS.Edit();
  Heard.clear();
  P.Last->SetAsString("Kay");
  EXPECT_EQ(Heard, (TTexts{"Ann Kay"}));
}

// The clear form of a scrambled stored field: shown by OnCalcFields, written back by its
// change handler.
std::string Scramble(std::string_view Clear) {
  std::string S;
  // Exclusive-or with the same value undoes itself, so one function serves both ways: '1' is 0x31,
  // becomes 0x11, and a second pass gives 0x31 again.
  for (char C : Clear) S += static_cast<char>(C ^ 0x20);
  return S;
}

TEST(CalculatedFields, AWritableCalculatedFieldWritesTheStoredFieldThroughItsChangeHandler) {
  auto Table = MakeTable({{"ID", ftInteger}, {"SSN", ftString, 12}}, {{1, Scramble("123-45")}});
  TTestDataSet DS(Table);
  DS.Fields().Add<TIntegerField>("ID");
  TField* Stored = DS.Fields().Add<TStringField>("SSN");
  Stored->SetSize(12);
  TField* Clear = DS.Fields().Add<TStringField>("SSN_Decrypted", fkCalculated);
  Clear->SetSize(12);
  int32_t Handled = 0;
  DS.SetOnCalcFields([&](TDataSet&) { Clear->SetAsString(Scramble(Stored->AsString())); });
  // The handler carries the typed value back to the stored field. That write recalculates the
  // clear field in turn, but changes made while calculating do not call this handler, so the two
  // do not chase each other and the count stays at 1.
  Clear->SetOnChange([&](TField& F) {
    ++Handled;
    F.DataSet()->Edit();
    Stored->SetAsString(Scramble(F.AsString()));
  });
  DS.Open();
  EXPECT_EQ(Clear->AsString(), "123-45");
  EXPECT_EQ(Handled, 0);  // not while calculating
  DS.Edit();
  Clear->SetAsString("999-00");
  EXPECT_EQ(Handled, 1);
  EXPECT_EQ(Stored->AsString(), Scramble("999-00"));
  EXPECT_TRUE(DS.Modified());
  DS.Post();
  EXPECT_EQ(Handled, 1);
  // A second dataset without the calculated field reads the table, so it sees what was really
  // stored: the scrambled text.
  TTestDataSet Reader(Table);
  Reader.Open();
  EXPECT_EQ(Reader.FieldByName("SSN")->AsString(), Scramble("999-00"));
}

// ---- Lookup fields ----

struct TOrders {
  // ID 10 occurs in both regions, so neither key field alone picks the right client; only ID and
  // Region together do.
  std::shared_ptr<TTestTable> ClientTable =
      MakeTable({{"ID", ftInteger}, {"Region", ftString, 4}, {"Name", ftString, 20}},
                {{10, "N", "Acme"}, {20, "N", "Bolt"}, {10, "S", "Acme South"}});
  // The third order has no client, which covers a lookup with a null key.
  std::shared_ptr<TTestTable> OrderTable =
      MakeTable({{"No", ftInteger}, {"ClientID", ftInteger}, {"Region", ftString, 4}},
                {{1, 20, "N"}, {2, 10, "S"}, {3, Null(), "N"}});
  TTestDataSet Clients{ClientTable};
  TTestDataSet Orders{OrderTable};
  TField* ClientName;

  TOrders() {
    Orders.Fields().Add<TIntegerField>("No");
    Orders.Fields().Add<TIntegerField>("ClientID");
    Orders.Fields().Add<TStringField>("Region")->SetSize(4);
    ClientName = Orders.Fields().Add<TStringField>("ClientName", fkLookup);
    ClientName->SetLookupDataSet(&Clients);
    // The two key lists are matched by position: ClientID with ID, and Region with Region.
    ClientName->SetKeyFields("ClientID;Region");
    ClientName->SetLookupKeyFields("ID;Region");
    ClientName->SetLookupResultField("Name");
    // The lookup dataset is opened first, because lookups show nothing while it is closed.
    Clients.Open();
    Orders.Open();
  }
};

TEST(LookupFields, ShowTheResultFieldOfTheRecordWithTheKeys) {
  TOrders O;
  EXPECT_EQ(ColumnTexts(O.Orders, "ClientName"), (TTexts{"Bolt", "Acme South", ""}));
  O.Orders.Last();
  EXPECT_TRUE(O.ClientName->IsNull());
  EXPECT_TRUE(O.ClientName->Lookup());
}

TEST(LookupFields, FollowTheirKeysWhileEditing) {
  TOrders O;
  O.Clients.Last();
  // The bookmark is taken on the last client, away from the record that the lookups below find, so
  // a moved cursor would show.
  const TBookmark Where = O.Clients.GetBookmark();
  O.Orders.Edit();
  // The order's region is "N", so 10 finds "Acme" and not "Acme South". The key 99 finds no
  // client, which gives null and not the earlier name.
  O.Orders.FieldByName("ClientID")->SetAsInteger(10);
  EXPECT_EQ(O.ClientName->AsString(), "Acme");
  O.Orders.FieldByName("ClientID")->SetAsInteger(99);
  EXPECT_TRUE(O.ClientName->IsNull());
  // The lookup dataset does not move.
  EXPECT_EQ(O.Clients.CompareBookmarks(O.Clients.GetBookmark(), Where), 0);
}

TEST(LookupFields, WritingOneWritesItsKeys) {
  TOrders O;
  O.Orders.Edit();
  // The lookup runs backwards: the client with this name is found and its ID and Region are
  // written to the order's key fields. A null value clears the key.
  O.ClientName->SetValue("Acme South");
  EXPECT_EQ(O.Orders.FieldByName("ClientID")->AsInteger(), 10);
  EXPECT_EQ(O.Orders.FieldByName("Region")->AsString(), "S");
  EXPECT_EQ(O.ClientName->AsString(), "Acme South");
  O.ClientName->SetValue(Null());
  EXPECT_TRUE(O.Orders.FieldByName("ClientID")->IsNull());
  EXPECT_TRUE(O.ClientName->IsNull());
}

TEST(LookupFields, ShowNothingWhileTheLookupDataSetIsClosed) {
  TOrders O;
  O.Clients.Close();
  // The records are read again, so that the lookup is evaluated with its dataset closed.
  O.Orders.Refresh();
  EXPECT_TRUE(O.ClientName->IsNull());
}

TEST(LookupFields, CannotLookIntoTheirOwnDataSet) {
  TOrders O;
  // The dataset is closed before its field is linked again, so being open plays no part in the
  // refusal.
  O.Orders.Close();
  EXPECT_EQ(ErrorOf([&] { O.ClientName->SetLookupDataSet(&O.Orders); }), SCircularDataLink);
}

// ---- Internal-calculation and aggregate fields ----

TEST(InternalCalcFields, AreComputedInTheirOwnStateAndStoredWithTheRecord) {
  auto Table = std::make_shared<TTestTable>();
  Table->AddColumn("Qty", ftInteger);
  Table->AddColumn("Price", ftFloat);
  // The last argument marks the column as internally calculated; the field made for it when the
  // dataset opens then has that kind.
  Table->AddColumn("Total", ftFloat, 0, false, true);
  TTestDataSet DS(Table);
  std::vector<TDataSetState> States;
  DS.SetOnCalcFields([&](TDataSet& D) {
    States.push_back(D.State());
    // The handler can also be called for ordinary calculations, so it writes Total only in the
    // state meant for stored results.
    if (D.State() == dsInternalCalc)
      D.FieldByName("Total")->SetAsFloat(D.FieldByName("Qty")->AsInteger() *
                                         D.FieldByName("Price")->AsFloat());
  });
  DS.Open();
  EXPECT_EQ(DS.FieldByName("Total")->FieldKind(), fkInternalCalc);
  DS.Append();
  // Each write runs the calculation again, and after the second one Total is 4 * 2.5 = 10.
  DS.FieldByName("Price")->SetAsFloat(2.5);
  DS.FieldByName("Qty")->SetAsInteger(4);
  EXPECT_EQ(DS.FieldByName("Total")->AsFloat(), 10.0);
  DS.Post();
  // The reader has no calculation handler, so the 10 it shows must have been stored with the
  // record.
  TTestDataSet Reader(Table);
  Reader.Open();
  EXPECT_EQ(Reader.FieldByName("Total")->AsFloat(), 10.0);
  EXPECT_NE(std::find(States.begin(), States.end(), dsInternalCalc), States.end());
}

TEST(AggregateFields, ReadTheDataSetsValueAndCannotBeWritten) {
  auto Table = People();
  TTestDataSet DS(Table);
  DS.Fields().Add<TIntegerField>("ID");
  TField* Count = DS.Fields().Add<TIntegerField>("People", fkAggregate);
  // The dataset supplies the value through this function each time the field is read; here it is
  // the record count, 2.
  DS.Aggregate = [&](TField& F) -> Variant { return F.DataSet()->RecordCount(); };
  DS.Open();
  EXPECT_EQ(Count->AsInteger(), 2);
  EXPECT_EQ(Count->Value(), Variant(2));
  EXPECT_EQ(Count->DisplayText(), "2");
  EXPECT_FALSE(Count->IsNull());
  // An aggregate belongs to no single record's columns and has field number 0, where a calculated
  // field has -1.
  EXPECT_EQ(Count->FieldNo(), 0);
  DS.Edit();
  EXPECT_EQ(ErrorOf([&] { Count->SetAsInteger(5); }), "Field 'People' cannot be modified");
  // With no function to ask, the field reads as null and does not keep the last value.
  DS.Aggregate = nullptr;
  EXPECT_TRUE(Count->IsNull());
}

TEST(CalculatedFields, ARecalculationTellsOnlyTheControlsOfTheValuesItChanged) {
  TPeople P;
  TField* Initial = P.DS.Fields().Add<TStringField>("Initial", fkCalculated);
  Initial->SetSize(1);
  // Both fields are written on every calculation, whether or not their values differ. Which
  // controls are told must therefore depend on comparing old and new values.
  P.DS.SetOnCalcFields([&](TDataSet&) {
    P.FullName->SetAsString(P.First->AsString() + " " + P.Last->AsString());
    Initial->SetAsString(P.First->AsString().substr(0, 1));
  });
  TDataSource Source;
  Source.SetDataSet(&P.DS);
  // Two controls over the calculated fields, as edits show them.
  TFieldDataLink Name, Letter;
  int32_t NameShown = 0;
  int32_t LetterShown = 0;
  Name.SetOnDataChange([&](TFieldDataLink&) { ++NameShown; });
  Letter.SetOnDataChange([&](TFieldDataLink&) { ++LetterShown; });
  Name.SetFieldName("FullName");
  Letter.SetFieldName("Initial");
  Name.SetDataSource(&Source);
  Letter.SetDataSource(&Source);
  P.DS.Open();
  // Editing through the control puts the dataset into edit mode, and the mark set next stands for
  // typed text that has not reached the field yet.
  ASSERT_TRUE(Letter.Edit());
  Letter.Modified();  // typed over, not yet written
  NameShown = LetterShown = 0;
  // FullName changes from "Ann Lee" to "Ann Cho" while Initial is computed as "A" again. Telling
  // the second control would replace its typed text with the old value, so it must hear nothing.
  P.Last->SetAsString("Cho");
  EXPECT_EQ(P.FullName->AsString(), "Ann Cho");
  EXPECT_EQ(NameShown, 1);
  EXPECT_EQ(LetterShown, 0);
  EXPECT_TRUE(Letter.IsModified()) << "the typed value is still to be written";
  // Now Initial goes from "A" to "B". The control is told, shows the new value and gives up its
  // typed one.
  P.First->SetAsString("Bea");
  EXPECT_EQ(LetterShown, 1) << "a changed value is shown";
  EXPECT_FALSE(Letter.IsModified());
  P.DS.Cancel();
}

}  // namespace
}  // namespace cairn::test
