/*
 * Finds single clients, gathers them in a walk-in list or a missed-delivery list, and writes each
 * list to the database row by row. FindBatchClient reads a TBatchClient, which Add copies into a
 * row after its checks. Record then works from the front of the list: it looks up what is stored
 * for that person and date, asks where needed, writes, and only then erases the row. The erase
 * comes last because an exception in between must leave the row listed for the next attempt. Both
 * lists share Warn and AskYes from their base class.
 */
#include "deliveries/batch_recording_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/scramble.h"
#include "deliveries/delivery_outcome_rules.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// ClientOf reads these columns by position, so a column added or moved here must be added or moved
// there too. The text stops inside its where clause, and each search continues it with "and ...".
constexpr std::string_view ClientColumns =
    "select PERSON_ID, CLIENT_ID, FIRST_NAME, MID_NAME, LAST_NAME, ADDRESS1, CITY, STATE, "
    "STATUS, DEF_RTE, DELIVERY_TYPE, START_DTE, STOP_DTE, SVCS_USED, PHONE from Clients where "
    "CLIENT_ID > '' ";

// Indexes 0 to 13 follow the select list of ClientColumns; a row from any other select would fill
// the wrong members without an error. PHONE, the last column, is selected but not kept.
TBatchClient ClientOf(cairn::TDataSet& Row) {
  TBatchClient C;
  C.PersonID = IntegerOf(Row.Fields()[0]);
  C.ClientID = Row.Fields()[1]->AsString();
  C.FirstName = Row.Fields()[2]->AsString();
  C.MidName = Row.Fields()[3]->AsString();
  C.LastName = Row.Fields()[4]->AsString();
  C.Address1 = Row.Fields()[5]->AsString();
  C.City = Row.Fields()[6]->AsString();
  C.State = Row.Fields()[7]->AsString();
  C.Status = Row.Fields()[8]->AsString();
  C.DefRte = Row.Fields()[9]->AsString();
  C.DeliveryType = Row.Fields()[10]->AsString();
  C.StartDte = DateOf(Row.Fields()[11]);
  C.StopDte = DateOf(Row.Fields()[12]);
  C.SvcsUsed = IntegerOf(Row.Fields()[13]);
  return C;
}

std::string NameOf(const TBatchClient& C) { return C.FirstName + " " + C.LastName; }

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// accented letters have where char is signed.
std::string Folded(std::string_view Text) {
  std::string F(Text);
  for (char& C : F) C = char(std::toupper(static_cast<unsigned char>(C)));
  return F;
}

// The sort key of a row in an order, as texts compared one after another.
std::vector<std::string> OrderKey(const TWalkInRow& R, TWalkInOrder Order) {
  // Zero padding makes text order agree with date order for dates of different lengths: 9999
  // becomes "0000009999" and sorts before "0000045000", while the bare "9999" would sort after
  // "45000".
  char Date[16];
  std::snprintf(Date, sizeof Date, "%010.0f", R.DelivDate);
  const std::string Last = Folded(R.Client.LastName), First = Folded(R.Client.FirstName);
  switch (Order) {
    case woLastFirst:
      return {Last, First, Date};
    case woFirstLast:
      return {First, Last, Date};
    case woClientID:
      return {R.Client.ClientID, Date};
    case woDelivDate:
      return {Date, Last, First};
    case woService: {
      char Service[16];
      // Padded for the same reason: service 9 gives "0000000009", ahead of "0000000012" for
      // service 12.
      std::snprintf(Service, sizeof Service, "%010d", R.SvcsUsed);
      return {Service, Last, Date};
    }
    case woCity:
      return {Folded(R.Client.City), Last, Date};
    case woRoute:
      return {Folded(R.DefRte), Last, Date};
  }
  // An order outside the enum gives every row the same empty key, so the stable sort leaves the
  // list as it stands.
  return {};
}

}  // namespace

