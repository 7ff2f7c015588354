/*
 * Turns the user's filter conditions into one SQL filter expression. CustomFilterExpression checks
 * each field against the offered list, picks the operator text and hands the typed value to
 * CustomFilterValue, which formats it by its kind. A value that cannot be read raises
 * EConvertError, so the caller gets either the complete expression or an exception, not a partial
 * one. No state is kept between calls except two constant lists built on first use.
 */
#include "clients/custom_filter_rules.h"

#include <algorithm>
#include <cstdio>

#include "engine/access/engine.h"
#include "engine/support/date_time.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Returns the trimmed text itself, not the parsed double, so the digits reach the SQL as typed,
// without rounding. The parse only decides whether the text is acceptable.
std::string CustomFilterNumber(std::string_view Text) {
  std::string Trimmed(Text);
  // For a text of blanks alone the search gives npos, so this erases everything and the empty
  // check below raises.
  Trimmed.erase(0, Trimmed.find_first_not_of(' '));
  Trimmed.erase(Trimmed.find_last_not_of(' ') + 1);
  size_t Used = 0;
  try {
    (void)std::stod(Trimmed, &Used);
  } catch (const std::exception&) {
    // stod throws both for text without a number and for one out of range; zero makes both fail
    // the length test.
    Used = 0;
  }
  // Used is how far the parse got: "12abc" gives 2 of 5 characters and is refused.
  if (Trimmed.empty() || Used != Trimmed.size())
    throw cairn::EConvertError("'" + std::string(Text) + "' is not a valid number");
  return Trimmed;
}

std::string CustomFilterDate(std::string_view Text) {
  int Month = 0, Day = 0, Year = 0;
  char Tail = 0;
  cairn::TDateTime Date = 0;
  const std::string Value(Text);
  // Exactly three items must be read. Tail exists to catch leftovers: "3/7/2024x" reads four and
  // is refused. TryEncodeDate then rejects days that do not exist, such as 2/30.
  if (std::sscanf(Value.c_str(), "%d/%d/%d%c", &Month, &Day, &Year, &Tail) != 3 ||
      !cairn::TryEncodeDate(Year, Month, Day, Date))
    throw cairn::EConvertError("'" + Value + "' is not a valid date");
  char Iso[16];
  // Month and day are padded, so "3/7/2024" becomes 2024-03-07.
  std::snprintf(Iso, sizeof Iso, "%04d-%02d-%02d", Year, Month, Day);
  return "CAST(" + cairn::TCairnEngine::QuotedSQLStr(Iso) + " AS DATE)";
}

// Must not be asked for an is-null condition, which has no value to format.
std::string CustomFilterValue(const TFilterCondition& Condition, bool CaseSensitive) {
  switch (Condition.Kind) {
    case fvNumber:
      return CustomFilterNumber(Condition.Value);
    case fvDate:
      return CustomFilterDate(Condition.Value);
    case fvBoolean:
      if (Condition.Value == "Y" || Condition.Value == "True") return "TRUE";
      if (Condition.Value == "N" || Condition.Value == "False") return "FALSE";
      throw cairn::EConvertError("'" + Condition.Value + "' is not Yes or No");
    case fvText:
      break;
  }
  std::string Text = Condition.Value;
  // The wildcards go in before quoting, so they end up inside the literal: "oak" becomes oak% or
  // %oak%.
  if (Condition.Operator == foStartsWith) Text += "%";
  if (Condition.Operator == foContains) Text = "%" + Text + "%";
  const std::string Quoted = cairn::TCairnEngine::QuotedSQLStr(Text);
  return CaseSensitive ? Quoted : "UPPER(" + Quoted + ")";
}

}  // namespace

