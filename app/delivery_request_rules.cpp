/*
 * Guards the editing of delivery requests and writes delivery details back to the client record.
 * Bind hooks the two request queries: opening sets the date's display format, editing is refused
 * for credited rows, and posting checks for blanks, fills defaults and moves the date into the
 * client's service period. Those defaults and limits come from the current row of TableClients, so
 * it has to stand on the request's client. ReadDeliverySnapshot takes a client's details as plain
 * values, and MigrateDeliveryInfo writes such a snapshot into TableClients.
 */
#include "app/delivery_request_rules.h"

#include <cmath>

#include "app/data_module1.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/format_settings.h"

namespace bv {

namespace {

// Matched by position with StopFields and with the snapshot's Routes and Stops: 0 to 6 run from
// Monday to Sunday, 7 is the DEF pair. Any reordering has to be made in both arrays.
constexpr const char* RouteFields[] = {"MON_RTE", "TUE_RTE", "WED_RTE", "THU_RTE",
                                       "FRI_RTE", "SAT_RTE", "SUN_RTE", "DEF_RTE"};
constexpr const char* StopFields[] = {"MON_STOP", "TUE_STOP", "WED_STOP", "THU_STOP",
                                      "FRI_STOP", "SAT_STOP", "SUN_STOP", "DEF_STOP"};

// The exception stops the edit or post under way; its text is empty because the user has already
// seen the warning.
void Refuse(TDataModule1& Module, std::string_view Text) {
  Module.Prompt().Show(pkWarning, Text);
  throw EAbort("");
}

// An empty text clears the field, the counterpart of the empty string ReadDeliverySnapshot makes
// of a null date.
void SetDateFromText(cairn::TField& Field, const std::string& Text) {
  if (Text.empty())
    Field.Clear();
  else
    Field.SetAsDateTime(cairn::StrToDate(Text));
}

}  // namespace

const TDeliveryRequestTexts& DeliveryRequestTexts(TDeliveryRequestList List) {
  static const TDeliveryRequestTexts Episodic{
      "The Service for a scheduled delivery cannot be left blank!",
      "The Route for a scheduled delivery cannot be left blank!",
      "The Delivery Date for a scheduled delivery cannot be left blank!",
      "The Delivery Type for a scheduled delivery cannot be left blank!",
      "An episodic delivery can't be edited once it has been credited.",
      "An episodic delivery can't occur PriorData to a client's Start Date. This Delivery Date "
      "will now be set to this client's Start Date.",
      "An episodic delivery can't occur after a client's Stop Date. This Delivery Date will now "
      "be set to this client's Stop Date."};
  static const TDeliveryRequestTexts Scheduled{
      "The Service for a delivery request cannot be left blank!",
      "The Route for a delivery request cannot be left blank!",
      "The Delivery Date for a delivery request cannot be left blank!",
      "The Delivery Type for a delivery request  cannot be left blank!",
      "A scheduled delivery request can't be edited once it has been credited.",
      "A scheduled delivery can't occur prior to a client's Start Date. This Delivery Date will "
      "now be set to this client's Start Date.",
      "A scheduled delivery can't occur after a client's Stop Date. This Delivery Date will now "
      "be set to this client's Stop Date."};
  return List == rlEpisodic ? Episodic : Scheduled;
}

std::string DeliveryDateDisplayFormat(std::string_view ShortDateFormat) {
  // With English names, "dd/mm/yyyy" leads to "Mon, 13 Feb 1950"; a format that is empty or starts
  // with the month or year leads to "Mon, Feb 13, 1950".
  const bool DayFirst =
      !ShortDateFormat.empty() && (ShortDateFormat[0] == 'd' || ShortDateFormat[0] == 'D');
  return DayFirst ? "ddd, d mmm yyyy" : "ddd, mmm d, yyyy";
}

TDeliverySnapshot ReadDeliverySnapshot(const cairn::TDataSet& Clients) {
  TDeliverySnapshot S;
  auto Text = [&](const char* Name) { return Clients.FieldByName(Name)->AsString(); };
  // Dates travel as text and SetDateFromText parses them again, so the date settings must not
  // change in between.
  auto Date = [&](const char* Name) {
    const cairn::TField* F = Clients.FieldByName(Name);
    return F->IsNull() ? std::string() : cairn::DateToStr(F->AsDateTime());
  };
  S.Status = Text("STATUS");
  S.DeliveryType = Text("DELIVERY_TYPE");
  S.Service = Text("SVCS_USED");
  S.OngoingFrequency = Text("ONGOING_FREQUENCY");
  S.StartDate = Date("START_DTE");
  S.StopDate = Date("STOP_DTE");
  for (size_t I = 0; I < 7; ++I) S.Days[I] = Clients.FieldByName(DeliveryDayFields[I])->AsBoolean();
  for (size_t I = 0; I < 8; ++I) {
    S.Routes[I] = Text(RouteFields[I]);
    S.Stops[I] = Clients.FieldByName(StopFields[I])->AsFloat();
  }
  return S;
}

TDeliveryRequestRules::TDeliveryRequestRules(TDataModule1& Module) : FModule(Module) {}

void TDeliveryRequestRules::Bind() {
  // The handlers hold this, so the rules object must live as long as the queries can call them.
  // List is captured by value because the loop variable is gone by then.
  for (TDeliveryRequestList List : {rlEpisodic, rlScheduled}) {
    cairn::TCairnQuery& Query =
        FModule.Query(List == rlEpisodic ? "QueryEpisodicDeliveries" : "QueryScheduledDeliveries");
    // The schedule dialogs edit the requests through these queries.
    Query.SetRequestLive(true);
    Query.SetAfterOpen([this](cairn::TDataSet& D) {
      TDataModule1::QueryAfterOpen(static_cast<cairn::TCairnQuery&>(D));
      RequestsAfterOpen(D);
    });
    Query.SetBeforeEdit([this, List](cairn::TDataSet& D) { RequestsBeforeEdit(D, List); });
    Query.SetBeforePost([this, List](cairn::TDataSet& D) { RequestsBeforePost(D, List); });
  }
}

void TDeliveryRequestRules::RequestsAfterOpen(cairn::TDataSet& DataSet) {
  // A query without this field, or with one of another type, keeps its display as it is.
  if (auto* Date = dynamic_cast<cairn::TDateTimeField*>(DataSet.FindField("Deliv_Date")))
    Date->SetDisplayFormat(DeliveryDateDisplayFormat(cairn::FormatSettings().ShortDateFormat));
}

void TDeliveryRequestRules::RequestsBeforeEdit(cairn::TDataSet& DataSet,
                                               TDeliveryRequestList List) {
  // Taken before the credited test, so it is set even when the edit is refused, and for both
  // lists.
  cEpisodicDate = DataSet.FieldByName("Deliv_Date")->AsString();
  if (DataSet.FieldByName("Fulfilled")->AsString() == "Y")
    Refuse(FModule, DeliveryRequestTexts(List).Credited);
}

void TDeliveryRequestRules::RequestsBeforePost(cairn::TDataSet& DataSet,
                                               TDeliveryRequestList List) {
  const TDeliveryRequestTexts& Texts = DeliveryRequestTexts(List);
  // Blanks are tested before the record is touched; the first one found, in this order, ends the
  // post with its own warning.
  for (const auto& [Field, Text] : {std::pair{"Svcs_Used", Texts.BlankService},
                                    {"Route", Texts.BlankRoute},
                                    {"Deliv_Date", Texts.BlankDate},
                                    {"Delivery_Type", Texts.BlankDeliveryType}})
    if (DataSet.FieldByName(Field)->AsString().empty()) Refuse(FModule, Text);

  const cairn::TDateTime Now = cairn::Now();
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now);
  const cairn::TDataSet& Client = FModule.Table("TableClients");
  // Fills a field only when it is blank, so a request edited later keeps its creator, creation
  // date and client, while Last_Updated is stamped at each post.
  auto Default = [&](const char* Name, auto Set) {
    cairn::TField* F = DataSet.FieldByName(Name);
    if (F->AsString().empty()) Set(*F);
  };
  Default("Create_Date", [&](cairn::TField& F) { F.SetAsDateTime(std::floor(Now)); });
  Default("Schedule_Type",
          [&](cairn::TField& F) { F.SetAsString(List == rlEpisodic ? "E" : "S"); });
  Default("Client_ID",
          [&](cairn::TField& F) { F.SetAsString(Client.FieldByName("CLIENT_ID")->AsString()); });
  Default("Person_ID",
          [&](cairn::TField& F) { F.SetAsInteger(Client.FieldByName("PERSON_ID")->AsInteger()); });
  Default("Created_By", [&](cairn::TField& F) { F.SetAsString(FModule.cUserFullName); });

