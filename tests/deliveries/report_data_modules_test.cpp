// The report data modules on a new data directory: the pipelines of the templates' contract by
// name with their settings and datasets, the fixed queries and their links, the parameters and
// label tables, the label filters and the closing of a report's queries.

#include <gtest/gtest.h>

#include <map>

#include "app/db_pipeline.h"
#include "app/report_pipeline.h"
#include "deliveries/data_module2.h"
#include "deliveries/data_module3.h"
#include "deliveries/report_holder.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/table.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv::testing {
namespace {

// Both data modules are built on the fixture's module and enter their pipelines in its
// ReportPipelines, where a report template finds them by name.
class ReportDataModules : public TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    DM2 = std::make_unique<TDataModule2>(Module());
    DM3 = std::make_unique<TDataModule3>(Module());
  }
  void TearDown() override {
    // The modules take their pipelines out of the shared list when they are destroyed, so they
    // have to go while the base fixture's module still stands.
    DM3.reset();
    DM2.reset();
    TDeliveriesTest::TearDown();
  }
  // The rows a pipeline gives, as its fields' texts joined by "|".
  static std::vector<std::string> Rows(TReportPipeline& Pipeline) {
    std::vector<std::string> Rows;
    const std::vector<std::string> Names = Pipeline.FieldNames();
    // Walks the pipeline the way a report does. A pipeline that closes its data source lets go of
    // its rows at the end of the walk; the others keep the dataset open, which matters when the
    // same one is read twice.
    Pipeline.BeginTraversal();
    // The limit of 20 keeps a pipeline that doesn't reach its end from hanging the test. The tests
    // here expect far fewer rows.
    for (; !Pipeline.Eof() && Rows.size() < 20; Pipeline.Next()) {
      // A bar is added only once the row has some text, so an empty first field leaves no trace in
      // the result.
      std::string Row;
      for (const std::string& Name : Names)
        Row += (Row.empty() ? "" : "|") + Pipeline.FieldValue(Name).Text;
      Rows.push_back(Row);
    }
    Pipeline.EndTraversal();
    return Rows;
  }
  std::unique_ptr<TDataModule2> DM2;
  std::unique_ptr<TDataModule3> DM3;
};

