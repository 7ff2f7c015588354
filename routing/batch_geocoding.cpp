/*
 * Finds addresses without coordinates, asks the geocoder for them and writes the answers back, and
 * also builds the query and address text for the client map. A batch first reads its rows into
 * memory, so the selecting query is closed before any update runs. Geocode then sends a limited
 * number of requests, and each answer writes its row, advances the progress and makes room for the
 * next request. A nested event loop keeps the call waiting while replies and a quiet timer drive
 * the work. The map helpers are independent of the batch and keep no state.
 */
#include "routing/batch_geocoding.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/diagnostic_log.h"
#include "app/geocoder.h"
#include "app/notice_progress.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

namespace {

// Opens the configuration table when needed and moves it to its first row, so the position of the
// shared table may change. A missing or null field gives "", which BatchCountryOf treats as the
// USA.
std::string PostalFormat(TDataModule1& Module) {
  cairn::TCairnTable& Config = *Module.TableConfig;
  if (!Config.Active()) Module.OpenTable(Config, false);
  Config.First();
  const cairn::TField* F = Config.FindField("POSTAL_FORMAT");
  return F == nullptr || F->IsNull() ? std::string() : F->AsString();
}

std::unique_ptr<cairn::TCairnQuery> NewGeocodingQuery(TDataModule1& Module) {
  auto Query = std::make_unique<cairn::TCairnQuery>();
  Query->SetSessionName(Module.CairnDatabase1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  return Query;
}

// A text shorter than the prefix compares as different, so no length check is needed.
bool StartsWith(const std::string& Text, std::string_view Prefix) {
  return Text.compare(0, Prefix.size(), Prefix) == 0;
}

}  // namespace

// The codes must match exactly, in upper case; an empty or unknown format falls through to the
// USA.
std::string BatchCountryOf(std::string_view PostalFormat) {
  if (PostalFormat == "CAN") return "Canada";
  if (PostalFormat == "UK") return "United Kingdom";
  if (PostalFormat == "OTH") return {};
  return "USA";
}

std::string BatchAddressText(std::string_view Address1, std::string_view Address2,
                             std::string_view City, std::string_view State, std::string_view ZIP,
                             std::string_view PostalFormat) {
  // Separators stay when a part is empty: "1 Main St" with no second line, in Troy, NY 12180,
  // gives "1 Main St , Troy, NY 12180, USA".
  std::string Text = std::string(Address1) + " " + std::string(Address2) + ", " +
                     std::string(City) + ", " + std::string(State) + " " + std::string(ZIP);
  if (const std::string Country = BatchCountryOf(PostalFormat); !Country.empty())
    Text += ", " + Country;
  return Text;
}

std::string BatchQuestion(int Count, bool AltAddresses) {
  if (Count == 1)
    return AltAddresses ? "1 Alternate Address needs to be updated. Do you want to continue?"
                        : "1 Client address needs to be updated. Do you want to continue?";
  return std::to_string(Count) +
         (AltAddresses ? " Alternate addresses need to be updated. Do you want to continue?"
                       : " Client addresses need to be updated. Do you want to continue?");
}

TBatchGeocodingRules::TBatchGeocodingRules(TDataModule1& Module) : FModule(Module) {}

// The SQL must select the named ID field together with the address columns read below. The postal
// format is fetched once, before the loop, and applies to all rows.
std::vector<TBatchAddress> TBatchGeocodingRules::Read(const std::string& SQL, const char* IDField) {
  const std::string Format = PostalFormat(FModule);
  std::unique_ptr<cairn::TCairnQuery> Query = NewGeocodingQuery(FModule);
  Query->SetSQLText(SQL);
  Query->Open();
  // Closes the query also when reading a row raises; declared after Query, the guard runs while
  // the query still exists.
  cairn::TScopeExit Close([&Query] { Query->Close(); });
  std::vector<TBatchAddress> Rows;
  for (; !Query->Eof(); Query->Next())
    Rows.push_back({Query->FieldByName(IDField)->AsInteger(),
                    BatchAddressText(
                        FieldTextOrEmpty(*Query, "Address1"), FieldTextOrEmpty(*Query, "Address2"),
                        FieldTextOrEmpty(*Query, "City"), FieldTextOrEmpty(*Query, "State"),
                        FieldTextOrEmpty(*Query, "ZIP"), Format)});
  return Rows;
}

// Both coordinates must be null, so a row holding just one of them is not offered.
std::vector<TBatchAddress> TBatchGeocodingRules::ClientsToBeGeoCoded() {
  return Read(
      "Select Person_ID, Address1, Address2, City, state, zip\n"
      "from clients\n"
      "where (address1 is not null) and \n"
      "(latitude is null) and \n"
      "(longitude is null)",
      "Person_ID");
}

std::vector<TBatchAddress> TBatchGeocodingRules::AltAddressesToBeGeoCoded() {
  return Read(
      "Select Record_ID, Address1, Address2, City, State, ZIP\n"
      "from Address_Overrides\n"
      "where (Address1 is not null) and \n"
      "(Latitude is null) and \n"
      "(Longitude is null)",
      "Record_ID");
}

// Blocks until the batch is over, while events are still processed. An empty list returns before
// the progress notice is created, with the counter and the cancel flag already reset.
int TBatchGeocodingRules::Geocode(TGeocoder& Geocoder, const std::vector<TBatchAddress>& Addresses,
                                  bool AltAddresses) {
  FCancelled = false;
  iClients = 0;
  if (Addresses.empty()) return 0;
  std::unique_ptr<cairn::TCairnQuery> Update = NewGeocodingQuery(FModule);
  Update->SetSQLText(
      AltAddresses ? "Update Address_Overrides set Latitude = :Lat, Longitude = :Lon where "
                     "(Record_ID = :Record_ID )"
                   : "Update Clients set Latitude = :Lat, Longitude = :Lon where (Person_ID = "
                     ":Person_ID )");
  // Must name the ID parameter of the statement chosen above.
  const char* IDParam = AltAddresses ? "Record_ID" : "Person_ID";
  TNoticeProgress Progress(FModule,
                           AltAddresses ? "Geocoding alternate addresses" : "Geocoding clients",
                           static_cast<int64_t>(Addresses.size()));

  // A reply settles its request once: late replies, after a wait given up or the batch's end,
  // find it settled (or the batch gone) and do nothing.
  struct TBatch {
    QEventLoop Loop;
    size_t Next = 0;
    int Pending = 0;
    int Written = 0;
    bool Over = false;
    // One flag per request sent since the last quiet timeout, answered ones included. Each flag is
    // shared with its reply handler, so either side can close the request for the other.
    std::vector<std::shared_ptr<bool>> Open;
  };
  auto Batch = std::make_shared<TBatch>();
  QTimer Quiet;
  Quiet.setSingleShot(true);
  std::function<void()> SendMore;
  std::exception_ptr Failure;
  // Settling all flags turns late replies away before they touch anything of this call. Over is
  // needed besides quit, which has no effect on a loop that has not started yet.
  const auto Finish = [&] {
    Batch->Over = true;
    for (const std::shared_ptr<bool>& Settled : Batch->Open) *Settled = true;
    Batch->Loop.quit();
  };
  const auto Answered = [&](const TBatchAddress& Row, const std::vector<TGeocodeResult>& Results) {
    --Batch->Pending;
    ++iClients;
    // Only the first result counts, and a zero in either coordinate is treated as not found.
    if (!Results.empty() && Results.front().Latitude != 0 && Results.front().Longitude != 0) {
      Update->ParamByName("Lat").SetAsFloat(Results.front().Latitude);
      Update->ParamByName("Lon").SetAsFloat(Results.front().Longitude);
      Update->ParamByName(IDParam).SetAsInteger(Row.ID);
      Update->ExecSQL();
      ++Batch->Written;
    } else {
      LogMessage("Geocoding: " + Row.Address + " Not Found");
    }
    // Comes after the update because it may raise the cancel: the row just answered is then
    // already written.
    Progress.Step(Row.Address);
  };
  SendMore = [&] {
    // The conditions are read again after each request, so a reply arriving within the call itself
    // is taken into account. With six addresses and a limit of 4, four go out at once and the next
    // two follow as answers arrive. A limit of 0 or less still sends one at a time, as otherwise
    // the batch would never advance.
    while (!Batch->Over && Batch->Pending < std::max(1, InFlight) &&
           Batch->Next < Addresses.size()) {
      const TBatchAddress& Row = Addresses[Batch->Next++];
      auto Settled = std::make_shared<bool>(false);
      Batch->Open.push_back(Settled);
      ++Batch->Pending;
      // Most captures are references to locals of Geocode, and Row refers to an element of
      // Addresses. The flag is held by value and the batch only weakly, so a reply that outlives
      // the call can find this out.
      Geocoder.GetGeocoding(Row.Address, [&, Settled, Weak = std::weak_ptr<TBatch>(Batch)](
                                             const std::vector<TGeocodeResult>& Results) {
        // This test must precede any use of the captured references, since they are valid only
        // while the batch lives.
        const std::shared_ptr<TBatch> Held = Weak.lock();
        if (!Held || *Settled) return;
        *Settled = true;
        try {
          Answered(Row, Results);
        } catch (const EProgressCancelled&) {
          FCancelled = true;
          Finish();
          return;
        } catch (...) {
          // Raised again once the loop is left: no exception crosses the event loop.
          Failure = std::current_exception();
          Finish();
          return;
        }
        // The wait runs from the latest answer, not from each request, so a slow batch goes on as
        // long as something keeps arriving.
        Quiet.start(Geocoder.WaitTimeoutMs());
        if (Batch->Next >= Addresses.size() && Batch->Pending == 0)
          Finish();
        else
          SendMore();
      });
    }
  };
  // No answer at all for a whole wait: the requests still open count as unanswered.
  QObject::connect(&Quiet, &QTimer::timeout, &Batch->Loop, [&] {
    // A cancel raised here does not leave the loop: the remaining requests are still settled and
    // counted before Finish is reached.
    for (const std::shared_ptr<bool>& Settled : Batch->Open) {
      if (*Settled) continue;
      *Settled = true;
      --Batch->Pending;
      ++iClients;
      try {
        Progress.Step();
      } catch (const EProgressCancelled&) {
        FCancelled = true;
      }
    }
    // Every request sent so far is settled now, so Pending is 0 and SendMore can fill the whole
    // limit again.
    Batch->Open.clear();
    if (FCancelled || Batch->Next >= Addresses.size())
      Finish();
    else {
      Quiet.start(Geocoder.WaitTimeoutMs());
      SendMore();
    }
  });
  Quiet.start(Geocoder.WaitTimeoutMs());
  SendMore();
  // The batch may already be over if the replies came during SendMore; entering the loop then
  // would wait for a quit that has already happened. User input is not handled by this loop, and a
  // cancel reaches the batch through the exception from Progress.Step.
  if (!Batch->Over) Batch->Loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (Failure) std::rethrow_exception(Failure);
  LogMessage("Geocoding: " + std::to_string(iClients) + " answers, " +
             std::to_string(Batch->Written) + " written");
  return Batch->Written;
}

// "Lunch  [7]" takes "7]" after the bracket, cuts it to "7" and gives 7; "[12]" gives 12. Only the
// first "[" is looked at, so a bracketed word in the description gives -1. With two digits at
// most, the value cannot overflow.
int MappedServiceCode(std::string_view Item) {
  const size_t Open = Item.find('[');
  if (Open == std::string_view::npos) return -1;
  std::string_view Code = Item.substr(Open + 1, 2);
  if (const size_t Close = Code.find(']'); Close != std::string_view::npos)
    Code = Code.substr(0, Close);
  const std::string Trimmed(cairn::TrimBlanks(Code));
  if (Trimmed.empty()) return -1;
  int Value = 0;
  for (const char C : Trimmed) {
    if (C < '0' || C > '9') return -1;
    Value = Value * 10 + (C - '0');
  }
  return Value;
}

// The order must match the conditions in MappedClientsSQL, which are picked by the same index; a
// new choice needs an entry in both and a higher bound there.
const std::vector<std::string>& MappedClientsStatusCaptions() {
  static const std::vector<std::string> Captions = {"All Clients", "Active Clients",
                                                    "Stopped Clients", "Active and Stopped",
                                                    "Waitlisted Clients"};
  return Captions;
}

std::string MappedClientsSQL(size_t ServiceCount, int StatusIndex) {
  // The always-true condition lets each later part begin with "and", whichever parts are present.
  std::string SQL =
      " Select Person_ID, First_Name, Last_Name, Address1, Address2, City, State, ZIP, "
      "Latitude, Longitude, Def_Rte, Svcs_Used, Service_Desc, Status \n"
      " from Clients left outer join Services on Clients.Svcs_Used = Services.Service_ID where "
      "1=1 \n";
  // Two services give "and ( Svcs_Used= :Service1 or Svcs_Used= :Service2)". The parentheses keep
  // the status condition applied to all of the services, and the caller has to set each numbered
  // parameter.
  for (size_t I = 0; I < ServiceCount; ++I)
    SQL += std::string(I == 0 ? " and ( Svcs_Used= " : " or Svcs_Used= ") + ":Service" +
           std::to_string(I + 1);
  if (ServiceCount > 0) SQL += ")";
  static const char* const Conditions[] = {
      " and (Client_ID is not Null) ", " and (Status = 'A') ", " and (Status = 'S') ",
      " and (Status = 'A' or Status = 'S') ", " and (Status = 'W') "};
  // An index outside 0 to 4 adds no condition, whereas 0, all clients, still demands a Client_ID.
  if (StatusIndex >= 0 && StatusIndex < 5) SQL += std::string("\n") + Conditions[StatusIndex];
  return SQL;
}

std::string StandardizeAddress(std::string_view Address1, std::string_view Address2,
                               std::string_view City, std::string_view State,
                               std::string_view ZIP) {
  const std::string Line = cairn::AnsiUpperCase(Address1);
  bool UnitLine = false;
  // The length limit separates a bare unit from a street line that begins alike: "Apt 4" is a unit
  // line, "Unit 5 Main Street" is not. "APARTMENT " below has no such limit, and the floor forms
  // allow up to 14 characters.
  for (const std::string_view Prefix : {"FLAT ", "APT ", "APT. ", "UNIT "})
    UnitLine = UnitLine || (StartsWith(Line, Prefix) && Address1.size() < 11);
  UnitLine = UnitLine || StartsWith(Line, "APARTMENT ");
  for (const std::string_view Prefix :
       {"1ST FL", "1ST. FL", "2ND FL", "2ND. FL", "3RD FL", "3RD. FL"})
    UnitLine = UnitLine || (StartsWith(Line, Prefix) && Address1.size() < 15);
  // With no second line to use instead, the unit line itself is kept.
  std::string Text(UnitLine && !Address2.empty() ? Address2 : Address1);
  if (!City.empty())
    Text += ", " + std::string(City) + " " + std::string(State) + " " + std::string(ZIP);
  // The comparison covers the whole text, city included, so only the box words standing alone give
  // "": "PO Box" without a city does, "PO Box 12" does not.
  const std::string Whole = cairn::AnsiUpperCase(Text);
  for (const std::string_view Box :
       {"P.O. BOX", "P. O. BOX", "PO BOX", "P O BOX", "POST OFFICE BOX"})
    if (Whole == Box) return {};
  return Text;
}

}  // namespace bv