  // Corrections, not refusals: the request is moved into the client's service period.
  cairn::TField* Date = DataSet.FieldByName("Deliv_Date");
  const cairn::TField* Start = Client.FieldByName("START_DTE");
  const cairn::TField* Stop = Client.FieldByName("STOP_DTE");
  // Whole days are compared, so the time of day plays no part. With a start of 10 March, a request
  // for 8 March is moved to 10 March.
  if (!Start->IsNull() && std::floor(Date->AsDateTime()) < std::floor(Start->AsDateTime())) {
    FModule.Prompt().Show(pkWarning, Texts.BeforeStart);
    Date->SetAsDateTime(Start->AsDateTime());
  }
  // Works on the date as the start check left it; should the stop lie before the start, the stop
  // date wins.
  if (!Stop->IsNull() && std::floor(Date->AsDateTime()) > std::floor(Stop->AsDateTime())) {
    FModule.Prompt().Show(pkWarning, Texts.AfterStop);
    Date->SetAsDateTime(Stop->AsDateTime());
  }
}

void TDeliveryRequestRules::MigrateDeliveryInfo(const TDeliverySnapshot& Snapshot) {
  cairn::TCairnTable& Clients = FModule.Table("TableClients");
  try {
    // A record already being edited is carried on with, so changes pending in it are posted or
    // cancelled together with these.
    if (Clients.State() != cairn::dsEdit && Clients.State() != cairn::dsInsert) Clients.Edit();
    Clients.FieldByName("SVCS_USED")->SetAsString(Snapshot.Service);
    Clients.FieldByName("STATUS")->SetAsString(Snapshot.Status);
    Clients.FieldByName("DELIVERY_TYPE")->SetAsString(Snapshot.DeliveryType);
    Clients.FieldByName("ONGOING_FREQUENCY")->SetAsString(Snapshot.OngoingFrequency);
    SetDateFromText(*Clients.FieldByName("START_DTE"), Snapshot.StartDate);
    SetDateFromText(*Clients.FieldByName("STOP_DTE"), Snapshot.StopDate);
    bool DaysDiffer = false;
    for (size_t I = 0; I < 7; ++I)
      DaysDiffer =
          DaysDiffer || Clients.FieldByName(DeliveryDayFields[I])->AsBoolean() != Snapshot.Days[I];
    // The question comes only when at least one of the seven days differs. On No the client's days
    // stay, while the routes and stops below are still written.
    if (DaysDiffer &&
        FModule.Prompt().Ask(pkConfirmation, MigrateDeliveryDaysText, pbYesNo) == paYes)
      for (size_t I = 0; I < 7; ++I)
        Clients.FieldByName(DeliveryDayFields[I])->SetAsBoolean(Snapshot.Days[I]);
    for (size_t I = 0; I < 8; ++I) {
      Clients.FieldByName(RouteFields[I])->SetAsString(Snapshot.Routes[I]);
      Clients.FieldByName(StopFields[I])->SetAsFloat(Snapshot.Stops[I]);
    }
    // An optional hook that sees the filled record; an exception from it keeps the record from
    // being posted.
    if (ClientBeforeSaveChecks) ClientBeforeSaveChecks(Clients);
    if (Clients.State() == cairn::dsEdit || Clients.State() == cairn::dsInsert) Clients.Post();
  } catch (const std::exception& E) {
    if (Clients.State() == cairn::dsEdit || Clients.State() == cairn::dsInsert) Clients.Cancel();
    // An EAbort passes without a message. Either way the exception goes on to the caller, after
    // the edit has been cancelled.
    if (!dynamic_cast<const EAbort*>(&E)) FModule.Prompt().Show(pkError, E.what());
    throw;
  }
}

}  // namespace bv
