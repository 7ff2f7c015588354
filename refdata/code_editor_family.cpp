// The family of code-table editors: one row per editor with its caption, its table and the data
// of the three shared rules as it applies them. The editors with rules of their own (routes,
// locations, services, items, funding sources, cold-bag usage) add them in their rules classes.
// The delivery records are the table Deliveries.
#include <stdexcept>

#include "refdata/code_editor_rules.h"

namespace bv {

namespace {

// The leading space joins this text to the sentence before it. The %s is a plain marker that
// HasDeliveries replaces, not a printf argument.
constexpr const char* InUseOfDeliveries =
    " If you \r\ndelete it then the %s for the deliveries using it will be \r\nunidentified. "
    "Proceed with the deletion anyway?";

// "The <what> you are deleting has Deliveries which use it. If you ..." with its own noun.
std::string HasDeliveries(const std::string& What, const std::string& Noun) {
  // The text must keep its %s: without it, find would give npos and replace would throw. For "Cold
  // Bag" and "cold bag" the result starts "The Cold Bag you are deleting has Deliveries which use
  // it. If you" and goes on with "the cold bag for the deliveries using it".
  std::string Tail = InUseOfDeliveries;
  Tail.replace(Tail.find("%s"), 2, Noun);
  return "The " + What + " you are deleting has Deliveries which use it." + Tail;
}

// Describes how a changed Route_ID is handled: a query for a route that already has the new code,
// a query for the rows using the old one, the question put to the user, and the statements that
// carry the new code into other tables. A new column that stores route codes needs its own
// statement in Updates.
TCodeChange RouteChange() {
  TCodeChange C;
  C.Field = "Route_ID";
  C.DuplicateSQL = "Select * from Routes where Route_ID = :NewRouteID ";
  C.DuplicateParam = "NewRouteID";
  C.UsersSQL =
      "Select Person_ID from Clients where (Def_Rte = :Route_ID) or (Mon_Rte = :Route_ID) or "
      "(Tue_Rte = :Route_ID) or (Wed_Rte = :Route_ID) or (Thu_Rte = :Route_ID) or (Fri_Rte = "
      ":Route_ID) or (Sat_Rte = :Route_ID) or (Sun_Rte = :Route_ID) \r\n union Select Person_ID "
      "from EpisodicDeliveries where Route = :Route_ID ";
  // Parameter names are given without the colon and must match the SQL. This one name stands in
  // nine places in UsersSQL, eight client columns and one in EpisodicDeliveries, all meant to take
  // the same code.
  C.UsersParam = "Route_ID";
  C.Confirmation =
      "The Route Code you are changing is in use by at least one client.\r\nThe current data "
      "must be updated to reflect this change. \r\nThis could take a while. Proceed with the "
      "change?";
  // One statement per column, since a client may have the old route on some days only. For "Mon"
  // it sets Mon_Rte to the new code where Mon_Rte has the old one and leaves the other days alone;
  // a single statement setting all eight columns would overwrite routes that did not change.
  for (const char* Day : {"Def", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    C.Updates.push_back(std::string(" Update Clients set ") + Day + "_Rte = :NewRoute_ID where " +
                        Day + "_Rte = :OldRoute_ID ");
  C.Updates.push_back(
      " Update Deliveries set Route_ID = :NewRoute_ID where Route_ID = :OldRoute_ID ");
  // The column is called Route here, while Deliveries calls it Route_ID.
  C.Updates.push_back(
      " Update EpisodicDeliveries set Route = :NewRoute_ID where Route = :OldRoute_ID ");
  // All ten statements in Updates use these same two names, so a statement added later must use
  // them too.
  C.NewParam = "NewRoute_ID";
  C.OldParam = "OldRoute_ID";
  // Set for routes and funding sources; the race and marital status changes leave it at its
  // default.
  C.SkipEmptyOldCode = true;
  return C;
}

// Works like RouteChange, but for a code whose copies have several column names. The three parts
// of the users query may return different ids, Person_ID or Service_ID, because a union matches
// columns by position.
TCodeChange FundChange() {
  TCodeChange C;
  C.Field = "Fund_CD";
  C.DuplicateSQL = "Select * from FundSrcs where Fund_Cd = :NewFundCd ";
  C.DuplicateParam = "NewFundCd";
  // The source's own rates count as users too, so that they follow the code; so do the
  // services that keep the code as their default.
  C.UsersSQL =
      "Select Person_ID from FundUses where Fund_Cd = :Fund_Cd \r\n union Select Person_ID from "
      "Pricing where Fund_Cd = :Fund_Cd \r\n union Select Service_ID from Services where "
      "Default_Funding_CD = :Fund_Cd ";
  C.UsersParam = "Fund_Cd";
  C.Confirmation =
      "The Funding Code you are changing is in use by at least one client.\r\nThe current data "
      "must be updated to reflect this change. \r\nThe change could take some time. Proceed with "
      "the change?";
  // Funding_Desc in Deliveries and Events holds the code despite its name, so it is rewritten
  // along with Fund_Cd and Default_Funding_CD. All five statements share the two parameters named
  // below.
  C.Updates = {
      " Update FundUses set Fund_Cd = :NewFund_Cd where Fund_Cd = :OldFund_Cd ",
      " Update Deliveries set Funding_Desc = :NewFund_Cd where Funding_Desc = :OldFund_Cd ",
      " Update Pricing set Fund_Cd = :NewFund_Cd where Fund_Cd = :OldFund_Cd ",
      " Update Events set Funding_Desc = :NewFund_Cd where Funding_Desc = :OldFund_Cd ",
      " Update Services set Default_Funding_CD = :NewFund_Cd where Default_Funding_CD = "
      ":OldFund_Cd ",
  };
  C.NewParam = "NewFund_Cd";
  C.OldParam = "OldFund_Cd";
  C.SkipEmptyOldCode = true;
  // Only the funding change sets this.
  C.RecheckDuplicate = true;
  return C;
}

// Builds the table of editors, one block per editor, so that each D and C is local and nothing
// carries over from one row to the next. The three leading strings are the form class, the caption
// and the table. A block sets only what its editor needs, and everything else keeps the defaults
// of TCodeEditorDef. The form class is the key CodeEditorDef searches by, so it has to be unique.
std::vector<TCodeEditorDef> MakeFamily() {
  std::vector<TCodeEditorDef> F;
  // Takes the definition by value: a block's D is copied into the parameter, which is then moved
  // into the vector.
  auto Add = [&F](TCodeEditorDef D) { F.push_back(std::move(D)); };
  {
    TCodeEditorDef D{"TFormEditRace", "Race Codes Maintenance", "Race"};
    // The three number settings go together: the column, the query for the highest number in use,
    // and a name made of "Max Of " and the column. In SQL, max over an empty table gives null, not
    // 0.
    D.NumberField = "RACE_ID";
    D.NumberSQL = "select max( race_id ) from Race";
    D.NumberColumn = "Max Of race_id";
    // A guard lists its kind, the query for users, the query's parameter, the field of the edited
    // table whose value is looked for, and the message. Here the record's Race_CD is matched with
    // Race in Clients. The message of a blocking guard refuses the deletion, while that of a
    // confirming guard asks whether to go on.
    D.Guards = {{gkBlocking, "Select Person_ID from Clients where Race = :Race", "Race", "Race_CD",
                 "The Race you are deleting is in use by at least one Client.\r\nAs long as any "
                 "Clients have this Race you can not delete it."}};
    // Clients store the race code itself and not RACE_ID, so a changed code has to be written into
    // their rows as well.
    TCodeChange C;
    C.Field = "Race_Cd";
    C.DuplicateSQL = "Select * from Race where Race_Cd = :NewRaceCd ";
    C.DuplicateParam = "NewRaceCd";
    C.UsersSQL = "Select Person_ID from Clients where Race = :Race";
    C.UsersParam = "Race";
    C.Confirmation =
        "The Race Code you are changing is in use by at least one client.\r\nThe current data "
        "must be updated to reflect this change. \r\nProceed with the change?";
    C.Updates = {" Update Clients set Race = :NewRace_Cd where Race = :OldRace_Cd "};
    // Differs from DuplicateParam by an underscore: NewRaceCd belongs to the duplicate query,
    // NewRace_Cd to the update. Each name must follow its own SQL.
    C.NewParam = "NewRace_Cd";
    C.OldParam = "OldRace_Cd";
    D.Change = C;
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditMaritalStatus", "Add and Edit Marital Status Codes",
                     "Marital_Status"};
    // Marital_St in Clients holds the Marital_ID of this table, so the parameter and the field
    // have different names. This editor has no number settings.
    D.Guards = {{gkBlocking, "Select Person_ID from Clients where Marital_St = :Marital_St",
                 "Marital_St", "Marital_ID",
                 "The Marital Status you are deleting is in use by at least one Client.\r\nAs "
                 "long as any Clients have this Marital Status you can not delete it."}};
    TCodeChange C;
    C.Field = "Marital_ID";
    C.DuplicateSQL = "Select * from Marital_Status where Marital_ID = :NewMaritalSt_Cd ";
    // The duplicate query and the update use the same parameter name here, unlike the race editor.
    C.DuplicateParam = "NewMaritalSt_Cd";
    C.UsersSQL = "Select Person_ID from Clients where Marital_St = :Marital_St";
    C.UsersParam = "Marital_St";
    C.Confirmation =
        "The Marital Status Code you are changing is in use by at least one client.\r\nThe "
        "current data must be updated to reflect this change. \r\nProceed with the change?";
    C.Updates = {
        " Update Clients set Marital_St = :NewMaritalSt_Cd where Marital_St = :OldMaritalSt_Cd "};
    C.NewParam = "NewMaritalSt_Cd";
    C.OldParam = "OldMaritalSt_Cd";
    D.Change = C;
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditStopReasons", "Stop Reasons", "StopReasons"};
    D.NumberField = "Stop_ID";
    D.NumberSQL = "select max( Stop_ID ) from StopReasons";
    D.NumberColumn = "Max Of Stop_ID";
    // Clients keep the Stop_ID in Stop_Code. No code change is described for this table, so a
    // changed Stop_ID has no update statements to carry it into Clients.
    D.Guards = {{gkBlocking, "Select Person_ID from Clients where Stop_Code = :Stop_Code",
                 "Stop_Code", "Stop_ID",
                 "The Stop Reason you are deleting is in use by at least one Client.\r\nAs long "
                 "as any Clients are assigned to this Stop Reason you can not delete it."}};
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditEventCodes", "Event Code Maintenance", "EventCds"};
    D.NumberField = "Event_ID";
    D.NumberSQL = "select max( Event_id ) from EventCds";
    D.NumberColumn = "Max Of Event_id";
    // Two separate uses block the deletion: as the default event of a service, and in recorded
    // events. Both look for the same Event_ID, but under different column names.
    D.Guards = {
        {gkBlocking, "Select RecordID from Services where Default_Event = :Default_Event",
         "Default_Event", "Event_ID",
         "The Event Code you are deleting is in use by at least one Service.\r\nAs long as any "
         "Services use this as their default event you can not delete it."},
        {gkBlocking, "Select RecordID from Events where Event_ID = :Event_ID", "Event_ID",
         "Event_ID",
         "The Event Code you are deleting has Events which use it. As long as any \r\nEvents use "
         "this code then you can not delete it."},
    };
    Add(D);
  }
  {
    // Has numbering but no guards, so this row names no query for users of a staff record.
    TCodeEditorDef D{"TFormEditStaff", "Staff Maintenance", "Staff"};
    D.NumberField = "Staff_ID";
    D.NumberSQL = "select max( Staff_id ) from Staff";
    D.NumberColumn = "Max Of Staff_id";
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditZIPs", "ZIP Code Maintenance", "Zips"};
    // IndexName gives an index by its name, while IndexFieldNames, used further down, gives the
    // columns to order by. No row sets both.
    D.IndexName = "ZIP";
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditConditions", "Conditions for Certification", "Conditions"};
    D.IndexName = "Condition";
    // In each list that has both kinds, the blocking guards stand before the confirming ones. Keep
    // that order when adding one: taken in turn, a refusal then comes before the user is asked to
    // confirm anything.
    D.Guards = {
        {gkBlocking, "Select Record_ID from ServiceConditions where Condition_ID = :Condition_ID",
         "Condition_ID", "Condition_ID",
         "The Condition you are deleting is in use by at least one Service.\r\nAs long as any "
         "Services are assigned to this Condition you can not delete it."},
        {gkConfirming,
         "Select ConditionUse_ID from ConditionUses where Condition_ID = :Condition_ID",
         "Condition_ID", "Condition_ID",
         "The Condition you are deleting has Client Applications which use it. If you "
         "\r\ndelete it then the Condition for the Applications using it will be "
         "\r\nunidentified. Proceed with the deletion anyway?"},
    };
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditDocs", "Edit Client Documents", "Docs"};
    D.IndexName = "Doc_Name";
    // Both queries look in link tables. ServiceDocs, a service's required use, blocks; DocUses,
    // the use by client applications, only asks.
    D.Guards = {
        {gkBlocking, "Select Record_ID from ServiceDocs where Doc_ID = :Doc_ID", "Doc_ID", "Doc_ID",
         "The Document you are deleting is in use by at least one Service.\r\nAs long as any "
         "Services are assigned to this Document you can not delete it."},
        {gkConfirming, "Select DocUse_ID from DocUses where Doc_ID = :Doc_ID", "Doc_ID", "Doc_ID",
         "The Document you are deleting has Client Applications which use it. If you \r\ndelete "
         "it then the Document for the Applications using it will be \r\nunidentified. Proceed "
         "with the deletion anyway?"},
    };
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditCuisines", "Edit Cuisines", "Cuisines"};
    // A cuisine still assigned to a client blocks, while one found only in delivery records can go
    // after a confirmation. HasDeliveries words that question.
    D.Guards = {
        {gkBlocking, "Select Cuisine_ID from Clients where Cuisine_ID = :Cuisine_ID", "Cuisine_ID",
         "Cuisine_ID",
         "The Cuisine you are deleting is in use by at least one Client.\r\nAs long as any "
         "Clients are assigned to this Cuisine you can not delete it."},
        {gkConfirming, "Select Cuisine_ID from Deliveries where Cuisine_ID = :Cuisine_ID",
         "Cuisine_ID", "Cuisine_ID", HasDeliveries("Cuisine", "Cuisine")},
    };
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditDiseases", "Disease Maintenance", "Diseases"};
    D.IndexName = "DISEASE";
    // The link between clients and diseases is a table of its own, so the query reads
    // Client_Diseases and not a column of Clients.
    D.Guards = {{gkBlocking, "Select Person_ID from Client_Diseases where Disease_ID = :Disease_ID",
                 "Disease_ID", "Disease_ID",
                 "The Disease you are deleting is in use by at least one Client.\r\nAs long as "
                 "any Clients are assigned to this Disease you can not delete it."}};
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditColdBagCodes", "Cold Bag Codes", "Cold_Bag_Codes"};
    // Cold_Bag_ID in Clients and Deliveries refers to Record_ID here, so the fourth entry differs
    // from the parameter name. The noun is passed in lower case because it falls in the middle of
    // the sentence.
    D.Guards = {
        {gkBlocking, "Select Person_ID from Clients where Cold_Bag_ID = :Cold_Bag_ID",
         "Cold_Bag_ID", "Record_ID",
         "The Cold Bag you are deleting is in use by at least one Client.\r\nAs long as any "
         "Clients are assigned to this Cold Bag you can not delete it."},
        {gkConfirming, "Select Deliv_ID from Deliveries where Cold_Bag_ID = :Cold_Bag_ID",
         "Cold_Bag_ID", "Record_ID", HasDeliveries("Cold Bag", "cold bag")},
    };
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditCaseManagementContactTypes", "Edit Case Management Contact Types",
                     "Case_Management_Choices"};
    D.IndexName = "CONTACT_CD";
    // This editor and the next share the table Case_Management_Choices, and the filter alone
    // separates their rows: USAGE 'C' here, 'E' there. Without it each would list the other's
    // codes.
    D.Filter = "USAGE='C'";
    D.Guards = {{gkBlocking, "Select Record_ID from Events where Contact_Method = :Contact_Method",
                 "Contact_Method", "CONTACT_CD",
                 "The Contact Method you are deleting is in use by at least one case management "
                 "event.\r\nAs long as any case management events have this Contact Method you "
                 "can not delete it."}};
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditCaseManagementEventCodes", "Edit Case Management Events",
                     "Case_Management_Choices"};
    D.IndexFieldNames = "CONTACT_CD";
    D.Filter = "USAGE='E'";
    // The field is CONTACT_CD as in the editor above, but event codes are stored in Contact_Type
    // and contact methods in Contact_Method. Swapping the two columns would check the wrong use.
    D.Guards = {{gkBlocking, "Select Record_ID from Events where Contact_Type = :Contact_Type",
                 "Contact_Type", "CONTACT_CD",
                 "The Event Type you are deleting is in use by at least one case management "
                 "event.\r\nAs long as any case management events have this Event Type you can "
                 "not delete it."}};
    Add(D);
  }
  {
    // Needs only an order by name: no numbering, guards or code change.
    TCodeEditorDef D{"TFormEditSQLStatements", "Maintain SQL Queries", "Queries"};
    D.IndexFieldNames = "QUERY_NAME";
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditRoutes", "Add and Edit Routes", "Routes"};
    D.IndexName = "ROUTE_ID";
    // The row carries the code change but no guards. Route codes are typed keys copied into other
    // tables, which is why the change is the longest of the family.
    D.Change = RouteChange();
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditLocations", "Location and Site Maintenance", "Locations"};
    D.NumberField = "Location_ID";
    D.NumberSQL = "Select Max( Location_ID ) from Locations";
    D.NumberColumn = "Max Of Location_id";
    // A location is used in two roles: as the distribution centre of a route, which blocks, and as
    // the place of an event, which asks. Dist_Center_ID and Loc_Code both hold a Location_ID.
    D.Guards = {
        {gkBlocking, "Select RecordID from Routes where Dist_Center_ID = :Dist_Center_ID",
         "Dist_Center_ID", "Location_ID",
         "The Distribution Center you are deleting is in use by at least one Route.\r\nAs long "
         "as any Routes use this Distribution Center you can not delete it."},
        {gkConfirming, "Select Record_ID from Events where Loc_Code = :Loc_Code", "Loc_Code",
         "Location_ID",
         "The Location you are deleting has Counseling Events which use it. If you \r\ndelete it "
         "then the Location for the Events using it will be \r\nunidentified. Proceed with the "
         "deletion anyway?"},
    };
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditServices", "Services Maintenance", "Services"};
    D.NumberField = "Service_ID";
    D.NumberSQL = "select max( Service_ID ) from Services";
    D.NumberColumn = "Max Of Service_ID";
    // Three uses of a service, each through a Svcs_Used column that holds the Service_ID. Clients
    // and episodic deliveries not yet marked fulfilled block; entries in Deliveries only ask. An
    // episodic delivery with Fulfilled 'Y' does not stand in the way.
    D.Guards = {
        {gkBlocking, "Select Person_ID from Clients where Svcs_Used = :Svcs_Used", "Svcs_Used",
         "Service_ID",
         "The Service you are deleting is in use by at least one Client.\r\n As long as any "
         "Clients are assigned to this Service you can not delete it."},
        {gkBlocking,
         "Select RecordID from EpisodicDeliveries where Svcs_Used = :Svcs_Used and not "
         "Fulfilled= 'Y' ",
         "Svcs_Used", "Service_ID",
         "The Service you are deleting is in use by at least one Uncredited Episodic "
         "Delivery.\r\nAs long as any uncredited deliveries are assigned to this Service you can "
         "not delete it."},
        {gkConfirming, "Select Deliv_ID from Deliveries where Svcs_Used = :Svcs_Used", "Svcs_Used",
         "Service_ID", HasDeliveries("Service", "Service")},
    };
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditMealItem", "Add and Edit Meal Items", "Items"};
    D.NumberField = "Item_ID";
    D.NumberSQL = "select max( Item_id ) from Items";
    D.NumberColumn = "Max Of Item_id";
    // The first query covers services and clients together, since Default_Items is the table
    // behind both. Lists refer to the item through Item_to_Deliver, and past deliveries through
    // the rows of Delivered_Items.
    D.Guards = {
        {gkBlocking, "Select RecordID from Default_Items where Item_ID = :Item_ID", "Item_ID",
         "Item_ID",
         "The Item you are deleting is in use by at least one Service or Client.\r\nAs long as "
         "any Services or Clients are using this Item you can not delete it."},
        {gkBlocking, "Select Record_ID from Lists where Item_to_Deliver = :Item_to_Deliver",
         "Item_to_Deliver", "Item_ID",
         "The Item you are deleting is used as by at least one List.\r\nAs long as any Lists "
         "are using this Item you can not delete it."},
        {gkConfirming, "Select RecordID from Delivered_Items where Item_ID = :Item_ID", "Item_ID",
         "Item_ID", HasDeliveries("Item", "Item")},
    };
    Add(D);
  }
  {
    TCodeEditorDef D{"TFormEditFundingSources", "Funding Sources Maintenance", "Fundsrcs"};
    D.IndexName = "FUND_ID";
    D.NumberField = "Fund_ID";
    D.NumberSQL = "select max( Fund_ID ) from FundSrcs";
    D.NumberColumn = "Max Of Fund_ID";
    // A funding source is referred to in two ways. Default_Funding_Source in Services is matched
    // with Fund_ID, while FundUses, Deliveries and Events are matched with Fund_CD. The fourth
    // entry of each guard must therefore name the right one of the two.
    D.Guards = {
        {gkBlocking,
         "Select Default_Funding_Source from Services where Default_Funding_Source = :Fund_ID",
         "Fund_ID", "Fund_ID",
         "The Funding you are deleting is the default funding for at least one service.\r\nAs "
         "long as any services have this funding you can not delete it."},
        {gkBlocking, "Select RecordID from FundUses where Fund_CD = :Fund_CD", "Fund_CD", "Fund_CD",
         "The Funding you are deleting has Clients assigned to it.\r\nAs long as any Clients "
         "have this funding you can not delete it."},
        {gkConfirming, "Select RecordID from Deliveries where Funding_Desc = :Funding_Desc",
         "Funding_Desc", "Fund_CD",
         "The Funding you are deleting has deliveries which use it. If you \r\ndelete it then "
         "the Funding for the deliveries using it will be \r\nunidentified. Proceed with the "
         "deletion anyway?"},
        {gkConfirming, "Select RecordID from Events where Funding_Desc = :Funding_Desc",
         "Funding_Desc", "Fund_CD",
         "The Funding you are deleting has events which use it. If you \r\ndelete it then the "
         "Funding for the events using it will be \r\nunidentified. Proceed with the deletion "
         "anyway?"},
    };
    // The change concerns Fund_CD alone, so references by Fund_ID need no update statement.
    D.Change = FundChange();
    Add(D);
  }
  // Three names and nothing more: no index, numbering, guards or change in this row.
  Add({"TFormEditColdBagCodeUsage", "Cold Bag Code Usage", "Cold_Bag_Usage"});
  return F;
}

}  // namespace

// The table is built on the first call and kept until the program ends. Initialising a local
// static is thread-safe in C++11 and later, and since the vector is const, references to its rows
// stay valid.
const std::vector<TCodeEditorDef>& CodeEditorFamily() {
  static const std::vector<TCodeEditorDef> Family = MakeFamily();
  return Family;
}

// Walks the rows in order and compares the whole name, case included: "TFormEditRace" finds the
// first row, "TFormEditrace" finds none. An unknown name throws and does not return an empty
// definition, so a caller with an unsure name must be ready to catch. The reference points into
// the static table and need not be copied to be kept.
const TCodeEditorDef& CodeEditorDef(std::string_view FormClass) {
  for (const TCodeEditorDef& D : CodeEditorFamily())
    if (D.FormClass == FormClass) return D;
  throw std::invalid_argument("No code-table editor " + std::string(FormClass));
}

}  // namespace bv
