/*
 * Reads a client's deliveries and items into plain structs, and carries out the corrections staff
 * make to them. The read functions run a query through TStatement and copy each row out, and those
 * structs later come back to the operations as the source of keys, dates and quantities. The item
 * operations share RunShowingError, which wraps their statements in one transaction and turns a
 * failure into a message, while DeleteDelivery has a transaction and message of its own.
 * TFundingChanges stands apart: Posted collects edits in a memory table, and nothing reaches
 * Deliveries until Write runs.
 */
#include "deliveries/recorded_deliveries_rules.h"

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// The outer join keeps a delivery whose service has no Services row, with Service_Desc null. The
// text ends in a blank because both callers append their where clause directly to it.
constexpr std::string_view DeliveryColumns =
    "select D.Deliv_Dt, D.Svcs_Used, D.Delivery_Type, D.DOW, D.Address_Overridden, D.Route_ID, "
    "D.Stop, D.Number_Meals, D.Custom_Items, D.Diet_Descr, D.Delivery_Status, D.Deliv_ID, "
    "D.Person_ID, D.Funding_Desc, S.Service_Desc from Deliveries D left outer join Services S "
    "on (S.Service_ID = D.Svcs_Used) ";

// Fields are found by name, so the order of DeliveryColumns is free, but each name read here has
// to be in it.
TRecordedDelivery DeliveryOf(cairn::TDataSet& Row) {
  TRecordedDelivery D;
  D.DelivDt = DateOf(Row.FieldByName("Deliv_Dt")).value_or(0);
  D.SvcsUsed = IntegerOf(Row.FieldByName("Svcs_Used"));
  D.DeliveryType = Row.FieldByName("Delivery_Type")->AsString();
  D.DOW = Row.FieldByName("DOW")->AsString();
  D.AddressOverridden = FlagOf(Row.FieldByName("Address_Overridden"));
  D.RouteID = Row.FieldByName("Route_ID")->AsString();
  D.Stop = FloatOf(Row.FieldByName("Stop"));
  D.NumberMeals = IntegerOf(Row.FieldByName("Number_Meals"));
  D.CustomItems = FlagOf(Row.FieldByName("Custom_Items"));
  D.DietDescr = Row.FieldByName("Diet_Descr")->AsString();
  D.DeliveryStatus = Row.FieldByName("Delivery_Status")->AsString();
  D.DelivID = Row.FieldByName("Deliv_ID")->AsLargeInt();
  D.PersonID = IntegerOf(Row.FieldByName("Person_ID"));
  D.FundingDesc = Row.FieldByName("Funding_Desc")->AsString();
  D.ServiceDesc = Row.FieldByName("Service_Desc")->AsString();
  return D;
}

}  // namespace

// The comparison is strict: with Days 45 and today as day 1000, the bound is 955 and the list
// starts at day 956, so today is the 45th day. There is no upper bound, so deliveries dated ahead
// are listed too. Deliv_ID settles the order within one date.
std::vector<TRecordedDelivery> ReadRecentDeliveries(TDataModule1& Module, int32_t PersonID,
                                                    int32_t Days) {
  std::vector<TRecordedDelivery> Rows;
  TStatement(Module).ForEach(
      std::string(DeliveryColumns) +
          "where D.Person_ID = :Person_ID and D.Deliv_Dt > :Since order by D.Deliv_Dt desc, "
          "D.Deliv_ID desc",
      {{"Person_ID", PersonID}, {"Since", TDateValue{cairn::Today() - Days}}},
      [&](cairn::TDataSet& Row) { Rows.push_back(DeliveryOf(Row)); });
  return Rows;
}

std::vector<TRecordedDelivery> ReadAllDeliveries(TDataModule1& Module, int32_t PersonID) {
  std::vector<TRecordedDelivery> Rows;
  TStatement(Module).ForEach(
      std::string(DeliveryColumns) +
          "where D.Person_ID = :Person_ID order by D.Deliv_Dt, D.Deliv_ID",
      {{"Person_ID", PersonID}}, [&](cairn::TDataSet& Row) { Rows.push_back(DeliveryOf(Row)); });
  return Rows;
}