TEST_F(ReportDataModules, EveryPipelineOfTheContractResolvesToItsDatasetWithItsSettings) {
  struct TExpected {
    const char* Pipeline;
    const char* DataSet;  // "" for no dataset
    // The defaults cover the common case; a row of the table names a setting only where it
    // differs.
    bool Closes = true;
    bool PrintsMasterWhenEmpty = false;
  };
  // Names are compared exactly, odd spellings included, as templates refer to them. Several
  // pipelines can share one dataset, like the three over QueryClientCounts, and two have none at
  // first.
  const TExpected Table[] = {
      {"DBPipelineDeliveries", "QueryDeliveries"},
      {"DBPipelineDeliveryCounts", "QueryDeliveryCounts", false},
      {"DBPipelineDeliveryDetails", "QueryDeliveryDetails", true, true},
      {"DBPipelineDeliveryStopsCount", "QueryDeliveryStopsCount"},
      {"DBPipelineDeliveryIDItems", "QueryDeliveryIDITems", false},
      {"DBPipelineDeliveryDirections", "QueryDeliveryDirections", false},
      {"DBPipelineCustomItemsFlag", "QueryCustomItemsFlag"},
      {"DBPipelineRoutes", "QueryRoutes"},
      {"DBPipelineClients", "QueryClients"},
      {"DBPipelineCuisine", "QueryCuisine", false},
      {"DBPipelineClientPreferences", "QueryClientPreferences", false},
      {"DBPipelineSpecialDiets", "QuerySpecialDiets", false, true},
      {"DBPipelineQueryLabels", "QueryLabels"},
      {"DBPipelineQueryLabelitems", "QueryLabelItems", true, true},
      {"DBPipelineAddressOverRides", "QueryAddressOverrideDetails"},
      {"DBPipeline1", "QueryAddressOverrides", false},
      {"DBPipelineReportParameters", "MemTableBrondevalleReportParameters", false},
      {"DBPipelineConfig", "TableConfig"},
      {"DBPipelineDefaultDeliveries", "TableDefaultItems"},
      {"DBPipelineRSDC", "QueryClientCounts"},
      {"DBPipelineRouteDiet", "QueryClientCounts"},
      {"DBPipelineDietRoute", "QueryClientCounts"},
      {"DBPipelineItemCounts", "QueryItemCounts"},
      {"DBPipelineItemDRSDC", "QueryItemCounts"},
      {"DBPipelineKitchenSchedule", "QueryKitchenSchedule"},
      {"DBPipelineDetailMealItems", "QueryDetailMealItems"},
      {"DBPipelineBirthdays", "QueryBirthdays"},
      {"DBPipelineDemogMlCt", "QueryDemogMlCt"},
      {"DBPipelineQueryDietsInUse", "QueryDietsInUse", false},
      {"DBPipelineChildMealCount", "QueryChildMealCount"},
      {"DBPipelineChildDemographicMealCount", "QueryChildDemographicMealCount"},
      {"DBPipelineTotalClients", "QueryTotalClients"},
      {"DBPipelineNewClients", "QueryNewClients"},
      {"DBPipelineGender", "QueryGender"},
      {"DBPipelineRace", "QueryRace"},
      {"DBPipelineAge", "QueryAge"},
      {"DBPipelineHIVStatus", "QueryHIVStatus"},
      {"DBPipelineAARDates", "QueryAARDates"},
      {"DBPipelineNewClientDemographics", "QueryNewClientDemographics", false},
      {"DBPipelineCounselingSums", "QueryCounselingSums"},
      {"DBPipelineCounselingGenderCounts", "QueryCounselingGenderCounts"},
      {"DBPipelineCounselingRaceCounts", "QueryCounselingRaceCounts"},
      {"DBPipelineCounselingBirthdays", "QueryCounselingBirthdays"},
      {"DBPipelineCounselingClientCounts", "QueryCounselingClientCounts"},
      {"DBPipelineNewCounselingClients", "QueryNewCounselingClients"},
      {"DBPipelineCounselingReportData", "QueryCounselingReportData"},
      {"DBPipelineHealthAssessments", "QueryHealthAssessments"},
      {"DBPipelineCurrentClient", "QueryCurrentClient"},
      {"DBPipelineClientServiceNameFromID", "QueryClientServiceNameFromIDX", false},
      {"DBPipelineAllClients", ""},
      {"DBPipelineClientDiseases", "", false},
      {"DBPipelineAlerts", "QueryAlerts"},
      {"DBPipelineAlertRecipients", "QueryAlertRecipients"},
      {"DBPipelineClient", "QueryClient"},
  };
  for (const TExpected& E : Table) {
    // The cast gives null both for a name that isn't registered and for a pipeline of another
    // kind, so one check covers the two.
    auto* Pipeline = dynamic_cast<TDBPipeline*>(Module().ReportPipelines().Find(E.Pipeline));
    ASSERT_NE(Pipeline, nullptr) << E.Pipeline;
    cairn::TDataSet* Data = Pipeline->DataSource().DataSet();
    EXPECT_EQ(Data ? Data->Name() : std::string(), E.DataSet) << E.Pipeline;
    EXPECT_EQ(Pipeline->CloseDataSource(), E.Closes) << E.Pipeline;
    EXPECT_EQ(Pipeline->PrintMasterWhenEmpty(), E.PrintsMasterWhenEmpty) << E.Pipeline;
  }
  // Begin and end are both the current record, so a report sees the one client the cursor stands
  // on and not the whole table.
  EXPECT_EQ(DM2->DBPipeline("DBPipelineCurrentClient").RangeBegin(), rbCurrentRecord);
  EXPECT_EQ(DM2->DBPipeline("DBPipelineCurrentClient").RangeEnd(), reCurrentRecord);
  auto* Title = dynamic_cast<TJITPipeline*>(Module().ReportPipelines().Find("JITPipeline1"));
  ASSERT_NE(Title, nullptr);
  EXPECT_EQ(Title->FieldNames(), (std::vector<std::string>{"ReportTitle", "ReportLabel"}));
  EXPECT_EQ(Title->Fields()[0].Size, 250);
  EXPECT_EQ(Title->RecordCount(), 99999999);
  // This pipeline has no dataset behind it: a value is whatever the callback returns for the
  // field.
  Title->SetOnGetFieldValue([](const std::string& Field) { return "<" + Field + ">"; });
  // The field is found regardless of case, and the callback is given the declared spelling: asking
  // for "reporttitle" gives "<ReportTitle>".
  EXPECT_EQ(Title->FieldValue("reporttitle").Text, "<ReportTitle>");
  EXPECT_EQ(Title->FieldValue("ReportLabel").Text, "<ReportLabel>");
  // The modules take their pipelines with them.
  DM3.reset();
  DM2.reset();
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineDeliveries"), nullptr);
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineAlerts"), nullptr);
  // Doesn't belong to either of the two modules, so it has to outlive them.
  EXPECT_NE(Module().ReportPipelines().Find("ppDBPipelineNotes"), nullptr);
}

