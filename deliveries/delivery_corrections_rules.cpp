/*
 * Corrects deliveries already recorded: deletes the credits of a day by client or by service,
 * moves a day's deliveries to another date, and changes the funding of a client's service over a
 * period. The free functions fill the choice lists, turn a chosen entry back into its value and
 * word the history. A deletion first counts its candidates and ends early when there are none;
 * then delivered items, fulfilled flags and deliveries are changed in that order. In each
 * correction the changes and their history row share one transaction, so neither is kept without
 * the other.
 */
#include "deliveries/delivery_corrections_rules.h"

#include <algorithm>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "app/transaction_scope.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Strips spaces and no other white space. The B < E tests stop both loops on empty or blank text,
// which gives an empty string.
std::string Trimmed(std::string_view Text) {
  size_t B = 0, E = Text.size();
  while (B < E && Text[B] == ' ') ++B;
  while (E > B && Text[E - 1] == ' ') --E;
  return std::string(Text.substr(B, E - B));
}

[[noreturn]] void RaiseDeleteFailure(const std::exception& E) {
  throw cairn::Exception(DeleteFailureText(E));
}

// The notice window's centre line while a deletion works.
void Notice(TDataModule1& Module, const char* Text) {
  if (Module.Hooks().ShowNotice) Module.Hooks().ShowNotice(Text);
}

// Hides the notice when the deletion method is left, whether by an early return, at the end or by
// an exception. It is declared before the first notice for that reason. The hook may be unset.
struct TNoticeOff {
  TDataModule1& Module;
  ~TNoticeOff() {
    if (Module.Hooks().HideNotice) Module.Hooks().HideNotice();
  }
};

// Runs the deletion in its transaction; the commit's own failure has its own text.
void RunDeletion(TDataModule1& Module, const std::function<void()>& Work,
                 const std::function<void()>& AfterCommit) {
  // A failure while working ends the transaction scope and is raised with the deletion text. A
  // failed commit is shown as a warning instead, and AfterCommit is then skipped. EAbort passes
  // through both stages unchanged, so that a silent cancel does not become an error message.
  SetBusyCursor(Module, true);
  struct TBusyOff {
    TDataModule1& Module;
    ~TBusyOff() { SetBusyCursor(Module, false); }
  } BusyOff{Module};
  // Optional, so that it can be started inside the try block, where a failure to begin gets the
  // same error text, and ended early by reset.
  std::optional<TTransactionScope> Scope;
  try {
    Scope.emplace(Module);
    Work();
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception& E) {
    // The scope is destroyed before the error is raised, so the message is not shown over an open
    // transaction.
    Scope.reset();
    RaiseDeleteFailure(E);
  }
  try {
    Scope->Commit();
  } catch (const cairn::EAbort&) {
    throw;
  } catch (const std::exception&) {
    // Ended before the prompt for the same reason: the user may leave the warning standing for a
    // long time.
    Scope.reset();
    Module.Prompt().Show(pkWarning, DeleteCommitFailedText);
    return;
  }
  if (AfterCommit) AfterCommit();
}

// Runs a statement with the date and whichever of the two optional bindings apply, since the
// engine refuses a value for a parameter the statement does not have.
void RunWith(TStatement& S, const std::string& SQL, TBinding Date, std::optional<TBinding> A,
             std::optional<TBinding> B,
             const std::function<void(cairn::TDataSet& Row)>& Row = nullptr) {
  // Moves a lone second binding to the front, leaving three cases: both, one or none. With no
  // service but a delivery type "W", A is empty and B holds "W"; after the swap A holds it.
  if (!A) std::swap(A, B);
  // An initializer list has its length fixed where it is written, hence one call for each number
  // of bindings. With a Row callback the statement is read row by row, otherwise it is executed.
  auto Run = [&](std::initializer_list<TBinding> Bindings) {
    if (Row)
      S.ForEach(SQL, Bindings, Row);
    else
      S.Exec(SQL, Bindings);
  };
  if (A && B)
    Run({Date, *A, *B});
  else if (A)
    Run({Date, *A});
  else
    Run({Date});
}

