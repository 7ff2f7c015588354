// The query builder's design: picks give the SELECT, a SELECT of plain columns gives its picks
// back (its joins too), anything richer has no design, and tables are never left to pair every
// row of one with every row of another.
#include "admin/query_design.h"

#include <gtest/gtest.h>

#include "tests/admin/admin_test.h"

namespace bv {
namespace {

using namespace cairn;

// Types runs parallel to Fields, position by position. The tables are chosen for their joins:
// Deliveries shares two fields with Clients, Record_ID is a counter in two tables, Notes is a memo
// that cannot be joined on, and Odd Names shares nothing and needs quotes.
const std::vector<TTableMetadata> Metadata = {
    {"Clients",
     {"Record_ID", "Person_ID", "Client_ID", "Last_Name", "City", "Household_ID", "Notes"},
     {ftAutoInc, ftInteger, ftString, ftString, ftString, ftInteger, ftMemo}},
    {"Deliveries",
     {"Deliv_ID", "Person_ID", "Client_ID", "Number_Meals"},
     {ftLargeint, ftInteger, ftString, ftInteger}},
    {"Delivered_Items",
     {"Record_ID", "Deliv_ID", "Person_ID", "Quantity"},
     {ftAutoInc, ftLargeint, ftInteger, ftInteger}},
    {"Households", {"Household_ID", "Household_Name"}, {ftInteger, ftString}},
    {"Odd Names", {"First Field"}, {ftString}},
};

// In the order of the metadata, which is the order "Clients.*" is expanded in.
const std::vector<std::string> AllClientFields = {
    "Record_ID", "Person_ID", "Client_ID", "Last_Name", "City", "Household_ID", "Notes"};

TEST(QueryDesign, PicksGiveTheSelectWithTheJoinsOffered) {
  TQueryDesign Design;
  EXPECT_EQ(DesignSQL(Design), "") << "no tables, no SQL";
  // Picking a field also brings its table into the design. No separate SetTable is needed.
  Design.SetField("Clients", "Last_Name", true);
  Design.SetField("Clients", "City", true);
  EXPECT_EQ(DesignSQL(Design), "Select Clients.Last_Name,\r\n  Clients.City\r\nFrom Clients");
  EXPECT_EQ(DesignProblem(Design, Metadata), "");

  // A second table is joined on the field they share, the key first.
  Design.SetField("Deliveries", "Number_Meals", true);
  Design.SetField("Clients", "City", false);
  // Clients and Deliveries share Person_ID and Client_ID. A single join is set, on the first
  // offer, Person_ID.
  OfferJoins(Design, Metadata);
  EXPECT_EQ(DesignSQL(Design),
            "Select Clients.Last_Name,\r\n  Deliveries.Number_Meals\r\nFrom Clients\r\n  join "
            "Deliveries on Clients.Person_ID = Deliveries.Person_ID");
  // A third table is joined to the nearest table it shares a key with.
  Design.SetTable("Delivered_Items", true);
  OfferJoins(Design, Metadata);
  // JoinOf gives null when the table has no join, so this must stop the test before the pointer is
  // followed.
  ASSERT_NE(Design.JoinOf("Delivered_Items"), nullptr);
  // Clients shares Person_ID with this table too, but Deliveries is nearer and shares Deliv_ID, so
  // it wins. The members read: kind, joined table and its field, earlier table and its field.
  EXPECT_EQ(*Design.JoinOf("Delivered_Items"),
            (TDesignJoin{jkInner, "Delivered_Items", "Deliv_ID", "Deliveries", "Deliv_ID"}));
  // Its table dropped, the join is offered again to what is left.
  Design.SetTable("Deliveries", false);
  // The join pointed at Deliveries and cannot outlive it, while Delivered_Items itself stays in
  // the design.
  EXPECT_EQ(Design.JoinOf("Delivered_Items"), nullptr);
  OfferJoins(Design, Metadata);
  EXPECT_EQ(DesignSQL(Design),
            "Select Clients.Last_Name\r\nFrom Clients\r\n  join Delivered_Items on "
            "Clients.Person_ID = Delivered_Items.Person_ID");
  // A left outer join keeps every client.
  TDesignJoin Left = *Design.JoinOf("Delivered_Items");
  Left.Kind = jkLeftOuter;
  // Replaces the join the table already has, so the SQL below still holds a single join for
  // Delivered_Items.
  Design.SetJoin(Left);
  EXPECT_EQ(DesignSQL(Design),
            "Select Clients.Last_Name\r\nFrom Clients\r\n  left outer join Delivered_Items on "
            "Clients.Person_ID = Delivered_Items.Person_ID");

  // A table that shares no field cannot be joined by itself: no SQL, and the design says so.
  Design.SetTable("Odd Names", true);
  OfferJoins(Design, Metadata);
  // An empty text is the refusal. Listing the table without a condition would pair each of its
  // rows with each row of the others.
  EXPECT_EQ(DesignSQL(Design), "") << "never every pairing of the rows";
  EXPECT_EQ(DesignProblem(Design, Metadata),
            "Odd Names is not joined to the tables before it: choose the pair of fields that "
            "joins it under \"Joins\", or untick Odd Names.");
  // With the other two gone, Odd Names is the first table and needs no join, so the design is
  // whole again. Having no picked fields it selects *, and the space in its name calls for quotes.
  Design.SetTable("Clients", false);
  Design.SetTable("Delivered_Items", false);
  EXPECT_EQ(DesignSQL(Design), "Select *\r\nFrom \"Odd Names\"");
  EXPECT_EQ(DesignProblem(Design, Metadata), "");
}

TEST(QueryDesign, JoinOffersAreFieldsOfOneNameAndKindTheKeyFirst) {
  TQueryDesign Design;
  // The order of adding counts, since a table is offered joins only to those before it.
  for (const char* Table : {"Clients", "Deliveries", "Delivered_Items"})
    Design.SetTable(Table, true);
  // Writes an offer as "earlier table.field=joined table.field", the same order as the ON clause.
  const auto Text = [](const std::vector<TDesignJoin>& Offers) {
    std::vector<std::string> Result;
    for (const TDesignJoin& J : Offers)
      Result.push_back(J.OtherTable + "." + J.OtherField + "=" + J.Table + "." + J.Field);
    return Result;
  };
  EXPECT_EQ(Text(JoinOffers(Design, "Deliveries", Metadata)),
            (std::vector<std::string>{"Clients.Person_ID=Deliveries.Person_ID",
                                      "Clients.Client_ID=Deliveries.Client_ID"}));
  // Two tables' own counters (Record_ID) are no pair.
  EXPECT_EQ(Text(JoinOffers(Design, "Delivered_Items", Metadata)),
            (std::vector<std::string>{"Deliveries.Deliv_ID=Delivered_Items.Deliv_ID",
                                      "Clients.Person_ID=Delivered_Items.Person_ID",
                                      "Deliveries.Person_ID=Delivered_Items.Person_ID"}));
  EXPECT_TRUE(JoinOffers(Design, "Clients", Metadata).empty()) << "nothing before the first";
}

TEST(QueryDesign, AJoinOnFieldsOfDifferentKindsIsRefusedWithBothNames) {
  // JoinProblem looks at the kinds of the fields and not at their names: Number_Meals with
  // Household_ID passes because both hold integers, although such a pair is never offered. The
  // messages name the earlier table's field first.
  struct TCase {
    TDesignJoin Join;
    const char* Problem;
  } Cases[] = {
      {{jkInner, "Deliveries", "Person_ID", "Clients", "Person_ID"}, ""},
      {{jkInner, "Deliveries", "Client_ID", "Clients", "Person_ID"},
       "Clients.Person_ID holds numbers and Deliveries.Client_ID holds text: a join needs two "
       "fields that hold the same kind of value. Choose another pair of fields."},
      {{jkLeftOuter, "Deliveries", "Number_Meals", "Clients", "Household_ID"}, ""},
      {{jkInner, "Households", "Household_Name", "Clients", "Notes"},
       "Clients.Notes and Households.Household_Name cannot join the tables: Clients.Notes holds "
       "long text or pictures. Choose another pair of fields."},
      {{jkInner, "Deliveries", "", "Clients", "Person_ID"},
       "Choose the field of Deliveries that joins it to Clients."},
  };
  for (const TCase& C : Cases) EXPECT_EQ(JoinProblem(C.Join, Metadata), C.Problem);
  // A typed join of two kinds is read (the text stays the user's) but the design says why it
  // cannot run.
  const std::optional<TQueryDesign> Typed = ParseDesign(
      "select Last_Name from Clients join Deliveries on Clients.Person_ID = Deliveries.Client_ID",
      Metadata);
  ASSERT_TRUE(Typed);
  EXPECT_EQ(DesignProblem(*Typed, Metadata), Cases[1].Problem);
}

TEST(QueryDesign, PlainSelectsGiveTheirPicksAndJoinsBack) {
  // From is filled when the FROM clause is kept as the user wrote it, and Joins is then empty.
  // Otherwise the tables and joins carry it. Rest is what follows the FROM, copied unchanged.
  struct TCase {
    const char* SQL;
    std::vector<TDesignTable> Tables;
    std::vector<TDesignJoin> Joins;
    const char* From;
    const char* Rest;
    const char* Written;  // the design's own SQL; "" when as the first round gives it
  } Cases[] = {
      {"select last_name, C.City from Clients C where City = 'Oslo' order by 1",
       {{"Clients", {"Last_Name", "City"}}},
       {},
       "",
       "where City = 'Oslo' order by 1",
       "Select Clients.Last_Name,\r\n  Clients.City\r\nFrom Clients\r\nwhere City = 'Oslo' "
       "order by 1"},
      {"SELECT * FROM clients", {{"Clients", {}}}, {}, "", "", "Select *\r\nFrom Clients"},
      // A comma list stays as written: its WHERE may be what joins the tables.
      {"select Clients.*, Number_Meals from Clients, Deliveries;",
       {{"Clients", AllClientFields}, {"Deliveries", {"Number_Meals"}}},
       {},
       "Clients, Deliveries",
       "",
       ""},
      {"select C.Last_Name, D.Number_Meals from Clients C join Deliveries D on C.Person_ID = "
       "D.Person_ID",
       {{"Clients", {"Last_Name"}}, {"Deliveries", {"Number_Meals"}}},
       {{jkInner, "Deliveries", "Person_ID", "Clients", "Person_ID"}},
       "",
       "",
       "Select Clients.Last_Name,\r\n  Deliveries.Number_Meals\r\nFrom Clients\r\n  join "
       "Deliveries on Clients.Person_ID = Deliveries.Person_ID"},
      {"select Last_Name, Household_Name from Clients left outer join Households on "
       "Households.Household_ID = Clients.Household_ID order by Last_Name",
       {{"Clients", {"Last_Name"}}, {"Households", {"Household_Name"}}},
       {{jkLeftOuter, "Households", "Household_ID", "Clients", "Household_ID"}},
       "",
       "order by Last_Name",
       "Select Clients.Last_Name,\r\n  Households.Household_Name\r\nFrom Clients\r\n  left "
       "outer join Households on Clients.Household_ID = Households.Household_ID\r\norder by "
       "Last_Name"},
      {"select Clients.Last_Name, Delivered_Items.Quantity from Clients inner join Deliveries "
       "on Deliveries.Person_ID = Clients.Person_ID left join Delivered_Items on "
       "Delivered_Items.Deliv_ID = Deliveries.Deliv_ID where Quantity > 1",
       {{"Clients", {"Last_Name"}}, {"Deliveries", {}}, {"Delivered_Items", {"Quantity"}}},
       {{jkInner, "Deliveries", "Person_ID", "Clients", "Person_ID"},
        {jkLeftOuter, "Delivered_Items", "Deliv_ID", "Deliveries", "Deliv_ID"}},
       "",
       "where Quantity > 1",
       "Select Clients.Last_Name,\r\n  Delivered_Items.Quantity\r\nFrom Clients\r\n  join "
       "Deliveries on Clients.Person_ID = Deliveries.Person_ID\r\n  left outer join "
       "Delivered_Items on Deliveries.Deliv_ID = Delivered_Items.Deliv_ID\r\nwhere Quantity > 1"},
      // Joins the design cannot hold stay as written.
      {"select Last_Name from Clients right outer join Deliveries on Clients.Person_ID = "
       "Deliveries.Person_ID",
       {{"Clients", {"Last_Name"}}, {"Deliveries", {}}},
       {},
       "Clients right outer join Deliveries on Clients.Person_ID = Deliveries.Person_ID",
       "",
       ""},
      {"select Last_Name from Clients join Deliveries on Clients.Person_ID = "
       "Deliveries.Person_ID and Clients.Client_ID = Deliveries.Client_ID",
       {{"Clients", {"Last_Name"}}, {"Deliveries", {}}},
       {},
       "Clients join Deliveries on Clients.Person_ID = Deliveries.Person_ID and "
       "Clients.Client_ID = Deliveries.Client_ID",
       "",
       ""},
      {"select \"First Field\" from \"Odd Names\"",
       {{"Odd Names", {"First Field"}}},
       {},
       "",
       "",
       "Select \"Odd Names\".\"First Field\"\r\nFrom \"Odd Names\""},
  };
  // The names come back as the metadata spells them, whatever the text used: last_name gives
  // Last_Name, and the alias C gives Clients. The sides of an ON may be swapped, as in
  // "Deliveries.Person_ID = Clients.Person_ID", and still give the same join, with the later table
  // as the joined one.
  for (const TCase& C : Cases) {
    const std::optional<TQueryDesign> Design = ParseDesign(C.SQL, Metadata);
    ASSERT_TRUE(Design) << C.SQL;
    // Stops the test before the loop below indexes both lists side by side.
    ASSERT_EQ(Design->Tables.size(), C.Tables.size()) << C.SQL;
    for (size_t I = 0; I < C.Tables.size(); ++I) {
      EXPECT_EQ(Design->Tables[I].Name, C.Tables[I].Name) << C.SQL;
      EXPECT_EQ(Design->Tables[I].Fields, C.Tables[I].Fields) << C.SQL;
    }
    EXPECT_EQ(Design->Joins, C.Joins) << C.SQL;
    EXPECT_EQ(Design->From, C.From) << C.SQL;
    EXPECT_EQ(Design->Rest, C.Rest) << C.SQL;
    // A FROM kept as written counts as no problem even without joins: the comma list may be joined
    // by its WHERE, and the design leaves that to the user.
    EXPECT_EQ(DesignProblem(*Design, Metadata), "") << C.SQL;
    const std::string Written = DesignSQL(*Design);
    // Cases with an empty Written are checked by the round trip alone.
    if (*C.Written) {
      EXPECT_EQ(Written, C.Written);
    }
    // The design's own SQL gives the same design again.
    const std::optional<TQueryDesign> Again = ParseDesign(Written, Metadata);
    ASSERT_TRUE(Again) << Written;
    EXPECT_EQ(Again->Joins, Design->Joins) << Written;
    // Writing must settle after one round. If the second text differed from the first, opening and
    // saving a query would change it each time.
    EXPECT_EQ(DesignSQL(*Again), Written);
  }
}

TEST(QueryDesign, OtherTextsHaveNoDesign) {
  // What is refused: no text, another statement, a function, an unknown table, field or alias,
  // DISTINCT, a FROM without a table, a join to an unknown table, and LEFT without JOIN. The
  // caller gets no design at all rather than one that drops part of the text.
  for (const char* SQL :
       {"", "insert into Clients (City) values ('X')", "select count(*) from Clients",
        "select City from NoSuchTable", "select Nothing from Clients", "select Z.City from Clients",
        "select distinct City from Clients", "select City from",
        "select City from Clients join NoSuchTable on Clients.City = NoSuchTable.City",
        "select City from Clients left Deliveries"})
    EXPECT_FALSE(ParseDesign(SQL, Metadata)) << SQL;
}

// Needs the real database, unlike the tests above, which work on the fixed Metadata.
class QueryMetadata : public testing::TAdminTest {};

TEST_F(QueryMetadata, ListsTheDatabasesTablesWithTheirFieldsAndTypes) {
  SignIn("A");
  const std::vector<TTableMetadata> Tables = LoadMetadata(Module());
  auto Clients = std::find_if(Tables.begin(), Tables.end(),
                              [](const TTableMetadata& T) { return T.Name == "Clients"; });
  // Must stop the test here, as the checks below follow the iterator.
  ASSERT_NE(Clients, Tables.end());
  EXPECT_NE(std::find_if(Clients->Fields.begin(), Clients->Fields.end(),
                         [](const std::string& F) {
                           // Field names are compared without regard to case, so the test does not
                           // depend on how the database reports them.
                           return QString::fromStdString(F).compare("Last_Name",
                                                                    Qt::CaseInsensitive) == 0;
                         }),
            Clients->Fields.end())
      << ::testing::PrintToString(Clients->Fields);
  // TypeOf pairs a name with a type by position, so the lists must be equally long. It also has to
  // find "person_id" whatever the letter case.
  ASSERT_EQ(Clients->Types.size(), Clients->Fields.size());
  EXPECT_EQ(Clients->TypeOf("person_id"), ftInteger);
  EXPECT_EQ(Clients->TypeOf("Last_Name"), ftString);
  EXPECT_TRUE(std::is_sorted(
      Tables.begin(), Tables.end(), [](const TTableMetadata& A, const TTableMetadata& B) {
        // Upper-casing both names makes the order ignore case. A plain byte order would put all
        // capitals before the small letters.
        return QString::fromStdString(A.Name).toUpper() < QString::fromStdString(B.Name).toUpper();
      }));
}

}  // namespace
}  // namespace bv