TEST_F(ReportDataModules, NamesOverOneDatasetGiveTheSameRowsAndDeclaredFieldsAreAllTemplatesSee) {
  Delivery(1, 7, FixtureToday);
  Delivery(2, 8, FixtureToday);
  cairn::TCairnQuery& Counts = DM2->Query("QueryClientCounts");
  // More columns than the pipelines declare.
  Counts.SetSQLText(
      "Select Deliv_Dt, Svcs_Used, Diet_Restr, Diet_Descr, Route_ID, "
      "'' as Route_Desc, Client_ID, 'Home' as Service_Desc, Person_ID, DOW "
      "from Deliveries order by Client_ID");
  const std::vector<std::string> Expected = Rows(DM2->Pipeline("DBPipelineRSDC"));
  ASSERT_EQ(Expected.size(), 2u);
  // The query returns ten columns and the pipeline shows its eight declared ones. Person_ID is in
  // the result but stays hidden from templates.
  EXPECT_EQ(DM2->Pipeline("DBPipelineRSDC").FieldNames().size(), 8u);
  EXPECT_FALSE(DM2->Pipeline("DBPipelineRSDC").HasField("Person_ID"));
  // Each name walks the shared query from its first row again, so the result doesn't depend on
  // which pipeline was read before.
  for (const char* Name : {"DBPipelineRouteDiet", "DBPipelineDietRoute"})
    EXPECT_EQ(Rows(DM2->Pipeline(Name)), Expected) << Name;
  cairn::TCairnQuery& Items = DM2->Query("QueryItemCounts");
  Items.SetSQLText("Select Person_ID, Client_ID from Deliveries order by Client_ID");
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineItemCounts")),
            Rows(DM2->Pipeline("DBPipelineItemDRSDC")));
  EXPECT_EQ(DM2->Pipeline("DBPipelineDeliveryCounts").FieldNames(),
            (std::vector<std::string>{"SVCS_USED", "SERVICE_DESC", "CLIENT_ID", "DIET_RESTR",
                                      "DIET_DESCR", "STOP"}));
  EXPECT_EQ(DM2->Pipeline("DBPipelineQueryLabels").FieldNames().size(), 28u);
  // The label source over the copied rows offers the memory table's own fields.
  TDBPipeline& Labels = DM2->DBPipeline("DBPipelineQueryLabels");
  // The same pipeline serves the query and the copied rows; only its data source is switched. The
  // fields on offer follow the dataset, so Household_ID isn't there while the table is behind it.
  Labels.DataSource().SetDataSet(&DM2->Table("MemTableLabels"));
  Module().OpenTable(DM2->Table("MemTableLabels"), false);
  EXPECT_TRUE(Labels.HasField("Preferences"));
  EXPECT_TRUE(Labels.HasField("Label3_Created")) << "copied labels keep the third mark";
  EXPECT_FALSE(Labels.HasField("Household_ID"));
  // The source is put back to the query before the table is closed, so the pipeline isn't left on
  // a closed table.
  Labels.DataSource().SetDataSet(&DM2->Query("QueryLabels"));
  Module().CloseTable(DM2->Table("MemTableLabels"));
}

