/*
 * Builds three linked queries, a data source over each and a pipeline over each source, and
 * registers the pipelines with the main data module so that report templates can reach them. The
 * alerts query is the master: the recipients and client queries take their parameters from its
 * current row through its data source. The constructor does the wiring in that order and opens
 * nothing, and the destructor takes the pipelines out of the registry before the components go.
 */
#include "deliveries/data_module3.h"

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "deliveries/named_components.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TDataSource;

const std::string& TDataModule3::AlertsText() {
  // Events of case management: event code -1, or a code whose service is of type "M" or is -1.
  static const std::string Text =
      "Select Events.Record_ID, Events.Person_ID, Events.Event_Date, Events.Counselor_ID, "
      "Staff.Staff_Name as CaseManager, Events.Event_ID, Events.Loc_Code, Events.Contact_Type, "
      "Events.Contact_Method, Events.Time_Spent, Events.Comments, Events.Note_ID, "
      "Events.Referred_From, Events.Referred_To, Events.Fllw_Up_Dt, Events.Fllw_Compl, "
      "Events.Staff_Member as DataEntry, Events.Create_Date, Events.Last_Updated, "
      "Clients.First_Name, Clients.Mid_Name, Clients.Last_Name, Clients.Client_ID, Notes.Note\n"
      "from Events join Clients on Events.Person_ID = Clients.Person_ID\n"
      "join Staff on Events.Counselor_ID = Staff.Staff_ID\n"
      "left outer join Notes on Events.Note_ID = Notes.Record_ID\n"
      "where Events.Event_ID = -1\n"
      "   or Events.Event_ID in (Select EventCds.Event_ID from EventCds join Services on "
      "EventCds.Service_ID = Services.Service_ID where Services.Service_Type = 'M')\n"
      "   or Events.Event_ID in (Select Event_ID from EventCds where Service_ID = -1)";
  return Text;
}

// The main data module must outlive this object: its session and database names are copied into
// the queries here, and its registry is used again on destruction.
TDataModule3::TDataModule3(TDataModule1& Module) : FModule(Module) {
  struct TDefinition {
    const char* Component;
    std::string SQL;
  };
  const TDefinition Definitions[] = {
      {"QueryAlerts", AlertsText()},
      {"QueryAlertRecipients",
       "Select Alert_Recipients.Recipient_ID, Staff.Staff_Name\n"
       "from Alert_Recipients join Staff on Alert_Recipients.Recipient_ID = Staff.Staff_ID\n"
       "where Alert_Recipients.Alert_ID = :Record_ID"},
      {"QueryClient",
       "Select * \n"
       "from Clients\n"
       "where Clients.Person_ID = :Person_ID"},
  };
  for (const TDefinition& D : Definitions) {
    auto Query = std::make_unique<TCairnQuery>();
    Query->SetName(D.Component);
    Query->SetSessionName(Module.CairnSession1.SessionName());
    Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    Query->SetSQLText(D.SQL);
    auto Source = std::make_unique<TDataSource>();
    // The source keeps a plain pointer to the query. Moving the unique_ptr into the map below
    // leaves the query at the same address, so the pointer stays good.
    Source->SetDataSet(Query.get());
    // Adding 5 skips the word "Query", so "QueryAlerts" gives "DataSourceAlerts". A component
    // whose name does not begin with those five letters would get a wrong source name.
    FDataSources.emplace(std::string("DataSource") + (D.Component + 5), std::move(Source));
    FQueries.emplace(D.Component, std::move(Query));
  }
  // These links have to wait until the loop has made the sources. Through them :Record_ID and
  // :Person_ID are filled from the alerts row, so the alerts text must go on selecting both
  // columns under these names.
  Query("QueryAlertRecipients").SetDataSource(&DataSource("DataSourceAlerts"));
  Query("QueryClient").SetDataSource(&DataSource("DataSourceAlerts"));
  for (auto [Name, Source] : {std::pair{"DBPipelineAlerts", "DataSourceAlerts"},
                              std::pair{"DBPipelineAlertRecipients", "DataSourceAlertRecipients"},
                              std::pair{"DBPipelineClient", "DataSourceClient"}}) {
    FPipelines.push_back(std::make_unique<TDBPipeline>(Name, DataSource(Source)));
    Module.ReportPipelines().Register(*FPipelines.back());
  }
}

TDataModule3::~TDataModule3() {
  // The registry was given references to these pipelines, so they are taken out while they still
  // exist. The members then go in reverse order of declaration: pipelines, sources, queries.
  for (const auto& Pipeline : FPipelines) FModule.ReportPipelines().Unregister(*Pipeline);
}

TCairnQuery& TDataModule3::Query(std::string_view Component) const {
  return NamedComponent(FQueries, Component, "query");
}

TDataSource& TDataModule3::DataSource(std::string_view Component) const {
  return NamedComponent(FDataSources, Component, "data source");
}

TDBPipeline& TDataModule3::Pipeline(std::string_view Name) const {
  return NamedPipeline(FPipelines, Name);
}

}  // namespace bv