std::optional<cairn::TDateTime> LastDeliveryDate(TDataModule1& Module, int32_t PersonID) {
  std::optional<cairn::TDateTime> Last;
  // An aggregate without group by gives one row even for a person with no deliveries, its value
  // null. Whether Last stays empty is therefore decided by DateOf, not by the number of rows.
  TStatement(Module).ForEach("Select Max( Deliv_Dt ) from Deliveries where Person_ID = :Person_ID",
                             {{"Person_ID", PersonID}},
                             [&](cairn::TDataSet& Row) { Last = DateOf(Row.Fields()[0]); });
  return Last;
}

std::string LastDeliveryText(std::optional<cairn::TDateTime> Date) {
  return Date ? cairn::FormatDateTime("dddd, mmmm d, yyyy", *Date) : std::string();
}

std::vector<std::string> FundingCodes(TDataModule1& Module) {
  std::vector<std::string> Codes;
  TStatement(Module).ForEach("select Fund_Cd from Fundsrcs", {},
                             [&](cairn::TDataSet& Row) {
                               Codes.push_back(Row.Fields()[0]->AsString());
                             });
  return Codes;
}

// Only the table's layout is set up here; Open makes it usable. Record_ID numbers the rows as they
// are appended and is the primary key, which keeps them in posting order for Write. Funding_Desc
// holds at most three characters.
TFundingChanges::TFundingChanges(TDataModule1& Module)
    : FModule(Module), FTable(NewMemoryTable(Module, "TableFundingChanges")) {
  cairn::TCairnTable& T = *FTable;
  T.TableFieldDefs().Add("Record_ID", cairn::ftAutoInc, 0, true);
  T.TableFieldDefs().Add("Deliv_ID", cairn::ftLargeint, 0, true);
  T.TableFieldDefs().Add("Funding_Desc", cairn::ftString, 3);
  T.IndexDefs().Add("", "Record_ID", cairn::TIndexOptions().Include(cairn::ixPrimary));
}

// An exception leaving a destructor would end the program, so a failure to close is swallowed.
// Changes still in the table are not written here; the owner has to call Write first.
TFundingChanges::~TFundingChanges() {
  try {
    FModule.CloseTable(*FTable);
  } catch (...) {
  }
}

void TFundingChanges::Open() {
  cairn::TCairnTable& T = *FTable;
  if (!T.Active()) FModule.OpenTable(T, false);
  // The loop has no Next because Delete brings the following row under the cursor. Whatever was
  // recorded and not yet written is dropped here, so Write belongs before a second Open.
  T.First();
  while (!T.Eof()) T.Delete();
}

void TFundingChanges::Posted(int64_t DelivID, std::string_view OldCode, std::string_view NewCode) {
  if (OldCode == NewCode) return;
  cairn::TCairnTable& T = *FTable;
  // Open empties the table, so it is called only when the table is not active; otherwise each post
  // would wipe out the ones before it.
  if (!T.Active()) Open();
  // Rows are appended without looking for an earlier one of the same delivery. A code changed from
  // A to B and back to A leaves two rows, B then A, and Write ends on A.
  T.Append();
  T.FieldByName("Deliv_ID")->SetAsLargeInt(DelivID);
  T.FieldByName("Funding_Desc")->SetAsString(NewCode);
  T.Post();
}

size_t TFundingChanges::Count() {
  // The record count is asked of an open table only; before Open there is nothing pending, hence
  // 0.
  return FTable->Active() ? size_t(FTable->RecordCount()) : 0;
}

void TFundingChanges::Write() {
  cairn::TCairnTable& T = *FTable;
  if (!T.Active()) return;
  TStatement S(FModule);
  // A change is taken off the table once written, so a failure part-way leaves only the rest.
  T.First();
  while (!T.Eof()) {
    // If this statement raises, the Delete below is not reached, so the failed change stays first
    // in the table and a later Write starts with it again.
    S.Exec("Update Deliveries set Funding_Desc = :Funding_Desc where Deliv_ID = :Deliv_ID",
           {{"Funding_Desc", T.FieldByName("Funding_Desc")->AsString()},
            {"Deliv_ID", T.FieldByName("Deliv_ID")->AsLargeInt()}});
    T.Delete();
  }
}