TEST_F(ReportDataModules, TheCurrentClientPipelineHoldsExactlyTheMainWindowsClientOrNothing) {
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  // Moves the cursor of the shared clients table, which the pipeline follows through the link of
  // QueryCurrentClient to DataSourceClients.
  Clients.Locate("PERSON_ID", cairn::Variant(8), {});
  TReportPipeline& Current = DM2->Pipeline("DBPipelineCurrentClient");
  const std::vector<std::string> One = Rows(Current);
  ASSERT_EQ(One.size(), 1u);
  EXPECT_EQ(Current.FieldValue("CLIENT_ID").Text, "C-8");
  Clients.Locate("PERSON_ID", cairn::Variant(7), {});
  // No new walk was started: moving the cursor from person 8 to 7 is enough for the linked query
  // to give the other client.
  EXPECT_EQ(Current.FieldValue("CLIENT_ID").Text, "C-7");
  Run("delete from Clients");
  // The clients were deleted through SQL, so the open table needs a refresh to become empty. The
  // pipeline must then give no row instead of the last client it had.
  Clients.Refresh();
  EXPECT_TRUE(Rows(Current).empty());
}

TEST_F(ReportDataModules, EveryFixedQueryPreparesAndTheLinksAreThePartsList) {
  // The counselling queries and those the report dialogs build have no text of their own.
  for (const std::string& Name : DM2->QueryNames()) {
    cairn::TCairnQuery& Query = DM2->Query(Name);
    const std::string Text = DM2->ResourceText(Name);
    // A text with & still has places to be filled in and isn't valid SQL yet, and an empty one
    // can't be prepared either. Both kinds are passed over.
    if (Text.empty() || Text.find('&') != std::string::npos) continue;
    EXPECT_NO_THROW(Query.Prepare()) << Name;
    Query.UnPrepare();
  }
  for (const char* Name : {"QueryAlerts", "QueryAlertRecipients", "QueryClient"}) {
    EXPECT_NO_THROW(DM3->Query(Name).Prepare()) << Name;
    DM3->Query(Name).UnPrepare();
  }
  // The detail queries and the source that leads each of them: a detail takes its parameters from
  // the master's current row. A query of DM2 that isn't listed must have no source, so a new link
  // has to be entered here too.
  const std::map<std::string, std::string> Masters = {
      {"QueryLabelItems", "DataSourceQueryLabels"},
      {"QueryAddressOverrides", "DataSourceQueryLabels"},
      {"QueryClients", "DataSourceQueryLabels"},
      {"QuerySpecialDiets", "DataSourceQueryLabels"},
      {"QueryDeliveryStopsCount", "DataSourceDeliveries"},
      {"QueryRoutes", "DataSourceDeliveries"},
      {"QueryDeliveryDetails", "DataSourceDeliveries"},
      {"QueryCustomItemsFlag", "DataSourceDeliveries"},
      {"QueryDeliveryDirections", "DataSourceDeliveries"},
      {"QueryAddressOverrideDetails", "DataSourceAddressOverrides"},
  };
  for (const std::string& Name : DM2->QueryNames()) {
    cairn::TDataSource* Source = DM2->Query(Name).DataSource();
    auto It = Masters.find(Name);
    if (Name == "QueryCurrentClient") {
      // This master belongs to the main module and not to DM2, so it can't be looked up by name in
      // DM2 like those of the map.
      EXPECT_EQ(Source, &Module().DataSource("DataSourceClients"));
    } else if (It == Masters.end()) {
      EXPECT_EQ(Source, nullptr) << Name;
    } else {
      EXPECT_EQ(Source, &DM2->DataSource(It->second)) << Name;
    }
  }
  EXPECT_EQ(DM3->Query("QueryAlertRecipients").DataSource(), &DM3->DataSource("DataSourceAlerts"));
  EXPECT_EQ(DM3->Query("QueryClient").DataSource(), &DM3->DataSource("DataSourceAlerts"));
}

