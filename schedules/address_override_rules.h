#pragma once
// A client's alternate addresses (Address_Overrides rows): which columns each type uses, the
// checks before a row is saved, the override in force on a date, the values a new or copied row
// starts with, the map address and the directions template.
//
// Types: "O" an ongoing weekday address over a period, "T" a temporary address over a period,
// "D" a single date (it beats the other two), "M" a mailing address that is never in force.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

// The values of one row that the checks and the type rules concern.
struct TOverrideValues {
  std::string OverrideType;
  std::string DOW;
  std::optional<cairn::TDateTime> DelivDate, EffectiveDate, ExpireDate;
  std::string Route;
};

inline constexpr std::string_view RouteRequiredText = "You must provide a Route for this address!";
inline constexpr std::string_view ExpiryOrderText =
    "If there is an Expiration Date it must be later than the Effective Date!";
inline constexpr std::string_view EffectiveRequiredText = "You must provide an Effective Date!";
inline constexpr std::string_view WeekdayRequiredText =
    "You must provide a Day of the Week for the selected Day-of-the-Week address!";
inline constexpr std::string_view NoOverrideForDateText =
    "There is no alternate address on file which is valid for that date.";
inline constexpr std::string_view RecordNotLocatedText =
    "Unable to locate the record using the Record_ID";
inline constexpr std::string_view NothingToCopyText =
    "Either no address has been selected or there are no addresses to copy!";
inline constexpr std::string_view SaveAddressQuestionText = "Save the changes to this address?";
inline constexpr std::string_view DeleteAddressQuestionText = "Delete the selected Address?";
inline constexpr std::string_view HouseholdAddNoticeText =
    "This client is a member of a household. You may need to see if \r\nthe other household "
    "members need the same alternate address.";
inline constexpr std::string_view HouseholdDeleteNoticeText =
    "This client is a member of a household. You may need to see if \r\nthe other household "
    "members have an alternate address \r\nwhich needs to be deleted.";

// The first failed check, in the order they run; none when the row may be saved.
std::optional<std::string_view> OverrideValidationError(const TOverrideValues& Row);

// A change of type clears what the new type does not use.
void ChangeOverrideType(TOverrideValues& Row, std::string_view NewType);

// Which of the type's controls show.
struct TOverrideControls {
  bool SingleDate = false, Weekday = false, Period = false, Delivery = false;
};
TOverrideControls OverrideControls(std::string_view OverrideType);

// The Record_ID of the override in force on the date (the main data module's statement);
// none without one.
std::optional<int32_t> OverrideInForce(TDataModule1& Module, int32_t PersonID,
                                       cairn::TDateTime Date);

// The values "Add Address" starts a row with: an ongoing weekday address from tomorrow.
TOverrideValues NewOverrideValues(cairn::TDateTime Today);

// The map template with "AXXX", "CXXX", "SXXX" and "ZXXX" replaced, every occurrence, by the
// values percent-encoded for a query (blanks as "+").
std::string OverrideMapURL(std::string_view Template, std::string_view Address,
                           std::string_view City, std::string_view State,
                           std::string_view PostalCode);

// The dialog's address line by the agency's postal format ("USA", "CAN", "UK", "OTH"); none
// for another value, which leaves the designed layout.
struct TOverridePostalLayout {
  std::string_view CityCaption;
  bool ZipLookup = false;  // the ZIP look-up instead of the plain postal edit
  std::string_view PostalMask, PhoneMask;
};
std::optional<TOverridePostalLayout> OverridePostalLayout(std::string_view PostalFormat);

// The display of the dialog's dates: month first when the short date format begins with M.
std::string OverrideDateFormat(std::string_view ShortDateFormat);

// The description choices: the configured lines (blank ones skipped), then "Mailing Address".
std::vector<std::string> OverrideDescriptionChoices(std::string_view Configured);

// The directions template of the data directory: the newer name when the file exists, else the
// older one.
std::string OverrideDirectionsTemplate(std::string_view DataDirectory);

}  // namespace bv