// Fields are read by position here, so the select list and the indexes 0 to 8 have to be changed
// together.
std::vector<TDeliveredItem> ReadDeliveredItems(TDataModule1& Module, int64_t DelivID) {
  std::vector<TDeliveredItem> Rows;
  TStatement(Module).ForEach(
      "select DI.Record_ID, DI.Deliv_ID, DI.Person_ID, DI.Deliv_Dt, DI.DOW, DI.Quantity, "
      "DI.Item_ID, I.Meal_Item, I.Number_Meals from Delivered_Items DI left outer join Items I "
      "on (I.Item_ID = DI.Item_ID) where DI.Deliv_ID = :Deliv_ID order by DI.Record_ID",
      {{"Deliv_ID", DelivID}}, [&](cairn::TDataSet& Row) {
        TDeliveredItem I;
        I.RecordID = IntegerOf(Row.Fields()[0]);
        I.DelivID = Row.Fields()[1]->AsLargeInt();
        I.PersonID = IntegerOf(Row.Fields()[2]);
        I.DelivDt = DateOf(Row.Fields()[3]).value_or(0);
        I.DOW = Row.Fields()[4]->AsString();
        I.Quantity = IntegerOf(Row.Fields()[5]);
        // A null Item_ID leaves ItemID without a value, which keeps it apart from an item numbered
        // 0.
        if (!Row.Fields()[6]->IsNull()) I.ItemID = Row.Fields()[6]->AsInteger();
        I.MealItem = Row.Fields()[7]->AsString();
        I.ItemMeals = IntegerOf(Row.Fields()[8]);
        Rows.push_back(std::move(I));
      });
  return Rows;
}

// Three of "Soup" give "Moving 3 Soup(s)", one gives "Moving 1 Soup".
std::string MovingLabel(const TDeliveredItem& Item) {
  return "Moving " + std::to_string(Item.Quantity) + " " + Item.MealItem +
         (Item.Quantity >= 2 ? "(s)" : "");
}

std::string DeleteDeliveryQuestion(const TRecordedDelivery& Delivery) {
  return "Delete the " + ShortDateText(Delivery.DelivDt) +
         " delivery?\r\nA deletion can not be reversed!";
}

// The person and client ID kept here serve DeleteDelivery and its History row. The item operations
// work from the delivery or item they are given.
TRecordedDeliveriesRules::TRecordedDeliveriesRules(TDataModule1& Module, int32_t PersonID,
                                                   std::string ClientID)
    : FModule(Module), FPersonID(PersonID), FClientID(std::move(ClientID)) {}