TEST_F(ReportDataModules, TheAgencyStatisticsCountTheClientsServedInThePeriod) {
  Run("insert into Race (RACE_ID, RACE_CD, RACE_DESC) values (1, 'W', 'White')");
  // 1008.10 is a dependent: the digit after the point is above 0.
  Run("update Clients set DOB = cast('1950-06-01' as date), SEX = 'F', RACE = 'W', "
      "HIV_STATUS = '4', CLIENT_ID = '1007.00', INTAKE_DTE = cast('2026-12-01' as date) "
      "where PERSON_ID = 7");
  Run("update Clients set DOB = cast('2012-06-01' as date), SEX = 'M', HIV_STATUS = '9', "
      "CLIENT_ID = '1008.10', INTAKE_DTE = cast('2025-01-01' as date) where PERSON_ID = 8");
  // An organisation with an event inside the period, there to show that it isn't counted among the
  // clients.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, ORG_CLIENT) values (9, 'ORG', 'Y')");
  // Person 7 comes twice in December, person 8 once in December and once in November, and the
  // organisation once in December.
  for (const char* Row : {"(7, '2026-12-02')", "(7, '2026-12-03')", "(8, '2026-12-05')",
                          "(9, '2026-12-05')", "(8, '2026-11-01')"})
    Run(std::string("insert into Events (PERSON_ID, EVENT_DATE) values ") + Row);
  // December 2026, as the agency report options set the period.
  for (const char* Name : {"QueryTotalClients", "QueryNewClients", "QueryGender", "QueryRace",
                           "QueryAge", "QueryAARDates", "QueryNewClientDemographics"}) {
    cairn::TCairnQuery& Q = DM2->Query(Name);
    Q.ParamByName("dStart").SetAsDateTime(cairn::EncodeDate(2026, 12, 1));
    Q.ParamByName("dEnd").SetAsDateTime(cairn::EncodeDate(2026, 12, 31));
  }
  // Opens the query and hands it back, so that a single figure can be read straight from its first
  // row.
  const auto Open = [&](const char* Name) -> cairn::TCairnQuery& {
    DM2->Query(Name).Open();
    return DM2->Query(Name);
  };
  // Clients are counted and not events: person 7's two visits make one, person 8 makes the second,
  // and the organisation is left out.
  EXPECT_EQ(Open("QueryTotalClients").FieldByName("Total_Clients")->AsInteger(), 2);
  // Person 7's intake on December 1 is the first day of the period and counts; person 8's lies in
  // 2025.
  EXPECT_EQ(Open("QueryNewClients").FieldByName("New_Clients")->AsInteger(), 1);
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineGender")),
            (std::vector<std::string>{"1007.00|F", "1008.10|M"}));
  // Person 8 has no race and is still listed, first and with both columns empty, so a missing
  // entry doesn't drop a client.
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineRace")),
            (std::vector<std::string>{"1008.10||", "1007.00|W|White"}));
  // Aged 76.5 and 14.5 on the fixture's day.
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineAge")),
            (std::vector<std::string>{"1008.10|13-19", "1007.00|45+"}));
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineAARDates")).size(), 4u);
  // The age bands are this query's own: person 7 is 60+ here and 45+ in QueryAge, and person 8 is
  // 14-19 below but 13-19 there.
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineNewClientDemographics")),
            (std::vector<std::string>{"12/1/2026|Client|60+|Non-HIV|1007.00|F|White|"}));
  // Brings person 8's intake into the period. The client id 1008.10 then makes the new row a
  // "Depend" one.
  Run("update Clients set INTAKE_DTE = cast('2026-12-04' as date) where PERSON_ID = 8");
  // A status never entered is unknown, not HIV+.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, ORG_CLIENT, SEX, DOB, INTAKE_DTE) values (10, "
      "'1010.00', 'N', 'F', cast('1950-06-01' as date), cast('2026-12-06' as date))");
  // This pipeline doesn't close its dataset after a walk, so the rows from before the updates
  // would be read again. Closing it makes the next walk run the query anew.
  DM2->Query("QueryNewClientDemographics").Close();
  // Person 10 has no event and is listed all the same, as the intake date decides here. The
  // "Client" rows come before the "Depend" row even though December 6 is later than December 4.
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineNewClientDemographics")),
            (std::vector<std::string>{"12/1/2026|Client|60+|Non-HIV|1007.00|F|White|",
                                      "12/6/2026|Client|60+|Unknown|1010.00|F||",
                                      "12/4/2026|Depend|14-19|Unknown|1008.10|M||"}));
}