const std::vector<std::string>& CustomFilterFields() {
  static const std::vector<std::string> Fields = {
      "PERSON_ID", "CLIENT_ID", "URN", "FIRST_NAME", "MID_NAME", "LAST_NAME", "ADDRESS1",
      "ADDRESS2", "CITY", "STATE", "ZIP", "COUNTY", "PHONE", "OPHONE", "EMAIL", "ORG_CLIENT",
      "INTAKE_DTE", "FIRST_ML_DTE", "FIRST_CNSL_DTE", "START_DTE", "STOP_DTE", "STOP_CODE",
      "STOP_REASON", "CONTRACTUAL_START_DTE", "CONTRACTUAL_STOP_DTE", "INACTIVE_D", "RECERT_DTE",
      "ADD_DTE", "EDIT_DTE", "STATUS", "CalcSuspended", "CalcSuspendedText", "COLD_BAG_ID",
      "CUISINE_ID", "SVCS_USED", "CNSLG_SVCS", "DIET_RESTR", "DIET_DESC", "PREFERENCES",
      "DELIVERY_TYPE", "ONGOING_FREQUENCY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY",
      "FRIDAY", "SATURDAY", "SUNDAY", "MON_RTE", "TUE_RTE", "WED_RTE", "THU_RTE", "FRI_RTE",
      "SAT_RTE", "SUN_RTE", "DEF_RTE", "MonRouteDesc", "TueRouteDesc", "WedRouteDesc",
      "ThuRouteDesc", "FriRouteDesc", "SatRouteDesc", "SunRouteDesc", "DefRouteDesc",
      "MON_STOP", "TUE_STOP", "WED_STOP", "THU_STOP", "FRI_STOP", "SAT_STOP", "SUN_STOP",
      "DEF_STOP", "DIRECTIONS", "LATITUDE", "LONGITUDE", "CROSS_STREET", "NUMBER_IN_HOUSEHOLD",
      "CHILD_NBR", "CHILD_RECV", "DEPENDENT", "DOB", "SOCIAL_SECURITY_NUMBER", "SEX", "RACE",
      "ETHNICITY", "MARITAL_ST", "HEIGHT", "USUAL_WEIGHT", "IDEAL_WEIGHT", "HIV_STATUS",
      "OTHER_DISEASE", "LANGUAGE", "ILLITERATE", "HANDICAPPED", "RURAL", "INCOME_CATEGORY",
      "INCOME_MONTH", "INCOME_SOURCES", "INCOME_DESC", "MENTAL_HLTH_DX", "OTHER_INFO_DESC",
      "HOUSEHOLD_ID", "INSURANCE_CARRIER", "INSURANCE_ID_NUMBER", "USER_DEF1", "USER_DEF2",
      "USER_DEF3", "USER_DEF3_DESC", "USER_DEF4", "USER_DEF5", "MISSED_DELIVERIES",
      "EXCUSED_DELIVERIES", "PLEDGE_METHOD", "PLEDGE_PERIOD", "PLEDGE_AMOUNT"};
  return Fields;
}

const std::vector<std::string>& FilterOperatorNames() {
  // Listed in the order of TFilterOperator, so an operator's number is also the index of its name;
  // change both together.
  static const std::vector<std::string> Names = {"equals",      "is not",   "is less than",
                                                 "is more than", "starts with", "contains",
                                                 "is null"};
  return Names;
}

std::string CustomFilterExpression(const std::vector<TFilterCondition>& Conditions,
                                   bool MatchAll, bool CaseSensitive) {
  std::string Expression;
  for (const TFilterCondition& Condition : Conditions) {
    const auto& Fields = CustomFilterFields();
    // The field name enters the expression unquoted, so it must match an offered name exactly,
    // including case.
    if (std::find(Fields.begin(), Fields.end(), Condition.Field) == Fields.end())
      throw cairn::EConvertError("The field " + Condition.Field + " cannot be filtered");
    const bool Text = Condition.Kind == fvText;
    std::string Term;
    // Handled apart because it takes no value; a Value left in the condition is ignored.
    if (Condition.Operator == foIsNull) {
      Term = Condition.Field + " IS NULL";
    } else {
      const bool Like = Condition.Operator == foStartsWith || Condition.Operator == foContains;
      if (Like && !Text)
        throw cairn::EConvertError("Only text fields can be searched for part of a value");
      // Indexed by TFilterOperator. There is no entry for foIsNull, which the branch above keeps
      // out.
      static constexpr const char* Operators[] = {" = ", " <> ", " < ", " > ", " LIKE ",
                                                  " LIKE "};
      // Ignoring case needs UPPER on both sides: here on the field, in CustomFilterValue on the
      // literal.
      const std::string Field =
          Text && !CaseSensitive ? "UPPER(" + Condition.Field + ")" : Condition.Field;
      Term = Field + Operators[Condition.Operator] + CustomFilterValue(Condition, CaseSensitive);
    }
    if (!Expression.empty()) Expression += MatchAll ? " AND " : " OR ";
    // Each term has its own parentheses, as in (PLEDGE_AMOUNT > 20) AND (CITY IS NULL).
    Expression += "(" + Term + ")";
  }
  return Expression;
}

}  // namespace bv