// The question comes before the transaction, so none is held open while the dialog waits. Inside,
// the requests and the event are dealt with while the delivery still exists, then come the History
// row, the items and last the delivery itself. A failure in one step undoes the others.
bool TRecordedDeliveriesRules::DeleteDelivery(const TRecordedDelivery& Delivery) {
  if (FModule.Prompt().Ask(pkConfirmation, DeleteDeliveryQuestion(Delivery), pbYesNo) != paYes)
    return false;
  // Letter is matched with the Delivery_Type of the requests as a whole, but only with the second
  // character of the Delivery_Type stored in Deliveries.
  const std::string Letter = HowReceived(Delivery.DeliveryType);
  const std::string Kind = RequestKind(Delivery.DeliveryType);
  const TDateValue Date{Delivery.DelivDt};
  try {
    InOneTransaction(FModule, [&] {
      TStatement S(FModule);
      // Only the requests this delivery fulfilled open again: those of its service and, for a
      // credited request, of its schedule kind; another service's request of the day stays
      // fulfilled by its own delivery.
      const std::string Reopen =
          "Update EpisodicDeliveries set Fulfilled = '' where Deliv_Date = :Delivery_Date and "
          "Person_ID = :Person_ID and Delivery_Type = :Delivery_Type and Svcs_Used = :Svcs_Used";
      // An empty Kind means the request is looked for without a Schedule_Type condition; passing
      // it as an empty value would instead demand requests whose kind is empty.
      if (Kind.empty())
        S.Exec(Reopen, {{"Delivery_Date", Date},
                        {"Person_ID", FPersonID},
                        {"Delivery_Type", Letter},
                        {"Svcs_Used", Delivery.SvcsUsed}});
      else
        S.Exec(Reopen + " and Schedule_Type = :Schedule_Type",
               {{"Delivery_Date", Date},
                {"Person_ID", FPersonID},
                {"Delivery_Type", Letter},
                {"Svcs_Used", Delivery.SvcsUsed},
                {"Schedule_Type", Kind}});
      const int32_t Event =
          S.Integer("Select Default_Event from Services where Service_ID = :iService_ID",
                    {{"iService_ID", Delivery.SvcsUsed}})
              .value_or(0);
      // The service's event of the day goes while its delivery of this type still exists.
      const int32_t Recorded =
          S.Integer("select count(*) from Deliveries where (Deliveries.Deliv_Dt = :dChosen_Date) "
                    "and (Deliveries.Person_ID = :Person_ID) and "
                    "(Substring(Deliveries.Delivery_Type from 2 for 1) = :Delivery_Type)",
                    {{"dChosen_Date", Date}, {"Person_ID", FPersonID}, {"Delivery_Type", Letter}})
              .value_or(0);
      // The count has to be taken before the delivery is deleted, because it includes that
      // delivery. Taken afterwards, the day's only delivery of the type would count 0 and its
      // event would stay behind.
      if (Recorded > 0)
        S.Exec("delete from Events where (Events.Person_ID = :Person_ID) and (Events.Event_Date = "
               ":dChosen_Date) and (Events.Event_ID = :iEvent_ID)",
               {{"Person_ID", FPersonID}, {"dChosen_Date", Date}, {"iEvent_ID", Event}});
      const std::string DateText = ShortDateText(Delivery.DelivDt);
      // Letters other than W and D go into the text as they are: C gives the short date followed
      // by " C deleted."
      std::string EventText = Letter == "W"   ? "Walk-in credits for " + DateText + " deleted."
                              : Letter == "D" ? "Delivery credits for " + DateText + " deleted."
                                              : DateText + " " + Letter + " deleted.";
      AddHistoryRow(FModule, FPersonID, FClientID, EventText, Delivery.DelivDt);
      // Items go before their delivery, so at no point does a Delivered_Items row refer to a
      // delivery that is gone.
      S.Exec("Delete from Delivered_Items where Deliv_ID = :Deliv_ID",
             {{"Deliv_ID", Delivery.DelivID}});
      S.Exec("Delete from Deliveries where Deliv_ID = :Deliv_ID", {{"Deliv_ID", Delivery.DelivID}});
    });
  } catch (const cairn::EAbort&) {
    // An abort is passed on to the caller without a message. This handler has to stay ahead of the
    // general one, which would report it as a failed deletion and return false.
    throw;
  } catch (const std::exception&) {
    FModule.Prompt().Show(pkError, DeleteDeliveryFailedText);
    return false;
  }
  return true;
}