TEST_F(ReportDataModules, CreationOpensTheParametersTableWhoseFirstEditMakesItsRow) {
  cairn::TCairnTable& Parameters = DM2->Table("MemTableBrondevalleReportParameters");
  // Nothing in the test opened the table: creating DM2 did. Without it the steps below have
  // nothing to work on, so the test ends here if it isn't open.
  ASSERT_TRUE(Parameters.Active());
  EXPECT_TRUE(Parameters.IsEmpty());
  // On the empty table this Edit adds the row and Post stores it. The second Edit finds that row
  // and changes it, so the count stays at 1 however many settings a dialog writes one after
  // another.
  Parameters.Edit();
  Parameters.FieldByName("Period_Beginning")->SetAsString("12/01/2026");
  Parameters.FieldByName("Restrictions1")->SetAsString(std::string(150, 'x'));
  Parameters.Post();
  Parameters.Edit();
  Parameters.FieldByName("DeliveryDate1")->SetAsDateTime(FixtureToday);
  Parameters.Post();
  EXPECT_EQ(Parameters.RecordCount(), 1);
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineReportParameters")).size(), 1u);
  EXPECT_TRUE(Parameters.Active()) << "kept open after the report";
  // The label rows' table, made when first used.
  cairn::TCairnTable& Labels = DM2->Table("MemTableLabels");
  Module().OpenTable(Labels, false);
  std::vector<std::string> Fields;
  for (const auto& Field : Labels.Fields()) Fields.push_back(Field->FieldName());
  // Both the names and their order are pinned, so a field added to or moved within the label table
  // has to be entered here as well.
  EXPECT_EQ(Fields, (std::vector<std::string>{
                        "Deliv_ID",      "Deliv_Dt",       "DOW",        "Client_ID",
                        "Person_ID",     "Svcs_Used",      "Route_ID",   "Stop",
                        "Diet_Descr",    "First_Name",     "Mid_Name",   "Last_Name",
                        "Service_Desc",  "Diet_Restr",     "User_Def1",  "User_Def2",
                        "Preferences",   "Cold_Bag_ID",    "Cuisine_ID", "Address_Overridden",
                        "Label_Created", "Label2_Created", "Label3_Created", "Address1",
                        "Address2",      "City",           "State",          "Zip"}));
  // A sort order the table lacks is to show up as an exception here, with its name, and not in the
  // middle of printing labels.
  for (const char* Index : {"DateRouteStopClientID", "Client_ID", "Last_First",
                            "Diet_Descr_Client_ID", "Diet_Descr_Last"})
    EXPECT_NO_THROW(Labels.SetIndexName(Index)) << Index;
  Module().CloseTable(Labels);
  // The table goes with the module.
  DM2.reset();
  // The probe uses the same session and the Memory database, so a table left behind by DM2 would
  // be visible to it.
  cairn::TCairnTable Probe;
  Probe.SetSessionName(Module().CairnSession1.SessionName());
  Probe.SetDatabaseName("Memory");
  Probe.SetTableName("MemTableBrondevalleReportParameters");
  EXPECT_FALSE(Probe.Exists());
}