// Deletes the items of the date of the deliveries the sub-select Chosen gives, in one statement.
void DeleteItemsOf(TStatement& S, const std::string& Chosen, TDateValue Date,
                   std::optional<TBinding> A, std::optional<TBinding> B) {
  // Chosen has to name its date parameter :dChosenDate too, because the one date binding serves
  // both the outer condition and the sub-select. The deliveries must still exist when this runs,
  // or the sub-select finds nothing and the items stay behind.
  RunWith(S,
          "Delete from Delivered_Items where (Delivered_Items.Deliv_Dt = :dChosenDate) and "
          "Delivered_Items.Deliv_ID in (" +
              Chosen + ")",
          {"dChosenDate", Date}, A, B);
}

}  // namespace

// An engine error is reported by its code, with a text of its own for 11013. Any other exception
// is reported by its message.
std::string DeleteFailureText(const std::exception& E) {
  if (const auto* Engine = dynamic_cast<const cairn::ECairnEngineError*>(&E)) {
    if (Engine->ErrorCode() == 11013) return std::string(ExclusiveTableText);
    return std::string(UnknownEngineErrorText) + std::to_string(Engine->ErrorCode());
  }
  return std::string(UnknownDeleteErrorText) + E.what();
}

// Only the first letter of the entry counts, and it must be a capital. An empty entry or another
// letter gives no kind, which the caller has to handle.
std::optional<TCreditKind> CreditKindOfEntry(std::string_view Entry) {
  if (Entry.empty()) return std::nullopt;
  switch (Entry[0]) {
    case 'E':
      return ckExclude;
    case 'W':
      return ckWalkInsOnly;
    case 'D':
      return ckAll;
  }
  return std::nullopt;
}

// The letter as stored in the data, not the one the entry begins with: ckExclude is "E" in the
// list but "D" here. ckAll gives an empty string, so the callers test for it before they use the
// letter as a condition.
std::string_view CreditKindLetter(TCreditKind Kind) {
  return Kind == ckExclude ? "D" : Kind == ckWalkInsOnly ? "W" : "";
}

// The number is put in brackets behind the name. EntryName relies on the "[" to find where the
// name ends.
std::string ServiceEntry(std::string_view Description, int32_t ServiceID) {
  return std::string(Description) + "          [" + std::to_string(ServiceID) + "]";
}

std::string FundingEntry(std::string_view Name, std::string_view Code) {
  return std::string(Name) + "     [" + std::string(Code) + "]";
}

// "Lunch          [12]" gives "Lunch". Without a "[" find returns npos, which min limits to the
// length, so the full entry is trimmed. The first "[" ends the name, even one that is part of it.
std::string EntryName(std::string_view Entry) {
  return Trimmed(Entry.substr(0, std::min(Entry.find('['), Entry.size())));
}

// The time of day is dropped before the comparison, so 1 January 2000 is refused at any hour and 2
// January 2000 is the first valid day.
bool CorrectionDateValid(cairn::TDateTime Date) {
  return cairn::DateOf(Date) > cairn::EncodeDate(2000, 1, 1);
}

std::string ClientCreditsHistoryText(TCreditKind Kind, cairn::TDateTime Date) {
  const char* Head = Kind == ckExclude       ? "Delivered credits for "
                     : Kind == ckWalkInsOnly ? "Walk-in credits for "
                                             : "All meal credits for ";
  return Head + ShortDateText(Date) + " deleted.";
}

// No service name means that the deletion covered all services. For walk-ins the text begins
// "Deleted wlk-in Lunch crdts," with the name Lunch, and "Deleted wlk-in credits, all servcs,"
// without one; the date follows in both.
std::string ServiceCreditsHistoryText(TCreditKind Kind, std::optional<std::string_view> ServiceName,
                                      cairn::TDateTime Date) {
  const char* Word = Kind == ckExclude ? " deliv " : Kind == ckWalkInsOnly ? " wlk-in " : " all ";
  if (!ServiceName) return std::string("Deleted") + Word + "credits, all servcs," + ShortDateText(Date);
  return std::string("Deleted") + Word + std::string(*ServiceName) + " crdts," + ShortDateText(Date);
}

