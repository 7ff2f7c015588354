/*
 * Holds the rules a customer record passes through from its numbering to the check before it is
 * saved. A new record gets its number and ID from the control table and its starting values from
 * SetDefaults; BindFields hooks the rules for single fields onto the dataset, and CheckCustomer
 * judges the record as a whole. The lookups run in the session and database of the core data
 * module, and the invoice count reuses one query kept for the life of the object.
 */
#include "billing/customer_rules.h"

#include "app/data_module1.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_counters.h"
#include "billing/billing_list_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

// Built on the first call and shared by reference afterwards, so callers may keep the reference.
const TBillingListMember& CustomerMember() {
  static const TBillingListMember Member = [] {
    TBillingListMember M;
    M.TableName = "Customer";
    M.IDField = "CustomerID";
    M.NameField = "CustomerNo";
    M.NameIndex = "CustomerName1";
    M.ListCaption = "Clients and Funders";
    M.EditCaption = "Customer";
    M.NewCaption = std::string(NewCustomerCaption);
    M.Plural = "Customers";
    M.HelpContext = 210;
    M.DuplicateText = std::string(CustomerNoExistsText);
    return M;
  }();
  return Member;
}

// Makes up to NumberingAttempts rounds and stops as soon as Number has a text. A Number that is
// filled beforehand takes nothing from the counters and returns true; false means that every round
// failed and the record is still without a number.
bool NumberFromCounter(TCairnTable& ControlTable, TField& Number, TField& ID,
                       int32_t (*TakeNo)(TDataSet&), int32_t (*TakeID)(TDataSet&)) {
  for (int Attempt = 0; Attempt < NumberingAttempts && Number.AsString().empty(); ++Attempt) {
    try {
      int32_t No = 0, Key = 0;
      // Both values are collected in locals and reach the record only after TakeNumbers has
      // returned. A round that raises in there leaves Number empty, which is what lets the loop
      // try again.
      TakeNumbers(ControlTable, [&](TDataSet& Row) {
        No = TakeNo(Row);
        Key = TakeID(Row);
      });
      Number.SetAsString(std::to_string(No));
      ID.SetAsInteger(Key);
    } catch (const std::exception&) {
      // Another workstation holds the counters: the next round follows at once.
    }
  }
  return !Number.AsString().empty();
}

std::string WebPageText(std::string_view Typed) {
  if (Typed.empty()) return {};
  if (Typed.find("http://") != std::string_view::npos)
    return Typed.size() > 7 ? std::string(Typed.substr(7, 22)) : std::string();
  return std::string(Typed);
}

// An existing customer whose name is blank gets an empty caption; only a record being inserted
// falls back to the new-customer text.
std::string CustomerCaption(const TDataSet& Customer) {
  const std::string Name = Customer.FieldByName("CustomerName")->AsString();
  return Name.empty() && Customer.State() == dsInsert ? std::string(NewCustomerCaption) : Name;
}

TCustomerRules::TCustomerRules(TDataModule1& Core) : FCore(Core) {
  qryARInv = std::make_unique<TCairnQuery>();
  qryARInv->SetName("qryARInv");
  qryARInv->SetSessionName(Core.CairnDatabase1.SessionName());
  qryARInv->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  qryARInv->SetSQLText("SELECT COUNT(*) FROM ARInv WHERE CustomerID=:CustomerID");
}

// Defined here, where TCairnQuery is a complete type, as the unique_ptr needs for deleting the
// query.
TCustomerRules::~TCustomerRules() = default;

// The currency handler captures this object, so the rules must outlive every use of the dataset
// that can still fire it.
void TCustomerRules::BindFields(TDataSet& Customer) {
  Customer.FieldByName("CustomerNo")->SetDisplayLabel("Customer no.");
  Customer.FieldByName("CustomerName")->SetDisplayLabel("Customer Name");
  if (auto* Limit = dynamic_cast<TFloatField*>(Customer.FieldByName("CreditLimit"))) {
    Limit->SetDisplayFormat("#,###,##0.00#;(#,###,##0.00#)");
    Limit->SetEditFormat("0.00#");
  }
  Customer.FieldByName("WebPage")->SetOnSetText([](TField& Field, std::string_view Text) {
    const std::string Stored = WebPageText(Text);
    if (Stored.empty())
      Field.Clear();
    else
      Field.SetAsString(Stored);
  });
  // Refuses another currency once the customer has invoices. With currency 1 stored and 2 entered,
  // one invoice is enough to raise; entering 1 again returns before any invoices are counted. An
  // empty value counts as 0, so clearing a stored currency is a change too. A record being
  // inserted is let through, as it has no stored row to compare with.
  Customer.FieldByName("CurrencyID")->SetOnValidate([this](TField& Field) {
    TDataSet& Row = *Field.DataSet();
    if (Row.State() == dsInsert) return;
    const TField* ID = Row.FieldByName("CustomerID");
    if (ID->IsNull()) return;
    // Compared with the stored currency: the field already holds the one being validated.
    const int32_t New = Field.IsNull() ? 0 : Field.AsInteger();
    if (New == StoredCurrency(ID->AsInteger())) return;
    if (InvoiceCount(ID->AsInteger()) > 0) throw Exception(CurrencyFixedText);
  });
}

