/*
 * Turns two-digit year entries into full years and back, hangs that conversion on dataset fields
 * as text handlers, and prepares and checks the organisation row. CompanyYears is the list that
 * drives the year bindings: BindCompanyFields walks it and gives each field its refusal text
 * through BindTwoDigitYear. PrepareCompanyRow creates or edits the row and posts it, while
 * CheckCompanyRow only reads and throws, so its caller must run it before posting.
 */
#include "billing/organisation_rules.h"

#include "billing/billing_list_rules.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

std::string TwoDigitYearRefusal(std::string_view Invalid) {
  return std::string(Invalid) + "\r" + std::string(EnterYearAs2DigitsText);
}

std::optional<int32_t> YearFromTwoDigits(std::string_view Text, std::string_view Invalid) {
  const std::string_view Entry = TrimBlanks(Text);
  if (Entry.empty()) return std::nullopt;
  // A full year such as "2024" parses here but fails the range test below, so four digits are
  // refused, never shortened.
  const int32_t Digits = TextToInteger(Entry);
  if (Digits < 0 || Digits > 99) throw EConvertError(TwoDigitYearRefusal(Invalid));
  return Digits >= 50 ? 1900 + Digits : 2000 + Digits;
}

std::string TwoDigitsOfYear(std::optional<int32_t> Year) {
  if (!Year) return {};
  const std::string Text = std::to_string(*Year);
  // Cutting the text instead of taking a remainder keeps the leading zero: 2005 gives "05", which
  // YearFromTwoDigits reads back as 2005.
  return Text.size() <= 2 ? Text : Text.substr(2, 2);
}

// Edit text and stored year survive a round trip only within 1950 to 2049, the span
// YearFromTwoDigits can produce.
void BindTwoDigitYear(TField& Field, std::string Invalid) {
  Field.SetOnGetText([](TField& Sender, std::string& Text, bool DisplayText) {
    if (Sender.IsNull())
      Text.clear();
    else if (DisplayText)
      Text = std::to_string(Sender.AsInteger());
    else
      Text = TwoDigitsOfYear(Sender.AsInteger());
  });
  // The handler owns its copy of the refusal text, so the caller's string need not outlive the
  // binding. The conversion runs before either write, so a refused entry leaves the field as it
  // was.
  Field.SetOnSetText([Invalid = std::move(Invalid)](TField& Sender, std::string_view Text) {
    const std::optional<int32_t> Year = YearFromTwoDigits(Text, Invalid);
    if (Year)
      Sender.SetAsInteger(*Year);
    else
      Sender.Clear();
  });
}

const TBillingListMember& CompanyMember() {
  // Built once, on the first call; the returned reference stays valid until the program ends.
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "Company";
    M.IDField = "CompanyNo";
    M.NameField = "CompanyName";
    M.ListCaption = M.EditCaption = M.NewCaption = "Your Organization";
    M.Plural = "Organization";
    M.HelpContext = 410;
    M.Required = {{"CompanyName", std::string(CompanyNameRequiredText)}};
    return M;
  }();
  return Member;
}

const std::vector<TCompanyYear>& CompanyYears() {
  static const std::vector<TCompanyYear> Years = {
      {"FiscalYear", "Current Fiscal Year invalid...", "Fiscal Year"},
      {"DefaultPeriodYYYY", "Default Period invalid...", "Default Period (year)"},
      {"WPeriodFromYYYY", "Warn Before Period invalid...", "Warn Before Period (year)"},
      {"WPeriodToYYYY", "Warn After Period invalid...", "Warn After Period (year)"},
      {"EPeriodFromYYYY", "Error Before Period invalid...", "Error Before Period (year)"},
      {"EPeriodToYYYY", "Error After Period invalid...", "Error After Period (year)"},
  };
  return Years;
}

void BindCompanyFields(TDataSet& Company) {
  for (const char* Name : {"CompanyNo", "CompanyName", "FiscalYear"})
    Company.FieldByName(Name)->SetRequired(true);
  Company.FieldByName("CompanyName")->SetDisplayLabel("Company Name");
  for (const TCompanyYear& Year : CompanyYears()) {
    TField* Field = Company.FieldByName(Year.Field);
    // FiscalYear is bound like the others but keeps its own display label; its entry's Label is
    // not applied here.
    if (Year.Field != "FiscalYear") Field->SetDisplayLabel(Year.Label);
    BindTwoDigitYear(*Field, Year.Invalid);
  }
  const std::pair<const char*, const char*> Periods[] = {
      {"DefaultPeriodPP", "Default Period"}, {"WPeriodFromPP", "Warn Before Period"},
      {"WPeriodToPP", "Warn After Period"},  {"EPeriodFromPP", "Error Before Period"},
      {"EPeriodToPP", "Error After Period"},
  };
  for (const auto& [Name, Label] : Periods) {
    TField* Field = Company.FieldByName(Name);
    Field->SetDisplayLabel(Label);
    // The cast gives null for a field of another class, which then gets its label but no range.
    if (auto* Period = dynamic_cast<TIntegerField*>(Field)) {
      Period->SetMinValue(1);
      Period->SetMaxValue(12);
    }
  }
}

// Starts from one of three states: an empty table gets a row with first settings, a row already
// being inserted is filled as it stands, and otherwise the first row is edited. Each leaves the
// table ready for the assignments and the Post at the end.
void PrepareCompanyRow(TDataSet& Company, const TDataSet& Config, int32_t CurrentYear) {
  if (Company.IsEmpty() && Company.State() != dsInsert) {
    Company.Append();
    Company.FieldByName("CompanyNo")->SetAsInteger(1);
    Company.FieldByName("FiscalYear")->SetAsInteger(CurrentYear);
    Company.FieldByName("ARInvoiceStyle")->SetAsInteger(0);
    Company.FieldByName("ARInvoiceAustralia")->SetAsBoolean(false);
    Company.FieldByName("ARInvoiceCopies")->SetAsInteger(1);
    Company.FieldByName("ApplicationVersion")->SetAsString("2.55");
  } else if (Company.State() != dsInsert) {
    Company.First();
    Company.Edit();
  }
  const auto Text = [&](const char* Name) { return Config.FieldByName(Name)->AsString(); };
  std::string CityLine;
  // Empty parts are skipped so that no double or trailing blanks arise: city "Springfield", no
  // state and ZIP "62701" give "Springfield 62701".
  for (const std::string& Part : {Text("Org_City"), Text("Org_State"), Text("Org_ZIP")}) {
    if (Part.empty()) continue;
    if (!CityLine.empty()) CityLine += ' ';
    CityLine += Part;
  }
  Company.FieldByName("CompanyName")->SetAsString(Text("Organizatn"));
  Company.FieldByName("AddressLine1")->SetAsString(Text("Org_Addr"));
  Company.FieldByName("AddressLine2")->SetAsString(CityLine);
  Company.FieldByName("Phone")->SetAsString(Text("Org_Phone"));
  Company.Post();
}

void CheckCompanyRow(const TDataSet& Company) {
  if (Company.FieldByName("CompanyName")->AsString().empty())
    throw EBillingFieldRefused("CompanyName", CompanyNameRequiredText);
  const TField* Year = Company.FieldByName("FiscalYear");
  // The lower limit also catches typed entries: "50" to "88" become 1950 to 1988 and are refused
  // here, though they are valid two-digit years.
  if (Year->IsNull() || Year->AsInteger() < 1989 || Year->AsInteger() > 2050)
    throw EBillingFieldRefused("FiscalYear", FiscalYearRangeText);
}

}  // namespace bv