// Clients with an empty or null Client_ID are left out by the condition. The names are sorted
// without regard to letter case.
std::vector<TLookupClient> ClientLookUp(TDataModule1& Module) {
  std::vector<TLookupClient> Rows;
  TStatement(Module).ForEach(
      "Select Person_ID, Client_ID, Last_Name+', '+First_Name as Last_First, Address1, City, "
      "State, ZIP, Phone from Clients where Client_ID > '' Order by Last_First NoCase",
      {}, [&](cairn::TDataSet& Row) {
        // The fields are read by position, so their order here must follow the select list.
        TLookupClient C;
        C.PersonID = IntegerOf(Row.Fields()[0]);
        C.ClientID = Row.Fields()[1]->AsString();
        C.LastFirst = Row.Fields()[2]->AsString();
        C.Address1 = Row.Fields()[3]->AsString();
        C.City = Row.Fields()[4]->AsString();
        C.State = Row.Fields()[5]->AsString();
        C.Zip = Row.Fields()[6]->AsString();
        C.Phone = Row.Fields()[7]->AsString();
        Rows.push_back(std::move(C));
      });
  return Rows;
}

std::vector<std::string> ServiceEntries(TDataModule1& Module, bool DeliveryOnly) {
  std::vector<std::string> Entries;
  TStatement(Module).ForEach(
      "select Service_Desc, Service_ID, Service_Type, Mutl_Excl from Services", {},
      [&](cairn::TDataSet& Row) {
        // With DeliveryOnly a service needs both type "D" and a set Mutl_Excl flag. Otherwise
        // every service is listed. The statement has no order, so the entries come as the database
        // returns them.
        if (DeliveryOnly &&
            (Row.Fields()[2]->AsString() != "D" || !FlagOf(Row.Fields()[3])))
          return;
        Entries.push_back(ServiceEntry(Row.Fields()[0]->AsString(), IntegerOf(Row.Fields()[1])));
      });
  return Entries;
}

std::vector<std::string> FundingEntries(TDataModule1& Module) {
  std::vector<std::string> Entries;
  TStatement(Module).ForEach("select Fund_Srce, Fund_Cd from Fundsrcs", {},
                             [&](cairn::TDataSet& Row) {
                               Entries.push_back(FundingEntry(Row.Fields()[0]->AsString(),
                                                              Row.Fields()[1]->AsString()));
                             });
  return Entries;
}

TDeliveryCorrections::TDeliveryCorrections(TDataModule1& Module) : FModule(Module) {}

// Counts under the same conditions as the deletions that follow, so that zero means there is
// nothing to delete. A person takes precedence: the service is used only when no person is given,
// and with neither the entire day is counted.
int32_t TDeliveryCorrections::CountCandidates(cairn::TDateTime Date,
                                              std::optional<int32_t> PersonID,
                                              std::optional<int32_t> ServiceID, TCreditKind Kind) {
  std::string SQL = "Select Count(*) from Deliveries where Deliv_Dt = :Deliv_Dt";
  std::optional<TBinding> Who, Type;
  if (PersonID) {
    SQL += " and Person_ID = :Person_ID";
    Who = TBinding{"Person_ID", *PersonID};
  } else if (ServiceID) {
    SQL += " and Svcs_Used = :Svcs_Used";
    Who = TBinding{"Svcs_Used", *ServiceID};
  }
  if (Kind != ckAll) {
    // The kind is the second character of Delivery_Type, so a value "XW" counts as "W". The
    // condition and its binding are added together, because a binding without its parameter is
    // refused.
    SQL += " and Substring( Delivery_Type from 2 for 1) = :Delivery_Type";
    Type = TBinding{"Delivery_Type", std::string(CreditKindLetter(Kind))};
  }
  TStatement S(FModule);
  int32_t Count = 0;
  RunWith(S, SQL, {"Deliv_Dt", TDateValue{Date}}, Who, Type,
          [&](cairn::TDataSet& Row) { Count = IntegerOf(Row.Fields()[0]); });
  return Count;
}