// Gives 0 both for a missing row and for an empty currency, matching the 0 the handler uses for an
// empty field.
int32_t TCustomerRules::StoredCurrency(int32_t CustomerID) {
  TCairnQuery Probe;
  Probe.SetSessionName(FCore.CairnDatabase1.SessionName());
  Probe.SetDatabaseName(FCore.CairnDatabase1.DatabaseName());
  Probe.SetSQLText("SELECT CurrencyID FROM Customer WHERE CustomerID=:ID");
  Probe.ParamByName("ID").SetAsInteger(CustomerID);
  Probe.Open();
  const TField* Currency = Probe.Fields()[0];
  const int32_t Stored = Probe.Eof() || Currency->IsNull() ? 0 : Currency->AsInteger();
  Probe.Close();
  return Stored;
}

bool TCustomerRules::NumberNewCustomer(TCairnTable& CustCtl, TDataSet& Customer) {
  return NumberFromCounter(CustCtl, *Customer.FieldByName("CustomerNo"),
                           *Customer.FieldByName("CustomerID"), TakeNextCustomerNo,
                           TakeNextCustomerID);
}

// Company may be null, closed or empty; CurrencyID then stays as it is, and CheckCustomer refuses
// the record until a currency is chosen.
void TCustomerRules::SetDefaults(TDataSet& Customer, const TDataSet* Company) {
  if (Company && Company->Active() && !Company->IsEmpty()) {
    const TField* Currency = Company->FieldByName("DefaultCurrencyID");
    if (!Currency->IsNull() && Currency->AsInteger() > 0)
      Customer.FieldByName("CurrencyID")->SetAsInteger(Currency->AsInteger());
  }
  Customer.FieldByName("COD")->SetAsBoolean(false);
  Customer.FieldByName("Suspended")->SetAsBoolean(false);
  Customer.FieldByName("PrintStatement")->SetAsBoolean(true);
  Customer.FieldByName("AllowBackorders")->SetAsBoolean(true);
}

// The shared query is closed before the parameter changes, so each call counts afresh. COUNT(*)
// yields a row even when nothing matches, which makes an Eof test needless.
int32_t TCustomerRules::InvoiceCount(int32_t CustomerID) {
  qryARInv->Close();
  qryARInv->ParamByName("CustomerID").SetAsInteger(CustomerID);
  qryARInv->Open();
  const int32_t Count = qryARInv->Fields()[0]->AsInteger();
  qryARInv->Close();
  return Count;
}

bool TCustomerRules::Holds(std::string_view Table, std::string_view Field, int32_t ID) {
  TCairnQuery Probe;
  Probe.SetSessionName(FCore.CairnDatabase1.SessionName());
  Probe.SetDatabaseName(FCore.CairnDatabase1.DatabaseName());
  // The names are the program's own; the ID travels as a parameter.
  Probe.SetSQLText("SELECT COUNT(*) FROM " + std::string(Table) + " WHERE " + std::string(Field) +
                   "=:ID");
  Probe.ParamByName("ID").SetAsInteger(ID);
  Probe.Open();
  const bool Found = Probe.Fields()[0]->AsInteger() > 0;
  Probe.Close();
  return Found;
}

// The rights check comes first, then the tests on the record's own values, then those that query
// other tables. The first failure raises and names its field, so later problems show only after
// the earlier ones are cured.
void TCustomerRules::CheckCustomer(TDataSet& Customer) {
  SecurityCheck(FCore, "Customers", "Clients/Customers", rkWrite);
  const auto Empty = [&](const char* Name) {
    const TField* F = Customer.FieldByName(Name);
    return F->IsNull() || F->AsString().empty();
  };
  const auto ID = [&](const char* Name) {
    const TField* F = Customer.FieldByName(Name);
    return F->IsNull() ? 0 : F->AsInteger();
  };
  if (Empty("CustomerNo")) throw EBillingFieldRefused("CustomerNo", CustomerNoRequiredText);
  if (Empty("CustomerName")) throw EBillingFieldRefused("CustomerName", CustomerNameRequiredText);
  if (ID("CurrencyID") == 0) throw EBillingFieldRefused("CurrencyID", CustomerCurrencyRequiredText);
  // Salesman and customer type are optional: empty or 0 skips the lookup. A chosen one must still
  // exist, since its row may have been deleted after it was picked.
  if (ID("SalesmanID") != 0 && !Holds("Salesman", "SalesmanID", ID("SalesmanID")))
    throw EBillingFieldRefused("SalesmanID", SalesmanGoneText);
  if (ID("CustomerTypeID") != 0 && !Holds("CusType", "CustomerTypeID", ID("CustomerTypeID")))
    throw EBillingFieldRefused("CustomerTypeID", CustomerTypeGoneText);
  // Needs no test for 0, because a missing currency has already been refused above.
  if (!Holds("Currency", "CurrencyID", ID("CurrencyID")))
    throw EBillingFieldRefused("CurrencyID", CurrencyGoneText);
  // Without an e-mail address any other preference is replaced by "M", and a blank one always is.
  // This is the check's only change to the record and comes after the last refusal, so a refused
  // record keeps its values.
  if (Empty("MailPreference") || Empty("EMail"))
    Customer.FieldByName("MailPreference")->SetAsString("M");
}

}  // namespace bv