// Builds the select from ClientColumns and one condition per key, and returns nullopt when nothing
// fits. The typed text travels only as a parameter; the SQL itself is put together from fixed
// pieces.
std::optional<TBatchClient> FindBatchClient(TDataModule1& Module, TBatchKey Key,
                                            std::string_view Text, bool WalkIns) {
  // Without this an empty text would count as the beginning of every client code or phone number,
  // and the first client in the table would be found.
  if (Text.empty()) return std::nullopt;
  std::string SQL(ClientColumns);
  if (WalkIns) SQL += "and SVCS_USED > 0 ";
  std::optional<TBatchClient> Found;
  // Keeps the first row and ignores later ones, so where several rows can match, the query's order
  // decides which client is found.
  auto Take = [&](cairn::TDataSet& Row) {
    if (!Found) Found = ClientOf(Row);
  };
  TStatement S(Module);
  switch (Key) {
    case bkPersonID: {
      // A scanned card types the whole number: only that client, never a neighbour.
      const std::optional<int32_t> ID = WholeNumber(Text);
      // Text that is not a whole number ends the search before any query is run.
      if (!ID) return std::nullopt;
      S.ForEach(SQL + "and PERSON_ID = :Key", {{"Key", *ID}}, Take);
      break;
    }
    case bkClientID:
    case bkPhone: {
      // The incremental search: the first client in key order whose key begins with the text.
      const std::string Column = Key == bkClientID ? "CLIENT_ID" : "PHONE";
      // Example for "12" with the keys 118, 123 and 20: the first key not below "12" is 123, which
      // begins with it and is found. For "119" the first key is again 123, which does not begin
      // with it, so nobody is found.
      const std::string Prefix(Text);
      S.ForEach(SQL + "and " + Column + " >= :Key order by " + Column, {{"Key", Prefix}},
                [&](cairn::TDataSet& Row) {
                  // Only the first row decides. Found is filled by that row in either case, with
                  // the client or with an empty placeholder, and that stops later rows from being
                  // looked at.
                  if (Found) return;
                  if (Row.FieldByName(Column)->AsString().compare(0, Prefix.size(), Prefix) == 0)
                    Found = ClientOf(Row);
                  else
                    Found = TBatchClient{};  // past the text: nothing begins with it
                });
      // The placeholder is recognised by its PersonID of 0 and turned back into "not found", so
      // callers never receive an empty client.
      if (Found && Found->PersonID == 0) Found.reset();
      break;
    }
    // If several clients share the number, the order by PERSON_ID makes the one with the lowest ID
    // the answer each time.
    case bkSocialSecurity:
      // The number is kept scrambled: the typed number is matched in both forms.
      S.ForEach(SQL + "and (SOCIAL_SECURITY_NUMBER = :Clear or SOCIAL_SECURITY_NUMBER = "
                      ":Scrambled) order by PERSON_ID",
                {{"Clear", std::string(Text)}, {"Scrambled", EnDeCrypt(Text, true)}}, Take);
      break;
  }
  return Found;
}

// The start date is the first eligible day and the stop date the first day no longer eligible.
// When recording for the 10th, a start on the 10th passes and one on the 11th is a reason; a stop
// on the 11th passes and one on the 10th is a reason. A missing date gives no reason, and several
// reasons can apply together.
std::vector<std::string> EligibilityReasons(const TBatchClient& Client, cairn::TDateTime Date) {
  Date = cairn::DateOf(Date);
  std::vector<std::string> Reasons;
  if (Client.Status != "A") Reasons.emplace_back("- the client is not currently active.");
  if (Client.StartDte && *Client.StartDte > Date)
    Reasons.emplace_back("- the client has a Start Date later than the date your are recording.");
  if (Client.StopDte && !(*Client.StopDte > Date))
    Reasons.emplace_back("- the client has a Stop Date in effect for the date your are recording.");
  return Reasons;
}