bool TDeliveryCorrections::DeleteCreditsByClient(cairn::TDateTime Date, int32_t PersonID,
                                                 TCreditKind Kind) {
  // Cut to the day once, so that the count, the statements and the history text use the same date.
  Date = cairn::DateOf(Date);
  TNoticeOff NoticeOff{FModule};
  Notice(FModule, "Selecting candidates for deletion...");
  // Checked before the transaction starts, so a day without matching credits changes nothing and
  // writes no history.
  if (CountCandidates(Date, PersonID, std::nullopt, Kind) == 0) {
    FModule.Prompt().Show(pkInformation, NoClientCreditsText);
    return false;
  }
  const std::string Letter(CreditKindLetter(Kind));
  RunDeletion(
      FModule,
      [&] {
        TStatement S(FModule);
        const TDateValue D{Date};
        Notice(FModule, "Deleting Meal Credits...");
        // For all kinds the items can be matched by date and person alone. A single kind is
        // recorded on the delivery, so the items have to be found through Deliveries, and
        // therefore before those rows are deleted.
        if (Kind == ckAll) {
          S.Exec("Delete from Delivered_Items where Deliv_Dt = :dChosenDate and Person_ID = "
                 ":Person_ID",
                 {{"dChosenDate", D}, {"Person_ID", PersonID}});
        } else {
          DeleteItemsOf(S,
                        "Select Deliv_ID from Deliveries where (Deliveries.Deliv_Dt = "
                        ":dChosenDate) and (Substring(Deliveries.Delivery_Type from 2 for 1) = "
                        ":Delivery_Type) and (Deliveries.Person_ID = :Person_ID)",
                        D, TBinding{"Person_ID", PersonID}, TBinding{"Delivery_Type", Letter});
        }
        Notice(FModule, "Removing Episodic Deliveries fulfilled flags...");
        // Clears the flag so that the request no longer counts as fulfilled. ckAll runs the update
        // for "D" and for "W"; a single kind skips the letter that is not its own. Here the type
        // is compared whole, not by its second character as in Deliveries.
        for (const char* Type : {"D", "W"}) {
          if (Kind != ckAll && Letter != Type) continue;
          S.Exec("Update EpisodicDeliveries set Fulfilled = '' where Deliv_Date = :dChosenDate "
                 "and Person_ID = :Person_ID and Delivery_Type = :Delivery_Type",
                 {{"dChosenDate", D}, {"Person_ID", PersonID}, {"Delivery_Type", std::string(Type)}});
        }
        Notice(FModule, "Deleting Deliveries...");
        // Last of the three deletion steps, since the items of a single kind are chosen from these
        // rows.
        if (Kind == ckAll)
          S.Exec("Delete from Deliveries where Deliv_dt = :dChosenDate and Person_ID = :Person_ID",
                 {{"dChosenDate", D}, {"Person_ID", PersonID}});
        else
          S.Exec("Delete from Deliveries where (Deliv_dt = :dChosenDate) and (Person_ID = "
                 ":Person_ID) and (Substring( Delivery_Type from 2 for 1) = :Delivery_Type )",
                 {{"dChosenDate", D}, {"Person_ID", PersonID}, {"Delivery_Type", Letter}});
        AddHistoryRow(FModule, THistoryRow{PersonID, std::nullopt,
                                           ClientCreditsHistoryText(Kind, Date), Date,
                                           std::nullopt});
      },
      nullptr);
  return true;
}