TEST_F(ReportDataModules, AFailureToOpenTheParametersTableStopsTheModulesCreation) {
  // The fixture's own DM2 has this table open, so it has to go before a holder can create one of
  // the same name.
  DM3.reset();
  DM2.reset();
  // Another holds the table exclusively.
  cairn::TCairnTable Holder;
  Holder.SetSessionName(Module().CairnSession1.SessionName());
  Holder.SetDatabaseName("Memory");
  Holder.SetTableName("MemTableBrondevalleReportParameters");
  Holder.TableFieldDefs().Add("Period_Beginning", cairn::ftString, 25, false);
  Holder.CreateTable();
  // Exclusive use makes every other attempt to open the table fail, and with it the constructor
  // below.
  Holder.SetExclusive(true);
  Holder.Open();
  EXPECT_THROW(TDataModule2 Failed(Module()), cairn::Exception);
  Holder.Close();
  // Removes the holder's one-column table again, so that nothing is left under the name DM2 uses.
  Holder.DeleteTable();
  // The constructor that failed must not leave pipelines behind in the shared list, where they
  // would point to a module that doesn't exist.
  EXPECT_EQ(Module().ReportPipelines().Find("DBPipelineDeliveries"), nullptr);
}

// Diets are bits of a number, and a row is accepted when it has at least one bit in common with
// the chosen diets: 6 & 2 = 2 accepts, while 6 & 1 and 6 & 8 are 0 and refuse. With 0 on either
// side nothing can match.
TEST_F(ReportDataModules, TheLabelFiltersAcceptARowSharingADietWithTheChosenOnes) {
  struct TCase {
    int32_t DietRestr, LabelDiet;
    bool Accept;
  };
  const TCase Cases[] = {{0, 6, false}, {0, 0, false}, {6, 0, false}, {6, 2, true},
                         {6, 4, true},  {6, 6, true},  {6, 1, false}, {6, 8, false}};
  Module().OpenTable(DM2->Table("MemTableLabels"), false);
  cairn::TCairnTable& Labels = DM2->Table("MemTableLabels");
  int32_t Chosen = 0;
  // The filter asks this callback for the chosen diets on each call, so changing Chosen is enough
  // to change what it accepts.
  DM2->LabelDiet = [&] { return Chosen; };
  for (const TCase& Case : Cases) {
    Labels.Append();
    Labels.FieldByName("Diet_Restr")->SetAsInteger(Case.DietRestr);
    Labels.Post();
    Chosen = Case.LabelDiet;
    // Starts as the opposite of the expected answer, so a filter that leaves the value alone fails
    // in every case.
    bool Accept = !Case.Accept;
    DM2->MemTableLabelsFilterRecord(Labels, Accept);
    EXPECT_EQ(Accept, Case.Accept) << Case.DietRestr << " & " << Case.LabelDiet;
    // Removes the case's row, so the next case has only its own and the count at the end starts
    // from an empty table.
    Labels.Delete();
  }
  // Switched on, the filter leaves out what it refuses.
  for (int32_t Diet : {1, 2, 4, 6}) {
    Labels.Append();
    Labels.FieldByName("Diet_Restr")->SetAsInteger(Diet);
    Labels.Post();
  }
  // Of the diets 1, 2, 4 and 6 only 2 and 6 contain the bit 2, which makes the two rows expected
  // below.
  Chosen = 2;
  Labels.SetFiltered(true);
  // The labels pipeline reads through this source, so it now walks the filtered table. The source
  // goes back to the query before the table is closed.
  DM2->DataSource("DataSourceQueryLabels").SetDataSet(&Labels);
  EXPECT_EQ(Rows(DM2->Pipeline("DBPipelineQueryLabels")).size(), 2u);
  DM2->DataSource("DataSourceQueryLabels").SetDataSet(&DM2->Query("QueryLabels"));
  Labels.SetFiltered(false);
  Module().CloseTable(Labels);
}

