// The display labels the program shows for stored fields, by table; the datasets over these
// tables take them when they open.
#include "app/field_labels.h"

#include <QString>
#include <algorithm>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

namespace {

// One label for one stored field of one table. The table is part of the key because the same field
// name may read differently elsewhere: "Last_Updated" is "Last Updated" in Notes but "Updated" in
// Client_Diseases.
struct TFieldLabel {
  const char* Table;
  const char* Field;
  const char* Label;
};

// The order of the rows does not matter while each table and field pair appears once; if a pair
// were entered twice, the later row would win, since ApplyFieldLabels goes through them all. A
// field name the dataset does not have is passed over silently, so a mistyped row shows up only as
// a missing label.
constexpr TFieldLabel FieldLabels[] = {
    {"Clients", "PERSON_ID", "Person ID"},
    {"Clients", "CLIENT_ID", "Client ID"},
    {"Clients", "LAST_NAME", "Last Name"},
    {"Clients", "FIRST_NAME", "First Name"},
    {"Clients", "MID_NAME", "Mid Name"},
    {"Clients", "ORG_CLIENT", "Organization"},
    {"Clients", "SEX", "Gender"},
    {"Clients", "DOB", "Birthdate"},
    {"Clients", "RACE", "Race"},
    {"Clients", "ETHNICITY", "Ethnicity"},
    {"Clients", "MARITAL_ST", "Marital Status"},
    {"Clients", "VETERAN_STATUS", "Vet Status"},
    {"Clients", "HEIGHT", "Height"},
    {"Clients", "CHILD_NBR", "# Children"},
    {"Clients", "CHILD_RECV", "# Children Rcvg"},
    {"Clients", "NUMBER_IN_HOUSEHOLD", "# in Household"},
    {"Clients", "DEPENDENT", "Dependent"},
    {"Clients", "ADDRESS1", "Address1"},
    {"Clients", "ADDRESS2", "Address2"},
    {"Clients", "CITY", "City"},
    {"Clients", "STATE", "State"},
    {"Clients", "COUNTY", "County"},
    {"Clients", "LATITUDE", "Latitude"},
    {"Clients", "LONGITUDE", "Longitude"},
    {"Clients", "DIRECTIONS", "Directions"},
    {"Clients", "CROSS_STREET", "Cross Street"},
    {"Clients", "INTAKE_DTE", "Intake Date"},
    {"Clients", "FIRST_CNSL_DTE", "First Counseling Date"},
    {"Clients", "FIRST_ML_DTE", "First Meal Date"},
    {"Clients", "START_DTE", "Start Date"},
    {"Clients", "STOP_DTE", "Stop Date"},
    {"Clients", "INACTIVE_D", "Inactivation Date"},
    {"Clients", "RECERT_DTE", "Recertification Date"},
    {"Clients", "CONTRACTUAL_START_DTE", "Contractual Start Date"},
    {"Clients", "CONTRACTUAL_STOP_DTE", "Contractual Stop Date"},
    {"Clients", "SUSPENDED", "Suspended (Obsolete)"},
    {"Clients", "STATUS", "Status"},
    {"Clients", "DELIVERY_TYPE", "Delivery Type"},
    {"Clients", "ONGOING_FREQUENCY", "Ongoing Freq"},
    {"Clients", "MONDAY", "Mon Active"},
    {"Clients", "TUESDAY", "Tue Active"},
    {"Clients", "WEDNESDAY", "Wed Active"},
    {"Clients", "THURSDAY", "Thu Active"},
    {"Clients", "FRIDAY", "Fri Active"},
    {"Clients", "SATURDAY", "Sat Active"},
    {"Clients", "SUNDAY", "Sun Active"},
    {"Clients", "DIET_RESTR", "Diet Restr Numeric"},
    {"Clients", "DIET_DESC", "Diet Desc"},
    {"Clients", "COLD_BAG_ID", "Cold Bag ID"},
    {"Clients", "CUISINE_ID", "Cuisine ID"},
    {"Clients", "PREFERENCES", "Preferences"},
    {"Clients", "STOP_CODE", "Stop Code"},
    {"Clients", "STOP_REASON", "Stop Reason"},
    {"Clients", "MON_RTE", "Mon Route"},
    {"Clients", "TUE_RTE", "Tue Route"},
    {"Clients", "WED_RTE", "Wed Route"},
    {"Clients", "THU_RTE", "Thu Route"},
    {"Clients", "FRI_RTE", "Fri Route"},
    {"Clients", "SAT_RTE", "Sat Route"},
    {"Clients", "SUN_RTE", "Sun Route"},
    {"Clients", "DEF_RTE", "Default Route"},
    {"Clients", "MON_STOP", "Mon Stop"},
    {"Clients", "TUE_STOP", "Tue Stop"},
    {"Clients", "WED_STOP", "Wed Stop"},
    {"Clients", "THU_STOP", "Thu Stop"},
    {"Clients", "FRI_STOP", "Fri Stop"},
    {"Clients", "SAT_STOP", "Sat Stop"},
    {"Clients", "SUN_STOP", "Sun Stop"},
    {"Clients", "DEF_STOP", "Default Stop"},
    {"Clients", "PHONE", "Phone"},
    {"Clients", "PHONE_DESC", "Phone Desc"},
    {"Clients", "EMAIL", "Email"},
    {"Clients", "OPHONE", "Other Phone"},
    {"Clients", "ODESC", "Other Phone Desc"},
    {"Clients", "SOCIAL_SECURITY_NUMBER", "Social Security Number"},
    {"Clients", "SVCS_USED", "Delivery Service Numeric"},
    {"Clients", "CNSLG_SVCS", "Other Services Numeric"},
    {"Clients", "HIV_STATUS", "HIV Status"},
    {"Clients", "USER_DEF1", "User-Defined 1"},
    {"Clients", "USER_DEF2", "User-Defined 2"},
    {"Clients", "USER_DEF3", "User-Defined 3 Numeric"},
    {"Clients", "USER_DEF3_DESC", "User-Defined 3 Desc"},
    {"Clients", "USER_DEF4", "User-Defined 4 Checkbox"},
    {"Clients", "USER_DEF5", "User-Defined 5"},
    {"Clients", "INCOME_CATEGORY", "Income Category"},
    {"Clients", "INCOME_MONTH", "Income per Month"},
    {"Clients", "INCOME_SOURCES", "Income Sources Numeric"},
    {"Clients", "FEDERAL_POVERTY_PERCENTAGE", "Fed Poverty %"},
    {"Clients", "INCOME_DESC", "Income Sources Desc"},
    {"Clients", "HOUSING_ARRANGEMENT", "Housing Arrangement"},
    {"Clients", "LANGUAGE", "Language"},
    {"Clients", "ILLITERATE", "Illiterate"},
    {"Clients", "IDEAL_WEIGHT", "Ideal Weight"},
    {"Clients", "USUAL_WEIGHT", "Usual Weight"},
    {"Clients", "OTHER_DISEASE", "Other Disease"},
    {"Clients", "PRIMARY_CONTACT", "Primary Contact"},
    {"Clients", "MENTAL_HLTH_DX", "Mental Health DX"},
    {"Clients", "OTHER_INFO_DESC", "Other Info"},
    {"Clients", "MISSED_DELIVERIES", "Missed Deliveries"},
    {"Clients", "EXCUSED_DELIVERIES", "Excused Deliveries"},
    {"Clients", "HOUSEHOLD_ID", "Household ID"},
    {"Clients", "FRAME_SIZE", "Frame Size"},
    {"Clients", "PLEDGE_AMOUNT", "Pledge Amount"},
    {"Clients", "PLEDGE_PERIOD", "Pledge Period"},
    {"Clients", "PLEDGE_METHOD", "Pledge Method"},
    {"Clients", "PLEDGE_UPDATE", "Pledge Updated"},
    {"Clients", "PLEDGE_UPDATED_BY", "Pledge Updated By"},
    {"Clients", "BILLING", "Billing Method"},
    {"Clients", "BILLTO", "Bill To"},
    {"Clients", "HANDICAPPED", "Handicapped/Frail"},
    {"Clients", "RURAL", "Rural"},
    {"Clients", "INSURANCE_CARRIER", "Insurance Carrier"},
    {"Clients", "INSURANCE_ID_NUMBER", "Insurance ID"},
    {"Clients", "CC_NUMBER", "CC Number"},
    {"Clients", "CC_EXPIRATION", "CC Exp Date"},
    {"Clients", "CC_SECURITY", "CC Secure Code"},
    {"Clients", "CC_CARDHOLDER", "CC Cardholder"},
    {"Clients", "ADD_DTE", "Add Date"},
    {"Clients", "EDIT_DTE", "Edit Date"},
    {"Notes", "Record_ID", "Record ID"},
    {"Notes", "Person_ID", "Person ID"},
    {"Notes", "Note_Date", "Date"},
    {"Notes", "Alert_DateTime", "Alert Date/Time"},
    {"Notes", "Creator_ID", "Creator ID"},
    {"Notes", "User", "Created By"},
    {"Notes", "Create_Date", "Create Date"},
    {"Notes", "Last_Updated", "Last Updated"},
    {"Alert_Recipients", "Recipient_ID", "Recipient ID"},
    {"Suspends", "Person_ID", "Person ID"},
    {"Suspends", "CLIENT_ID", "Client ID"},
    {"Suspends", "GROUP_ID", "Group ID"},
    {"Suspends", "Stop_Dt", "Stop"},
    {"Suspends", "Resume_Dt", "Resume"},
    {"Suspends", "REASON", "Reason"},
    {"Suspends", "TRAN_TYPE", "Transaction Type"},
    {"Suspends", "USER", "User"},
    {"Suspends", "CREATE_DATE", "Created"},
    {"Suspends", "LAST_UPDATED", "Updated"},
    {"History", "Tran_Date", "Date/Time"},
    {"Client_Diseases", "Disease_ID", "Disease"},
    {"Client_Diseases", "Diagonosis_Date", "Dx Date"},
    {"Client_Diseases", "Secondary_Conditions", "Secondary Conditions"},
    {"Client_Diseases", "User_Boolean", "Ckbox"},
    {"Client_Diseases", "Comments", "Comments/Mobility Factors"},
    {"Client_Diseases", "Sort_Order", "Rank"},
    {"Client_Diseases", "Create_Date", "Created"},
    {"Client_Diseases", "Last_Updated", "Updated"},
    {"ServiceApps", "App_ID", "App ID"},
    {"ServiceApps", "App_Date", "App Date"},
    {"ServiceApps", "Assigned_To", "Assigned To"},
    {"ServiceApps", "Person_ID", "Person ID"},
    {"ServiceApps", "Service_ID", "Service ID"},
    {"ServiceApps", "App_Status", "Status"},
    {"ServiceApps", "Status_Comments", "Comments"},
    {"ServiceApps", "User_Def1", "UserDef1"},
    {"ServiceApps", "User_Def2", "UserDef2"},
    {"ServiceApps", "User_Def2_Desc", "UserDef2 Description"},
    {"ServiceApps", "Physical_Location", "File Location"},
    {"ServiceApps", "Updated_By", "Updated By"},
    {"ServiceApps", "Last_Updated", "Last Updated"},
    {"DocUses", "Requirement_Level", "Requirement"},
    {"DocUses", "Completed_Date", "Completed Date"},
    {"DocUses", "Doc_Status", "Status"},
    {"DocUses", "Last_Updated", "Last Updated"},
    {"ConditionUses", "Requirement_Level", "Requirement Level"},
    {"ConditionUses", "Meets_Conditions", "Meets Conditions"},
    {"ConditionUses", "Date_Met", "Date"},
    {"ConditionUses", "Condition_Status", "Status"},
    {"ConditionUses", "Last_Updated", "Last Updated"},
};

// Both texts are read as Latin-1, one character per byte, so accented letters also match across
// case. A carries its own length and need not be null-terminated, but B must be.
bool SameLatin1IgnoringCase(std::string_view A, const char* B) {
  return QString::fromLatin1(A.data(), static_cast<qsizetype>(A.size()))
             .compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Tells whether ApplyFieldLabels has any row to work with for this table, under the same
// comparison of names, so "CLIENTS" and "Clients" give the same answer.
bool HasFieldLabels(std::string_view Table) {
  for (const TFieldLabel& L : FieldLabels)
    if (SameLatin1IgnoringCase(Table, L.Table)) return true;
  return false;
}

// Table picks the rows and is not checked against the dataset. The dataset may hold just some of
// the table's fields: a row whose field is not found is skipped, and a field without a row keeps
// the label it had. An unknown table changes nothing.
void ApplyFieldLabels(cairn::TDataSet& DataSet, std::string_view Table) {
  for (const TFieldLabel& L : FieldLabels)
    if (SameLatin1IgnoringCase(Table, L.Table))
      if (cairn::TField* Field = DataSet.FindField(L.Field)) Field->SetDisplayLabel(L.Label);
}

namespace {

// Short forms the stored names use, as a reader says them (compared in upper case).
struct TSpokenWord {
  // Must be written in upper case, because the name it is compared with is upper-cased first and
  // this text is not.
  const char* Short;
  const char* Spoken;
};
// Entries match a whole word and not its beginning, which is why "DT" and "DTE" both have a row.
// No spoken form may equal the short form of a later row: the search in ReadableFieldName goes on
// after a hit and would replace the word a second time.
constexpr TSpokenWord SpokenWords[] = {
    {"ADDR", "Address"},      {"AMT", "Amount"},          {"CD", "Code"},
    {"CNSL", "Counseling"},   {"CNSLG", "Counseling"},    {"CUST", "Customer"},
    {"CUSTNO", "Customer No."}, {"CUSTOMERNO", "Customer No."}, {"DELIV", "Delivery"},
    {"DESC", "Description"},  {"DESCR", "Description"},   {"DT", "Date"},
    {"DTE", "Date"},          {"EXCL", "Exclusive"},      {"FLLW", "Follow"},
    {"INV", "Invoice"},       {"ITM", "Item"},            {"MUTL", "Mutually"},
    {"NBR", "Number"},        {"PMT", "Payment"},         {"QTY", "Quantity"},
    {"RECV", "Receiving"},    {"RESTR", "Restrictions"},  {"RTE", "Route"},
    {"SRCE", "Source"},       {"SVCS", "Services"},
};

// Whole names no word-by-word reading makes plain.
constexpr TSpokenWord SpokenNames[] = {
    {"ST", "State"},
    {"HARVOND_CUSTOMERNO", "Customer/Funder ID"},
    {"DMON", "Monday"},
    {"DTUE", "Tuesday"},
    {"DWED", "Wednesday"},
    {"DTHU", "Thursday"},
    {"DFRI", "Friday"},
    {"DSAT", "Saturday"},
    {"DSUN", "Sunday"},
    {"DSORT_ORDER", "Default Sort Order"},
    {"DTAB", "Default Tab"},
    {"WEBPAGE", "Web Page"},
};

// Changes only the letters a to z, whatever the locale; other bytes pass through unchanged. It
// serves the comparisons with the short forms, and the text that is shown does not come from it.
std::string UpperAscii(std::string_view Text) {
  std::string Upper(Text);
  for (char& C : Upper)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return Upper;
}

}  // namespace

// Makes a label from the name alone, without looking at FieldLabels, so the two can differ:
// "CHILD_NBR" reads "Child Number" here and "# Children" in the table. The name is cut into words,
// each word is replaced or recased, and the words are joined with single spaces. "FIRST_CNSL_DTE"
// is cut into FIRST, CNSL and DTE and becomes "First Counseling Date".
std::string ReadableFieldName(std::string_view FieldName) {
  // Whole names are tried before any cutting, because the word rules would give a poorer result:
  // "DSORT_ORDER" would come out as "Dsort Order", and "ST" would stay as it is. Inside a longer
  // name "ST" is not replaced.
  for (const TSpokenWord& Name : SpokenNames)
    if (UpperAscii(FieldName) == Name.Short) return Name.Spoken;
  const auto Upper = [](char C) { return C >= 'A' && C <= 'Z'; };
  const auto Lower = [](char C) { return C >= 'a' && C <= 'z'; };
  const auto Digit = [](char C) { return C >= '0' && C <= '9'; };
  // Starts with one empty word so that Words.back() is valid from the first character on.
  std::vector<std::string> Words(1);
  for (size_t I = 0; I < FieldName.size(); ++I) {
    const char C = FieldName[I];
    if (C == '_' || C == ' ') {
      // A new word is opened only when the current one has text, so leading or doubled separators
      // add nothing. A trailing separator leaves one empty word behind, which the loop below
      // skips.
      if (!Words.back().empty()) Words.emplace_back();
      continue;
    }
    // A capital after a small letter begins a word ("DocUse"), and so do the digits after a
    // word ("Address1").
    if (I > 0 && !Words.back().empty() &&
        ((Upper(C) && Lower(FieldName[I - 1])) || (Digit(C) && !Digit(FieldName[I - 1]))))
      Words.emplace_back();
    // Only the first digit of a run opens a word, so "USER_DEF10" gives USER, DEF and 10. Capitals
    // in a row stay together, so "DocID" gives Doc and ID, and a letter after a digit joins the
    // digit's word, so "2ND" remains one word.
    Words.back() += C;
  }
  std::string Text;
  for (std::string& Word : Words) {
    // Besides avoiding a double space, this keeps Word[0] below within bounds. A name that is
    // empty or holds only separators therefore returns an empty text.
    if (Word.empty()) continue;
    // Keeps a replacement from being recased. The present spoken forms all contain small letters
    // and would escape anyway; the flag matters for an entry written wholly in capitals.
    bool Spoken = false;
    for (const TSpokenWord& Short : SpokenWords)
      if (UpperAscii(Word) == Short.Short) {
        Word = Short.Spoken;
        Spoken = true;
      }
    // Shouted words are spoken; short ones stay as they are ("ID", "DX").
    const bool AllUpper = std::none_of(Word.begin(), Word.end(), Lower);
    // "SEX" has three characters and becomes "Sex", while "ID" has two and is left alone. A word
    // that already holds a small letter is not touched here, and digits count as capitals in the
    // test, so "2ND" becomes "2nd".
    if (!Spoken && AllUpper && Word.size() > 2)
      for (size_t I = 1; I < Word.size(); ++I)
        if (Upper(Word[I])) Word[I] = char(Word[I] - 'A' + 'a');
    // Raises a small first letter, as in "phone", which becomes "Phone"; the rest of the word
    // keeps its case.
    if (Lower(Word[0])) Word[0] = char(Word[0] - 'a' + 'A');
    if (!Text.empty()) Text += ' ';
    Text += Word;
  }
  return Text;
}

}  // namespace bv