// Works like the deletion by client, but over all clients of the day, and reports success once the
// commit has gone through.
bool TDeliveryCorrections::DeleteCreditsByService(cairn::TDateTime Date, int32_t ServiceID,
                                                  std::string_view ServiceName, TCreditKind Kind) {
  Date = cairn::DateOf(Date);
  // A number below 1 stands for all services: the condition is then left out of the count and of
  // the three statements.
  const std::optional<int32_t> Service =
      ServiceID >= 1 ? std::optional<int32_t>(ServiceID) : std::nullopt;
  TNoticeOff NoticeOff{FModule};
  Notice(FModule, "Counting potential deletions...");
  if (CountCandidates(Date, std::nullopt, Service, Kind) == 0) {
    FModule.Prompt().Show(pkInformation, NoServiceCreditsText);
    return false;
  }
  const std::string Letter(CreditKindLetter(Kind));
  RunDeletion(
      FModule,
      [&] {
        TStatement S(FModule);
        const TDateValue D{Date};
        // The three statements are built side by side with the same parameter names, so one set of
        // bindings fits them all. A condition added to one of them has to be added to the others,
        // or they would cover different deliveries.
        std::string Chosen = "Select Deliv_ID from Deliveries where (Deliveries.Deliv_Dt = "
                             ":dChosenDate) ";
        std::string Requests =
            " Update EpisodicDeliveries set Fulfilled= '' where Deliv_Date = :dChosenDate ";
        std::string Deliveries = "Delete from Deliveries where Deliv_dt = :dChosenDate ";
        if (Service) {
          Chosen += "  and (Deliveries.Svcs_Used = :iService_ID) ";
          Requests += " and Svcs_Used = :iService_ID ";
          Deliveries += " and Svcs_Used = :iService_ID ";
        }
        if (Kind != ckAll) {
          Chosen += " and (Substring(Deliveries.Delivery_Type from 2 for 1) = :Delivery_Type) ";
          Requests += " and (Delivery_Type = :Delivery_Type) ";
          Deliveries += " and (Substring( Delivery_Type from 2 for 1) = :Delivery_Type )";
        } else {
          // For all kinds the requests are still limited to the two letters. They are written into
          // the text, so no type binding is needed.
          Requests += " and (Delivery_Type = 'D' or Delivery_Type = 'W') ";
        }
        // Each binding is filled under the same test that added its parameter to the texts above.
        std::optional<TBinding> Which, Type;
        if (Service) Which = TBinding{"iService_ID", ServiceID};
        if (Kind != ckAll) Type = TBinding{"Delivery_Type", Letter};
        Notice(FModule, "Deleting Meal Credits...");
        DeleteItemsOf(S, Chosen, D, Which, Type);
        Notice(FModule, "Removing Episodic Deliveries fulfilled flags...");
        RunWith(S, Requests, {"dChosenDate", D}, Which,
                Kind != ckAll ? Type : std::nullopt);
        Notice(FModule, "Deleting Deliveries...");
        RunWith(S, Deliveries, {"dChosenDate", D}, Which, Type);
        // The row names no person, as the deletion covers many. The service name is passed on only
        // when one service was chosen, which selects the wording.
        AddHistoryRow(
            FModule,
            THistoryRow{std::nullopt, std::nullopt,
                        ServiceCreditsHistoryText(
                            Kind, Service ? std::optional<std::string_view>(ServiceName)
                                          : std::nullopt,
                            Date),
                        Date, std::nullopt});
      },
      [&] { FModule.Prompt().Show(pkInformation, "Success!"); });
  return true;
}

// Moves every delivery of one day, for all clients and services. It returns false without a change
// when the day is empty or when either question is not answered with yes.
bool TDeliveryCorrections::ShiftDeliveries(cairn::TDateTime From, cairn::TDateTime To) {
  From = cairn::DateOf(From);
  To = cairn::DateOf(To);
  const int32_t Count =
      TStatement(FModule)
          .Integer("Select Count(Deliv_Dt) as Counter from deliveries where deliv_Dt = :Deliv_Dt",
                   {{"Deliv_Dt", TDateValue{From}}})
          .value_or(0);
  if (Count == 0) {
    FModule.Prompt().Show(pkInformation,
                          "There are no deliveries that fall on " + ShortDateText(From) + ".");
    return false;
  }
  const cairn::TDateTime YearAgo = cairn::Today() - 365;
  // Asked when either date lies more than 365 days back; a date exactly 365 days ago passes
  // without the question. This comes in addition to the confirmation below.
  if ((From < YearAgo || To < YearAgo) &&
      FModule.Prompt().Ask(pkWarning, OldDateQuestionText, pbYesNo) != paYes)
    return false;
  const std::string F = ShortDateText(From), T = ShortDateText(To);
  if (FModule.Prompt().Ask(pkConfirmation,
                           "This will shift all " + std::to_string(Count) +
                               " deliveries that fall on " + F + " to " + T +
                               ".\r\nProceed with shifting the deliveries?",
                           pbYesNo) != paYes)
    return false;
  // The weekday is written as the daily run writes it, on the items too, so that every reader
  // of DOW finds the moved rows under their new day.
  const std::string Day = GetDayAbbreviation(To);
  // Deliveries and their items must move together: the deletions look for items by date, so items
  // left on the old day would no longer be found with their delivery.
  InOneTransaction(FModule, [&] {
    TStatement S(FModule);
    S.Exec(" Update Deliveries set Deliv_Dt = :NewDelivDate, DOW = :DOW where Deliv_Dt = "
           ":OldDelivDate ",
           {{"NewDelivDate", TDateValue{To}}, {"DOW", Day}, {"OldDelivDate", TDateValue{From}}});
    S.Exec(" Update Delivered_Items set Deliv_Dt = :NewDelivDate, DOW = :DOW where Deliv_Dt = "
           ":OldDelivDate ",
           {{"NewDelivDate", TDateValue{To}}, {"DOW", Day}, {"OldDelivDate", TDateValue{From}}});
    // The history row is dated with the new day. Its count is the one taken before the questions,
    // the same number the user confirmed.
    AddHistoryRow(FModule, THistoryRow{std::nullopt, std::nullopt,
                                       "Moved " + std::to_string(Count) + " deliv. from " + F +
                                           " to " + T,
                                       To, std::nullopt});
  });
  FModule.Prompt().Show(pkInformation,
                        std::to_string(Count) + " deliveries successfully reassigned to " + T);
  return true;
}