TEST_F(ReportDataModules, AReportsQueriesAreClosedAndTheRebuiltOnesUnprepared) {
  cairn::TCairnQuery& Fixed = DM2->Query("QueryGetMaxLabels");
  cairn::TCairnQuery& Built = DM2->Query("QueryDeliveries");
  // The text of this query is put together for each report, unlike that of QueryGetMaxLabels,
  // which comes with the module.
  Built.SetSQLText("select * from Deliveries");
  Fixed.ParamByName("dStart").SetAsDateTime(FixtureToday);
  Fixed.ParamByName("dEnd").SetAsDateTime(FixtureToday);
  Module().OpenQuery(Fixed);
  Module().OpenQuery(Built);
  // The first list is only closed, the second is closed and unprepared: a query whose text is
  // about to be replaced gains nothing from keeping its old preparation.
  CloseReportQueries({&Fixed}, {&Built});
  EXPECT_FALSE(Fixed.Active());
  EXPECT_TRUE(Fixed.Prepared()) << "a fixed text stays prepared";
  EXPECT_FALSE(Built.Active());
  EXPECT_FALSE(Built.Prepared());
  // A rewritten text starts from its tokens again.
  cairn::TCairnQuery& Items = DM2->Query("QueryLabelItems");
  // Stands in for a report that has replaced the tokens with its own conditions.
  Items.SetSQLText("select 1 from Items");
  DM2->RestoreResourceText("QueryLabelItems");
  // The token is back in the text, ready to be replaced for the next report. The search text has
  // two blanks before it, as the stored text does.
  EXPECT_NE(Items.SQLText().find("where  &DataSourceField"), std::string::npos);
}

TEST(ReportHolder, TheSharedReportStartsWithItsStoredSettings) {
  TFormReportHolder Holder;
  const TReportPort& Report = Holder.ReportHolder;
  EXPECT_EQ(Report.PageSetup.PrinterName, "Default");
  EXPECT_EQ(Report.PageSetup.BinName, "Default");
  EXPECT_EQ(Report.PageSetup.PaperName, "Letter");
  // The sizes are millimetres: 215.9 is the 8.5 inches of Letter paper and the margin of 6.35 is a
  // quarter of an inch.
  EXPECT_DOUBLE_EQ(Report.PageSetup.PaperWidth, 215.9);
  EXPECT_DOUBLE_EQ(Report.PageSetup.PaperHeight, 279.401);
  EXPECT_DOUBLE_EQ(Report.PageSetup.MarginBottom, 6.35);
  EXPECT_EQ(Report.DocumentName, "Report");
  EXPECT_EQ(Report.Device, rdScreen);
  // The folder mark is kept as it stands; the settings hold it as text and not as a real path.
  EXPECT_EQ(Report.ExportFileName, "($MyDocuments)\\Report.pdf");
  EXPECT_EQ(Report.ArchiveFileName, "($MyDocuments)\\ReportArchive.raf");
  EXPECT_TRUE(Report.AllowEmail);
  // One report may switch e-mail off on the shared object. The step before printing switches it on
  // again, so the setting doesn't carry over to the next report.
  Holder.ReportHolder.AllowEmail = false;
  Holder.ReportHolderBeforePrint();
  EXPECT_TRUE(Holder.ReportHolder.AllowEmail);
}

}  // namespace
}  // namespace bv::testing
