/*
 * Describes three billing lists as data and adds the checks that this data does not carry. Each
 * Member function hands out one shared TBillingListMember with the table, its key and name fields,
 * the captions and, where given, required fields and usage tests. The Check functions read the
 * dataset's current record and report a refusal only by raising, so a normal return means the rule
 * holds. BindTaxFields instead attaches its rule to the field, where it acts on each text set.
 */
#include "billing/reference_rules.h"

#include "app/data_module1.h"
#include "billing/billing_list_rules.h"
#include "billing/item_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

// Built by the lambda on the first call and kept until the program ends, so callers may hold the
// reference. It has no Required entry, because either of two fields will do; CheckSalesman tests
// that.
const TBillingListMember& SalesmanMember() {
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "Salesman";
    M.IDField = "SalesmanID";
    M.NameField = "FullName";
    M.NameIndex = "FullName";
    M.ListCaption = "Salesmen";
    M.EditCaption = "Salesman";
    M.NewCaption = "New Salesman";
    M.Plural = "Salesmen";
    M.HelpContext = 240;
    M.UsageTests = {{"Customer", "SalesmanID", "Customer(s) exist for this salesman"}};
    return M;
  }();
  return Member;
}

const TBillingListMember& CustomerTypeMember() {
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "CusType";
    M.IDField = "CustomerTypeID";
    M.NameField = "TypeName";
    M.NameIndex = "TYPENAME";
    M.ListCaption = "Customer Types";
    M.EditCaption = "Customer Type";
    M.NewCaption = "New Customer Type";
    M.Plural = "Customer Types";
    M.HelpContext = 250;
    M.DuplicateText = "Customer Type already exists";
    M.Required = {{"TypeName", "Field 'Type Name' must have a value"}};
    M.UsageTests = {{"Customer", "CustomerTypeID", "Customer(s) exist for this customer type"}};
    return M;
  }();
  return Member;
}

// Usage tests are absent here because CheckTaxUnused runs them with its own message; the rate is
// likewise left to CheckTaxRate.
const TBillingListMember& TaxMember() {
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "Tax";
    M.IDField = "TaxID";
    M.NameField = "TaxName";
    M.NameIndex = "TaxName1";
    M.ListCaption = "Taxes";
    M.EditCaption = "Tax";
    M.NewCaption = "New Tax";
    M.Plural = "Taxes";
    M.HelpContext = 270;
    M.DuplicateText = "Tax already exists";
    M.Required = {{"TaxName", "Field 'Tax Name' must have a value"},
                  {"TaxCode", "Field 'Code' must have a value"},
                  {"TaxDescription", "Field 'Description' must have a value"}};
    return M;
  }();
  return Member;
}

std::string UnableToDeleteTaxText(std::string_view Name, std::string_view Reason) {
  return "Unable to delete tax '" + std::string(Name) + "'...\r" + std::string(Reason);
}

void CheckSalesman(const TDataSet& Salesman) {
  if (Salesman.FieldByName("FirstName")->AsString().empty() &&
      Salesman.FieldByName("LastName")->AsString().empty())
    throw EBillingFieldRefused("FirstName", SalesmanNameRequiredText);
}

void CheckTaxRate(const TDataSet& Tax) {
  const TField* Rate = Tax.FieldByName("Rate");
  if (Rate->IsNull() || Rate->AsFloat() == 0)
    throw EBillingFieldRefused("Rate", TaxRateRequiredText);
}

void BindTaxFields(TDataSet& Tax) {
  // The handler captures nothing and works on the field passed to it, so it outlives this call. A
  // code that is too long raises before the field is touched, leaving the old value; an empty one
  // stores null, not an empty string.
  Tax.FieldByName("TaxCode")->SetOnSetText([](TField& Field, std::string_view Text) {
    const std::string Code = TaxCodesText(Text);
    if (Code.size() > 1) throw EConvertError("A tax code is one letter: '" + Code + "'");
    if (Code.empty())
      Field.Clear();
    else
      Field.SetAsString(Code);
  });
}

void CheckTaxUnused(TDataModule1& Core, const TDataSet& Tax) {
  const int32_t ID = Tax.FieldByName("TaxID")->AsInteger();
  const std::string Name = Tax.FieldByName("TaxName")->AsString();
  // The order decides the reason shown: a tax used by both a customer and an invoice is refused
  // with the customer text.
  const struct {
    const char* SQL;
    std::string_view Reason;
  } Tests[] = {
      {"SELECT COUNT(*) FROM Customer WHERE Tax1ID=:ID", TaxCustomersText},
      {"SELECT COUNT(*) FROM Customer WHERE Tax2ID=:ID", TaxCustomersText},
      {"SELECT COUNT(*) FROM ARInv WHERE Tax1ID=:ID", TaxInvoicesText},
      {"SELECT COUNT(*) FROM ARInv WHERE Tax2ID=:ID", TaxInvoicesText},
  };
  for (const auto& Test : Tests) {
    TCairnQuery Probe;
    Probe.SetSessionName(Core.CairnDatabase1.SessionName());
    Probe.SetDatabaseName(Core.CairnDatabase1.DatabaseName());
    Probe.SetSQLText(Test.SQL);
    Probe.ParamByName("ID").SetAsInteger(ID);
    Probe.Open();
    // COUNT(*) without grouping gives exactly one row, so the first field can be read without
    // testing for the end.
    const bool Used = Probe.Fields()[0]->AsInteger() > 0;
    Probe.Close();
    if (Used) throw Exception(UnableToDeleteTaxText(Name, Test.Reason));
  }
}

}  // namespace bv