// The common frame of EditQuantity, AddItem, RemoveItem and MoveItem. Work can report failure only
// by throwing, since nothing else it does is looked at; true means the transaction ended normally.
// Unlike DeleteDelivery, the exception's own text is shown.
bool TRecordedDeliveriesRules::RunShowingError(const std::function<void()>& Work) {
  try {
    InOneTransaction(FModule, Work);
    return true;
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
}

namespace {

// The sum is made by the database on the value it holds at that moment. It opens no transaction
// itself, so it belongs inside the one that changes the item, or count and items could part.
void ChangeMeals(TStatement& S, int64_t DelivID, int32_t Change) {
  if (Change == 0) return;
  S.Exec("Update Deliveries set Number_Meals = Number_Meals + :iMealsChange where Deliv_ID = "
         ":Deliv_ID",
         {{"iMealsChange", Change}, {"Deliv_ID", DelivID}});
}

}  // namespace

// Both updates use the difference from the quantity that was read. Going from 2 to 5 of an item
// worth 2 meals gives Change 3, so the quantity rises by 3 and the meals by 6; going from 5 to 1
// gives -4 and -8.
bool TRecordedDeliveriesRules::EditQuantity(const TDeliveredItem& Item, int32_t NewQuantity) {
  const int32_t Change = NewQuantity - Item.Quantity;
  return RunShowingError([&] {
    TStatement S(FModule);
    if (Item.ItemMeals > 0) ChangeMeals(S, Item.DelivID, Change * Item.ItemMeals);
    S.Exec("Update Delivered_Items set Quantity = Quantity + :iChange where Record_ID = "
           ":Record_ID",
           {{"iChange", Change}, {"Record_ID", Item.RecordID}});
  });
}

bool TRecordedDeliveriesRules::AddItem(const TRecordedDelivery& Delivery, int32_t ItemID,
                                       int32_t Quantity) {
  return RunShowingError([&] {
    TStatement S(FModule);
    // The item row carries its own copy of the delivery's person, service, date and weekday, all
    // taken from the delivery passed in.
    S.Exec("Insert into Delivered_Items (Deliv_ID, Person_ID, Congregate, Service_ID, Deliv_dt, "
           "DOW, Quantity, Item_ID, Modified_Ml, Sort_Order) values (:Deliv_ID, :Person_ID, "
           "false, :Service_ID, :Deliv_Dt, :DOW, :Quantity, :Item_ID, false, 1)",
           {{"Deliv_ID", Delivery.DelivID},
            {"Person_ID", Delivery.PersonID},
            {"Service_ID", Delivery.SvcsUsed},
            {"Deliv_Dt", TDateValue{Delivery.DelivDt}},
            {"DOW", Delivery.DOW},
            {"Quantity", Quantity},
            {"Item_ID", ItemID}});
    // The meals per unit are looked up because the caller gives only the item's ID. Three units of
    // a 2-meal item add 6; an item without a meal number gives 0 and leaves the count alone.
    const int32_t Meals =
        S.Integer("Select Number_Meals from Items where Item_ID = :Item_ID", {{"Item_ID", ItemID}})
            .value_or(0);
    if (Meals > 0) ChangeMeals(S, Delivery.DelivID, Quantity * Meals);
  });
}

bool TRecordedDeliveriesRules::RemoveItem(const TDeliveredItem& Item) {
  if (FModule.Prompt().Ask(pkConfirmation, RemoveItemQuestionText, pbYesNo) != paYes)
    return false;
  return RunShowingError([&] {
    TStatement S(FModule);
    // The item's whole share is taken off: 3 units at 2 meals change the count by -6.
    if (Item.TotalMeals() > 0) ChangeMeals(S, Item.DelivID, -Item.TotalMeals());
    S.Exec("Delete from Delivered_Items where Record_ID = :Record_ID",
           {{"Record_ID", Item.RecordID}});
  });
}

// Both ends belong to the range: for an item of day 100 it runs from 86 to 114. Leaving out day
// 100 drops the item's own delivery and also others of that day.
std::vector<TMoveCandidate> TRecordedDeliveriesRules::MoveCandidates(const TDeliveredItem& Item) {
  std::vector<TMoveCandidate> Rows;
  TStatement(FModule).ForEach(
      "Select Deliv_Dt, Deliv_ID, DOW from Deliveries where Person_ID = :Person_ID and Deliv_Dt "
      ">= :dStart and Deliv_Dt <= :dEnd and not (Deliv_Dt = :dExclude) order by Deliv_Dt, "
      "Deliv_ID",
      {{"Person_ID", Item.PersonID},
       {"dStart", TDateValue{Item.DelivDt - 14}},
       {"dEnd", TDateValue{Item.DelivDt + 14}},
       {"dExclude", TDateValue{Item.DelivDt}}},
      [&](cairn::TDataSet& Row) {
        // The struct starts with the ID while the query starts with the date, hence index 1 before
        // index 0.
        Rows.push_back({Row.Fields()[1]->AsLargeInt(), DateOf(Row.Fields()[0]).value_or(0),
                        Row.Fields()[2]->AsString()});
      });
  return Rows;
}

bool TRecordedDeliveriesRules::MoveItem(const TDeliveredItem& Item, const TMoveCandidate& To) {
  return RunShowingError([&] {
    TStatement S(FModule);
    // Date and weekday are rewritten along with Deliv_ID, since the item row holds copies that
    // would otherwise still describe the old delivery.
    S.Exec("Update Delivered_Items set Deliv_ID = :Deliv_ID, Deliv_Dt = :Deliv_Dt, DOW = :DOW "
           "where Record_ID = :Record_ID",
           {{"Deliv_ID", To.DelivID},
            {"Deliv_Dt", TDateValue{To.DelivDt}},
            {"DOW", To.DOW},
            {"Record_ID", Item.RecordID}});
    // What one delivery loses the other gains: an item of 4 meals gives -4 and +4, so the two
    // counts together stay the same.
    if (Item.ItemMeals > 0) {
      ChangeMeals(S, Item.DelivID, -Item.TotalMeals());
      ChangeMeals(S, To.DelivID, Item.TotalMeals());
    }
  });
}

}  // namespace bv
