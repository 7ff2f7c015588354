#pragma once
// The billing data module: the billing module's one design table per billing table (the
// catalogue of billing_tables.h), the datasets the billing windows share, the report
// parameters kept in memory and the report pipelines the billing report templates read.
//
// Making the module is how the billing tables come to exist and keep their structure:
// DataModuleCreate creates every missing table, restructures one whose structure differs from
// its design (keeping its rows), gives an empty installation its first items, item types,
// location, bank, currency, control rows and organisation row, and refreshes the organisation's
// name, address and phone from the core configuration. It never fails outward: what goes wrong
// is shown through the prompt service and written to the diagnostic log.
//
// The billing main window makes one when it opens and frees it when it closes; every billing
// window reaches the one alive through Current().
//
// Use:
//   TDataModuleCorvestra Billing(DataModule1);
//   Billing.DataModuleCreate();
//   Billing.tblCompany->FieldByName("DefaultNetDays")->AsInteger();
//   Port.LoadFromFile(Template);  // the billing pipelines, registered by name
//
// Thread contract: the user-interface thread only, as every dataset.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/component.h"

namespace cairn {
class TDataSet;
class TCairnQuery;
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TCairnDesignTable;
class TDBPipeline;

// What opening the billing module says when a billing table is missing and the database server
// account may not create it: the table, the account, the database, and who can make it.
std::string MissingCreateRightText(std::string_view Table, std::string_view User,
                                   std::string_view Database);

class TDataModuleCorvestra : public cairn::TCairnComponent {
 public:
  // Makes the components on the core module's session and database; nothing is opened yet.
  explicit TDataModuleCorvestra(TDataModule1& Core);
  // DataModuleDestroy, then the components.
  ~TDataModuleCorvestra() override;
  TDataModuleCorvestra(const TDataModuleCorvestra&) = delete;
  TDataModuleCorvestra& operator=(const TDataModuleCorvestra&) = delete;

  // The module alive (the last one made), nullptr when none is.
  static TDataModuleCorvestra* Current();

  // The check-and-seed sequence: the memory table of report parameters; every billing table
  // created or brought in line with its design, with its first rows; the organisation row
  // refreshed; tblCompany opened and left open; cUserName from the core's cUserFullName. A
  // failure of one table is shown and the next table follows; a failure of the seeding or of
  // the organisation refresh is shown and ends the sequence with tblCompany closed.
  void DataModuleCreate();
  // Closes the memory table of report parameters; a failure is shown.
  void DataModuleDestroy();

  // Brings one table in line with its design: created when missing, else restructured when its
  // structure differs (a failing restructure is only logged: the table stays as it was). With
  // CreateBlankRecord an empty table gets one row with every field empty. A missing table that
  // the server account may not create raises MissingCreateRightText, which ends the sequence;
  // any other failure is shown and logged, and the caller goes on.
  void CreateOrUpdateTable(TCairnDesignTable& DesignTableName, bool CreateBlankRecord);

  // The signed-in staff member's name, for the User column of the History rows billing runs add.
  std::string cUserName;

  // ---- The design tables, by component name: "DesignTableCustomers", "DesignTableCusType",
  // "DesignTableCBalance", "DesignTableCustCtl", "DesignTableItem", "DesignTableItemType",
  // "DesignTableCompany", "DesignTableTax", "DesignTableSalesman", "DesignTableARInv",
  // "DesignTableARInvDet", "DesignTableItemCtl", "DesignTableARInvCtl", "DesignTableARInvPmt",
  // "DesignTableARPmt", "DesignTableARPmtCtl", "DesignTableCurrency", "DesignTableGLAccount",
  // "DesignTableWareHse", "DesignTableLogo", "DesignTableBank". Raises for another name.
  TCairnDesignTable& DesignTable(std::string_view Component) const;
  // In the catalogue's order.
  const std::vector<TCairnDesignTable*>& DesignTables() const { return FDesignTableOrder; }