// All reasons go into one question, so a single yes accepts them together.
std::string EligibilityQuestion(const TBatchClient& Client,
                                const std::vector<std::string>& Reasons) {
  std::string Text = NameOf(Client) + " may not be eligible for the following reason(s): ";
  for (const std::string& R : Reasons) Text += "\n\r" + R;
  return Text + "\n\rAdd the client to the list anyway?";
}

void TBatchList::Warn(std::string_view Text) {
  // The check of FBeep lets a list be built without a beep; calling an empty std::function would
  // throw.
  if (FScanner && FBeep) FBeep();
  FModule.Prompt().Show(pkWarning, Text);
}

bool TBatchList::AskYes(int Kind, std::string_view Text) {
  if (FScanner && FBeep) FBeep();
  // Any answer other than yes counts as no.
  return FModule.Prompt().Ask(TPromptKind(Kind), Text, pbYesNo) == paYes;
}

// The checks run in a fixed order: duplicate, eligibility, service. A client already listed is
// therefore refused before the user is asked anything. The list is unchanged whenever false is
// returned.
bool TWalkInBatch::Add(const TBatchClient& Client, cairn::TDateTime Date, int32_t Service,
                       std::string_view Route, bool Comp) {
  // The time of day is dropped here and in ChangeDate, because the duplicate test compares dates
  // for equality and two times on one day would otherwise pass as two days.
  Date = cairn::DateOf(Date);
  // Person and date together identify a row, so the same client may be listed for several days.
  const bool Listed = std::any_of(FRows.begin(), FRows.end(), [&](const TWalkInRow& R) {
    return R.Client.PersonID == Client.PersonID && R.DelivDate == Date;
  });
  if (Listed) {
    Warn(AlreadyListedForDateText);
    return false;
  }
  const std::vector<std::string> Reasons = EligibilityReasons(Client, Date);
  if (!Reasons.empty() && !AskYes(pkConfirmation, EligibilityQuestion(Client, Reasons)))
    return false;
  // This looks at the client's own service, so passing a Service does not get a client without one
  // onto the list.
  if (Client.SvcsUsed == 0) {
    Warn(NameOf(Client) + " has not been assigned to a service\r\nand therefore will not be "
                          "added to the list.");
    return false;
  }
  TWalkInRow Row;
  Row.DelivDate = Date;
  Row.Client = Client;
  Row.SvcsUsed = Service > 0 ? Service : Client.SvcsUsed;
  Row.DefRte = Route.empty() ? Client.DefRte : std::string(Route);
  Row.DeliveryType = Client.DeliveryType;
  Row.Comp = Comp;
  FRows.push_back(std::move(Row));
  // The new row may land anywhere in the list, so indexes taken before the call may now point at
  // other rows.
  Sort();
  return true;
}

// The row keeps its place even if the list is ordered by date; the next Add or SetOrder sorts it
// in.
bool TWalkInBatch::ChangeDate(size_t Index, cairn::TDateTime Date) {
  if (Index >= FRows.size()) return false;
  Date = cairn::DateOf(Date);
  const int32_t Person = FRows[Index].Client.PersonID;
  // The row itself is skipped, otherwise setting it to the date it already has would be refused as
  // a duplicate.
  for (size_t I = 0; I < FRows.size(); ++I)
    if (I != Index && FRows[I].Client.PersonID == Person && FRows[I].DelivDate == Date) {
      Warn(AlreadyListedForDateText);
      return false;
    }
  FRows[Index].DelivDate = Date;
  return true;
}

void TWalkInBatch::SetOrder(TWalkInOrder Order) {
  FOrder = Order;
  Sort();
}

// Keys are compared text by text, the first difference deciding. Rows with equal keys keep their
// present order because the sort is stable.
void TWalkInBatch::Sort() {
  std::stable_sort(FRows.begin(), FRows.end(), [this](const TWalkInRow& A, const TWalkInRow& B) {
    return OrderKey(A, FOrder) < OrderKey(B, FOrder);
  });
}