// Sets the funding on the client's deliveries of the service and on the events belonging to it,
// with both end dates included. Without a Code the funding is removed.
bool TDeliveryCorrections::ReassignFunding(int32_t PersonID, std::string_view ClientID,
                                           int32_t ServiceID, std::string_view ServiceName,
                                           cairn::TDateTime Start, cairn::TDateTime End,
                                           std::optional<std::string> Code) {
  if (FModule.Prompt().Ask(pkConfirmation, ReassignQuestionText, pbYesNo) != paYes) return false;
  Start = cairn::DateOf(Start);
  End = cairn::DateOf(End);
  SetBusyCursor(FModule, true);
  try {
    InOneTransaction(FModule, [&] {
      TStatement S(FModule);
      // The empty alternative stands for no value, so the same two statements serve for assigning
      // and for removing.
      const TBindValue Funding = Code ? TBindValue(*Code) : TBindValue(std::monostate{});
      S.Exec("Update Deliveries set Funding_Desc = :Funding_Desc where Person_ID = :Person_ID "
             "and Svcs_Used = :Svcs_Used and Deliv_Dt >= :StartDate and Deliv_Dt <= :EndDate",
             {{"Funding_Desc", Funding},
              {"Person_ID", PersonID},
              {"Svcs_Used", ServiceID},
              {"StartDate", TDateValue{Start}},
              {"EndDate", TDateValue{End}}});
      // Events carry no service number here, so they are matched by the service's default event.
      // If the lookup gives no number, 0 is used as the event to match.
      const int32_t Event =
          S.Integer("Select Default_Event from Services where Service_ID = :Service_ID",
                    {{"Service_ID", ServiceID}})
              .value_or(0);
      S.Exec("Update Events set Funding_Desc = :Funding_Desc where Person_ID = :Person_ID and "
             "Event_ID = :Event_ID and Event_Date >= :StartDate and Event_Date <= :EndDate",
             {{"Funding_Desc", Funding},
              {"Person_ID", PersonID},
              {"Event_ID", Event},
              {"StartDate", TDateValue{Start}},
              {"EndDate", TDateValue{End}}});
      const std::string Range = ShortDateText(Start) + "-" + ShortDateText(End);
      // The text follows the same test as the binding: with a code it names the funding assigned,
      // without one it records the removal. The period is given in both.
      AddHistoryRow(FModule,
                    THistoryRow{PersonID, std::string(ClientID),
                                Code ? "Assigned funding " + *Code + " to " +
                                           std::string(ServiceName) + ", " + Range
                                     : "Removed funding source from " + std::string(ServiceName) +
                                           ", " + Range,
                                std::nullopt, std::nullopt});
    });
  } catch (const cairn::EAbort&) {
    // The cursor is put back before the exception leaves. EAbort goes on unchanged, while other
    // failures are raised again with the reassign text in front of their message.
    SetBusyCursor(FModule, false);
    throw;
  } catch (const std::exception& E) {
    SetBusyCursor(FModule, false);
    throw cairn::Exception(std::string(ReassignFailedText) + E.what());
  }
  FModule.Prompt().Show(pkInformation, ReassignDoneText);
  SetBusyCursor(FModule, false);
  return true;
}

}  // namespace bv
