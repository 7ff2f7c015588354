/*
 * Holds the rules for alternate addresses apart from any window. Most functions work on plain
 * values: a row starts from NewOverrideValues, ChangeOverrideType adjusts it as its type changes,
 * and OverrideValidationError judges it before saving. OverrideInForce alone reaches the database,
 * through a query object it shares with other users of the data module. The remaining functions
 * choose captions, masks, formats and file names for the dialog.
 */
#include "schedules/address_override_rules.h"

#include <filesystem>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "engine/access/dataset/field.h"
#include "engine/access/params.h"
#include "engine/access/query.h"
#include "app/map_address.h"

namespace bv {

// A mailing address passes at once, even without route or dates. For the rest the order decides
// which message appears when several things are wrong.
std::optional<std::string_view> OverrideValidationError(const TOverrideValues& Row) {
  const bool Mailing = Row.OverrideType == "M";
  if (Mailing) return std::nullopt;
  if (Row.Route.empty()) return RouteRequiredText;
  // Equal dates fail as well, so a period that starts and expires on the same day is refused. A
  // missing expiry passes as open-ended.
  if (Row.ExpireDate && Row.EffectiveDate && *Row.ExpireDate <= *Row.EffectiveDate)
    return ExpiryOrderText;
  // A delivery date stands in for the effective date, which is how single-date rows pass.
  // ChangeOverrideType clears the delivery date for "O" and "T", so those then need an effective
  // date.
  if (!Row.EffectiveDate && !Row.DelivDate) return EffectiveRequiredText;
  if (Row.OverrideType == "O" && Row.DOW.empty()) return WeekdayRequiredText;
  return std::nullopt;
}

// Route is kept for every type, and "M" also keeps its dates. An unknown type is stored but clears
// nothing.
void ChangeOverrideType(TOverrideValues& Row, std::string_view NewType) {
  Row.OverrideType = std::string(NewType);
  if (NewType == "O") {
    Row.DelivDate.reset();
  } else if (NewType == "T") {
    Row.DelivDate.reset();
    Row.DOW.clear();
  } else if (NewType == "D") {
    Row.DOW.clear();
    Row.EffectiveDate.reset();
    Row.ExpireDate.reset();
  } else if (NewType == "M") {
    Row.DOW.clear();
  }
}

// Period and Delivery are defined by exclusion, so an empty or unknown type shows both.
TOverrideControls OverrideControls(std::string_view T) {
  TOverrideControls C;
  C.SingleDate = T == "D";
  C.Weekday = T == "O";
  C.Period = T != "D" && T != "M";
  C.Delivery = T != "M";
  return C;
}

std::optional<int32_t> OverrideInForce(TDataModule1& Module, int32_t PersonID,
                                       cairn::TDateTime Date) {
  Date = cairn::DateOf(Date);
  cairn::TCairnQuery& Query = Module.Query("QuerySelectAlternateAddress");
  // Closed before the parameters are set, since an earlier use may have left it open; both exits
  // below close it again.
  Query.Close();
  Query.ParamByName("Person_ID").SetAsInteger(PersonID);
  Query.ParamByName("Deliv_Date").SetAsDate(Date);
  Query.ParamByName("DOW").SetAsString(GetDayAbbreviation(Date));
  std::optional<int32_t> ID;
  try {
    Query.Open();
    Query.First();
    // Only the first row counts, so precedence between several matches rests on the statement's
    // own order.
    if (!Query.Eof()) ID = Query.FieldByName("Record_ID")->AsInteger();
  } catch (...) {
    Query.Close();
    throw;
  }
  Query.Close();
  return ID;
}

// Adding 1 moves one day on: 45000.75 becomes 45001. Route and weekday stay empty, so the row
// fails validation until they are filled in.
TOverrideValues NewOverrideValues(cairn::TDateTime Today) {
  TOverrideValues V;
  V.OverrideType = "O";
  V.EffectiveDate = cairn::DateOf(Today) + 1;
  return V;
}

std::string OverrideMapURL(std::string_view Template, std::string_view Address,
                           std::string_view City, std::string_view State,
                           std::string_view PostalCode) {
  return MapAddress(Template, Address, City, State, PostalCode);
}

std::optional<TOverridePostalLayout> OverridePostalLayout(std::string_view PostalFormat) {
  static constexpr std::string_view NorthAmericanPhone = "###-###-####[ x#][#][#][#][#]";
  if (PostalFormat == "USA") return TOverridePostalLayout{"City State Zip:", true, "", NorthAmericanPhone};
  if (PostalFormat == "CAN")
    return TOverridePostalLayout{
        "City Prov Postal:", false,
        "{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,X,Y}#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z} "
        "#{A,B,C,E,G,H,J,K,L,M,N,P,R,S,T,V,W,X,Y,Z}#",
        NorthAmericanPhone};
  if (PostalFormat == "UK")
    return TOverridePostalLayout{"Town / Postcode:", false, "",
                                 "{##### ######,#### ### ####,### #### ####}[x#][#][#][#][#]"};
  if (PostalFormat == "OTH") return TOverridePostalLayout{"City State Zip:", false, "", ""};
  return std::nullopt;
}

std::string OverrideDateFormat(std::string_view ShortDateFormat) {
  const bool MonthFirst =
      !ShortDateFormat.empty() && (ShortDateFormat[0] == 'M' || ShortDateFormat[0] == 'm');
  return MonthFirst ? "m/d/yyyy, ddd" : "d/m/yyyy, ddd";
}

std::vector<std::string> OverrideDescriptionChoices(std::string_view Configured) {
  std::vector<std::string> Choices;
  size_t Begin = 0;
  // The "<=" allows a last pass with an empty line, which is skipped; Begin then passes the size
  // and the loop ends. "Work\r\n\r\nHome" gives "Work" and "Home".
  while (Begin <= Configured.size()) {
    size_t End = Configured.find('\n', Begin);
    if (End == std::string_view::npos) End = Configured.size();
    std::string_view Line = Configured.substr(Begin, End - Begin);
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    if (!Line.empty()) Choices.emplace_back(Line);
    Begin = End + 1;
  }
  Choices.emplace_back("Mailing Address");
  return Choices;
}

std::string OverrideDirectionsTemplate(std::string_view DataDirectory) {
  const std::filesystem::path Folder{std::string(DataDirectory)};
  const std::filesystem::path Newer = Folder / "OneClientOverrideDirections040415.rtm";
  std::error_code Error;
  // The error_code overload does not throw; a failed look-up counts as absent. The older name is
  // returned without checking that it exists.
  if (std::filesystem::exists(Newer, Error)) return Newer.string();
  return (Folder / "OneClientOverrideDirections040406.rtm").string();
}

}  // namespace bv