// An index past the end returns false without a question.
bool TWalkInBatch::Remove(size_t Index) {
  if (Index >= FRows.size()) return false;
  if (FModule.Prompt().Ask(pkConfirmation, RemoveWalkInQuestionText, pbYesNo) != paYes)
    return false;
  FRows.erase(FRows.begin() + std::ptrdiff_t(Index));
  return true;
}

int TWalkInBatch::Record() {
  int Recorded = 0;
  size_t I = 0;
  try {
    while (I < FRows.size()) {
      const TWalkInRow& Row = FRows[I];
      TStatement S(FModule);
      // Empty means no delivery is stored for that person and date. A stored delivery that is not
      // fulfilled still sets it, so the question below depends on whether it has a value and only
      // its wording on the value.
      std::optional<std::string> Fulfilled;
      S.ForEach("Select Deliv_Date, Fulfilled from EpisodicDeliveries where Deliv_Date = "
                ":Deliv_Date and Person_ID = :Person_ID",
                {{"Deliv_Date", TDateValue{Row.DelivDate}}, {"Person_ID", Row.Client.PersonID}},
                [&](cairn::TDataSet& R) {
                  if (!Fulfilled) Fulfilled = R.Fields()[1]->AsString();
                });
      if (Fulfilled &&
          FModule.Prompt().Ask(pkConfirmation,
                               NameOf(Row.Client) +
                                   (*Fulfilled == "Y" ? " already has a fulfilled scheduled/episodic"
                                                      : " already has a scheduled/episodic") +
                                   "\r\n delivery recorded for " + ShortDateText(Row.DelivDate) +
                                   "! Record another?",
                               pbYesNo) != paYes) {
        // Declined: the row is done with and leaves the list unrecorded.
        FRows.erase(FRows.begin() + std::ptrdiff_t(I));
        continue;
      }
      // Schedule_Type is "E" only for a client whose delivery type is "E"; any other type, "O"
      // included, is written as "S".
      S.Exec("Insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Svcs_Used, "
             "Delivery_Type, Schedule_Type, Route, Stop, Fulfilled, Create_Date, Last_Updated, "
             "Created_By) values (:Person_ID, :Client_ID, :Deliv_Date, :Svcs_Used, 'W', "
             ":Schedule_Type, :Route, null, :Fulfilled, :Create_Date, :Last_Updated, "
             ":Created_By)",
             {{"Person_ID", Row.Client.PersonID},
              {"Client_ID", Row.Client.ClientID},
              {"Deliv_Date", TDateValue{Row.DelivDate}},
              {"Svcs_Used", Row.SvcsUsed},
              {"Schedule_Type", std::string(Row.DeliveryType == "E" ? "E" : "S")},
              {"Route", Row.DefRte},
              {"Fulfilled", std::string(Row.Comp ? "C" : "")},
              {"Create_Date", TDateValue{cairn::Today()}},
              {"Last_Updated", TStampValue{cairn::Now()}},
              {"Created_By", FModule.cUserFullName}});
      ++Recorded;
      // Row refers into FRows and is no longer valid after this, so nothing may use it below.
      FRows.erase(FRows.begin() + std::ptrdiff_t(I));
    }
  } catch (const cairn::EAbort&) {
    // An abort goes on to the caller without a message here; rows not yet written stay listed.
    throw;
  } catch (const std::exception& E) {
    // Returning here skips the closing report, but the count still tells the caller how many rows
    // were written before the error.
    FModule.Prompt().Show(pkError, E.what());
    return Recorded;
  }
  // Zero is reached with an empty list or when every row was declined.
  FModule.Prompt().Show(pkInformation,
                        Recorded == 0   ? std::string("There were no new walk-in events to record.")
                        : Recorded == 1 ? std::string("Successfully added one walk-in event.")
                                        : "Successfully added " + std::to_string(Recorded) +
                                              " walk-in events.");
  return Recorded;
}

void TWalkInBatch::Close() {
  if (FRows.empty()) return;
  // Only yes records; no and cancel both return without writing.
  if (FModule.Prompt().Ask(pkConfirmation, UnrecordedWalkInsQuestionText,
                           TPromptButtons(pbYes | pbNo | pbCancel)) == paYes)
    Record();
}