  // ---- Shared datasets (closed unless said otherwise; their users open and close them)
  // Table Company, opened at the end of DataModuleCreate and kept open: the organisation
  // settings the billing windows read (default period, currency and net days, invoice line
  // options, the posting switch).
  std::unique_ptr<cairn::TCairnTable> tblCompany;
  // The counters the synchronisation with the core tables takes from.
  std::unique_ptr<cairn::TCairnTable> TableCustCtl;
  std::unique_ptr<cairn::TCairnTable> TableItemCtl;
  // The core tables Config (organisation name, address, phone, postal format) and History.
  std::unique_ptr<cairn::TCairnTable> TableConfig;
  std::unique_ptr<cairn::TCairnTable> TableHistory;
  // "MemTableARReportParameters" in the memory database: Delivery_Date (Date), Services and
  // Routes (String 250), the parameters a billing report is run with. Made and opened by
  // DataModuleCreate.
  std::unique_ptr<cairn::TCairnTable> MemTableARReportParameters;
  // Fund_CD and Fund_Srce of every core funding source.
  std::unique_ptr<cairn::TCairnQuery> QueryFundingDescriptionLookUp;
  // The report templates' data. QueryReportDataX: hot and frozen meals by diet on the report
  // parameters' Delivery_Date; QueryClientsX: the client of :Person_ID; the three others
  // between :Start_Date and :End_Date (meal counts by client or family member and service type,
  // new intakes by service) or over every client (the services and states served).
  std::unique_ptr<cairn::TCairnQuery> QueryReportDataX;
  std::unique_ptr<cairn::TCairnQuery> QueryClientsX;
  std::unique_ptr<cairn::TCairnQuery> QueryMealCountsByClientDependent;
  std::unique_ptr<cairn::TCairnQuery> QueryNewIntakeCount;
  std::unique_ptr<cairn::TCairnQuery> QueryServiceJurisdictions;
  // The synchronisation with the core tables (billing_sync.h runs them; sync_statements.h holds
  // their statements).
  std::unique_ptr<cairn::TCairnQuery> QueryGetLastCustomerIDUsed;
  std::unique_ptr<cairn::TCairnQuery> QueryUpdateCustomersFromClients;
  std::unique_ptr<cairn::TCairnQuery> QueryUpdateBillToFromIndividuals;
  std::unique_ptr<cairn::TCairnQuery> QueryUpdateBlankCustomerType;
  std::unique_ptr<cairn::TCairnQuery> QueryGetClientsNotCustomers;
  std::unique_ptr<cairn::TCairnQuery> QueryGetBillingContact;
  std::unique_ptr<cairn::TCairnQuery> QueryInsertCustomer;
  std::unique_ptr<cairn::TCairnQuery> QueryUpdateCustomersFromFunders;
  std::unique_ptr<cairn::TCairnQuery> QueryGetFundersNotCustomers;
  std::unique_ptr<cairn::TCairnQuery> QueryUpdateClientType;
  std::unique_ptr<cairn::TCairnQuery> QueryUpdateItemFromItems;
  std::unique_ptr<cairn::TCairnQuery> QueryUpdatePledgeItemFromItems;
  std::unique_ptr<cairn::TCairnQuery> QueryGetItemsNotItem;
  std::unique_ptr<cairn::TCairnQuery> QueryGetItemsNotPledgeItem;
  std::unique_ptr<cairn::TCairnQuery> QueryInsertItem;
  // The data source of the label pipeline: the receivables reports give it their label query.
  cairn::TDataSource& DataSourceARLabels() const { return *FDataSources.at("DataSourceARLabels"); }

  // ---- Report pipelines, registered in the core module's pipeline registry while the module
  // lives, so that a billing template reaches them by the names it uses: "DBPipelineCompany",
  // "DBPipelineConfig", "DBPipelineARLabels", "DBPipelineReportParameters",
  // "DBPipelineReportData", "DBPipelineClients", "DBPipelineMealCountsByClientDependent",
  // "DBPipelineNewIntakeCount", "DBPipelineServiceJurisdictions". Raises for another name.
  TDBPipeline& Pipeline(std::string_view Name) const;
  // Every pipeline, in the order above. The label pipeline has data only once its source has a
  // data set, and the query pipelines run their query with the parameters their caller set.
  std::vector<TDBPipeline*> Pipelines() const;

  TDataModule1& Core() const { return FCore; }

 private:
  std::unique_ptr<cairn::TCairnTable> NewTable(std::string_view Name, std::string_view TableName);
  std::unique_ptr<cairn::TCairnQuery> NewQuery(std::string_view Name, std::string_view SQL);
  // Fields: the names the pipeline offers before its data is opened (none: the data set's).
  void AddPipeline(std::string_view Name, std::string_view Source, cairn::TDataSet* DataSet,
                   bool CloseDataSource, std::vector<std::string> Fields = {});
  void OpenReportParameters();
  // The first rows of an empty installation and the organisation row (steps that end the
  // sequence when they fail).
  void SeedItems();
  void SeedItemCtl();
  void SeedItemTypes();
  void RefreshCompany();
  void SeedWarehouse();
  void SeedBank();
  void SeedCurrency();

  TDataModule1& FCore;
  std::map<std::string, std::unique_ptr<TCairnDesignTable>, std::less<>> FDesignTables;
  std::vector<TCairnDesignTable*> FDesignTableOrder;
  // After the datasets, so that the sources and pipelines go before what they stand over.
  std::map<std::string, std::unique_ptr<cairn::TDataSource>, std::less<>> FDataSources;
  std::map<std::string, std::unique_ptr<TDBPipeline>, std::less<>> FPipelines;
  std::vector<TDBPipeline*> FPipelineOrder;
};

// The name of the first currency by the core configuration's postal format: "US $" for "USA",
// "Canadian $" for "CAN", "Pounds" for "UK", "" for any other (blanks around it ignored).
std::string CurrencyNameForPostalFormat(std::string_view PostalFormat);

}  // namespace bv