// Unlike a walk-in row, a missed row has no date of its own, since one date is given to Record for
// the whole list. The person alone therefore decides what is a duplicate.
bool TMissedBatch::Add(const TBatchClient& Client, bool Excused) {
  const bool Listed = std::any_of(FRows.begin(), FRows.end(), [&](const TMissedRow& R) {
    return R.Client.PersonID == Client.PersonID;
  });
  if (Listed) {
    Warn(AlreadyListedText);
    return false;
  }
  FRows.push_back({Client, Excused});
  // Names are compared as stored, so case counts here, unlike in the walk-in orders.
  std::stable_sort(FRows.begin(), FRows.end(), [](const TMissedRow& A, const TMissedRow& B) {
    return std::tie(A.Client.LastName, A.Client.FirstName) <
           std::tie(B.Client.LastName, B.Client.FirstName);
  });
  return true;
}

bool TMissedBatch::Remove(size_t Index) {
  if (Index >= FRows.size()) return false;
  if (FModule.Prompt().Ask(pkConfirmation, RemoveMissedQuestionText, pbYesNo) != paYes)
    return false;
  FRows.erase(FRows.begin() + std::ptrdiff_t(Index));
  return true;
}

// Looks up each client's delivery for the date and lets its status decide whether to ask, refuse
// or go straight on. It shows no closing report; the caller gets the count, also after an error.
int TMissedBatch::Record(cairn::TDateTime Date) {
  Date = cairn::DateOf(Date);
  int Recorded = 0;
  try {
    while (!FRows.empty()) {
      const TMissedRow& Row = FRows.front();
      const std::string Name = NameOf(Row.Client);
      TStatement S(FModule);
      std::optional<std::string> Status;
      S.ForEach("Select Deliv_Dt, Delivery_Status from Deliveries where Deliv_Dt = :Deliv_Dt "
                "and Person_ID = :Person_ID",
                {{"Deliv_Dt", TDateValue{Date}}, {"Person_ID", Row.Client.PersonID}},
                [&](cairn::TDataSet& R) {
                  if (!Status) Status = R.Fields()[1]->AsString();
                });
      // Go stays true without a question for a stored delivery whose status is not "C", "M" or
      // "E". No delivery or a comped one needs a yes.
      bool Go = true;
      if (!Status)
        Go = FModule.Prompt().Ask(pkWarning,
                                  Name + " did not receive a delivery on that date. \r\n Do you "
                                         "want to record it as missed anyway?",
                                  pbYesNo) == paYes;
      else if (*Status == "C")
        Go = FModule.Prompt().Ask(pkConfirmation,
                                  "The delivery for " + Name + " was comped! Change it to missed?",
                                  pbYesNo) == paYes;
      else if (*Status == "M" || *Status == "E") {
        // A delivery already marked keeps its status: a row entered as excused does not turn a
        // stored "M" into "E".
        FModule.Prompt().Show(pkInformation,
                              "The delivery for " + Name + " has already been marked as missed.");
        Go = false;
      }
      if (Go) {
        // Changes every delivery of that person on the date, although the status checked above
        // came from the first one.
        S.Exec("Update Deliveries set Delivery_Status= :Delivery_Status where Person_ID = "
               ":Person_ID and Deliv_Dt = :Deliv_Dt",
               {{"Delivery_Status", std::string(Row.Excused ? "E" : "M")},
                {"Person_ID", Row.Client.PersonID},
                {"Deliv_Dt", TDateValue{Date}}});
        AddHistoryRow(FModule, Row.Client.PersonID, Row.Client.ClientID,
                      MissedHistoryText(Date, Row.Excused), Date);
        ++Recorded;
      }
      // The row leaves the list whether it was marked, declined or already marked; only an
      // exception keeps it. Row is invalid from here on.
      FRows.erase(FRows.begin());
    }
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  return Recorded;
}

}  // namespace bv
