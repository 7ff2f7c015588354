/*
 * Builds the billing tables with their calculated fields and data sources in one constructor, and
 * composes the display texts those fields show. Construction leaves the tables closed. When one
 * with calculated fields is opened, its before-open handler creates the fields, and its
 * calculation handler then fills them for a row by way of the free text functions, which also
 * stand on their own for other callers.
 */
#include "billing/dm_look_ups.h"

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

namespace {

TdmLookUps* CurrentLookUps = nullptr;

std::optional<int32_t> Days(const TDataSet& Row, std::string_view Field) {
  // A field absent from the table and one without a value give the same empty result, which
  // VendorTerms prints as 0.
  const TField* F = Row.FindField(Field);
  if (F == nullptr || F->IsNull()) return std::nullopt;
  return F->AsInteger();
}

// The address of a customer or vendor row by its fields' names after Prefix ("ShipTo").
TAddressParts AddressOf(const TDataSet& Row, const std::string& Prefix) {
  return {FieldTextOrEmpty(Row, Prefix + "AddressLine1"),
          FieldTextOrEmpty(Row, Prefix + "AddressLine2"),
          FieldTextOrEmpty(Row, Prefix + "City"),
          FieldTextOrEmpty(Row, Prefix + "StateProv"),
          FieldTextOrEmpty(Row, Prefix + "ZipCode"),
          FieldTextOrEmpty(Row, Prefix + "Country")};
}

// A calculated text field beside the stored ones, made before every open.
void AddCalculatedTexts(TCairnTable& Table,
                        std::initializer_list<std::pair<const char*, int32_t>> Fields) {
  // The handler runs when the table opens, after the braced list at the call has gone, so it holds
  // its own copy of the names and sizes. The stored fields are made first and the calculated ones
  // added behind them.
  std::vector<std::pair<std::string, int32_t>> Added(Fields.begin(), Fields.end());
  Table.SetBeforeOpen([Added](TDataSet& D) {
    auto& T = static_cast<TCairnTable&>(D);
    CreateStoredFields(T);
    for (const auto& [Name, Size] : Added) {
      auto* Field = T.Fields().Add<TStringField>(Name, fkCalculated);
      Field->SetSize(Size);
    }
  });
}

// A text put into a calculated field, cut to its size.
void SetCalculated(TDataSet& Row, std::string_view Field, const std::string& Value) {
  TField* F = Row.FieldByName(Field);
  F->SetAsString(std::string_view(Value).substr(0, static_cast<size_t>(F->Size())));
}

}  // namespace

std::string SalesmanFullName(std::string_view FirstName, std::string_view LastName) {
  if (!FirstName.empty() && !LastName.empty())
    return std::string(FirstName) + " " + std::string(LastName);
  return std::string(FirstName.empty() ? LastName : FirstName);
}

std::string OneLineAddress(const TAddressParts& Parts) {
  std::string Result = Parts.Line1;
  for (const std::string* Part :
       {&Parts.Line2, &Parts.City, &Parts.StateProv, &Parts.ZipCode, &Parts.Country})
    if (!Part->empty()) Result += ", " + *Part;
  return Result;
}

std::string VendorTerms(double DiscPC, std::optional<int32_t> DiscDays,
                        std::optional<int32_t> NetDays, std::optional<int32_t> DelayDays) {
  // With 2, 10, 30 and no delay the text is "Terms: 2% 10   Net 30   Delay 0". With a discount of
  // 0 the first part falls away and it starts "Terms: Net 30".
  std::string Result = "Terms: ";
  if (DiscPC > 0)
    Result += FloatToStr(DiscPC) + "% " + std::to_string(DiscDays.value_or(0)) + "   ";
  Result += "Net " + std::to_string(NetDays.value_or(0));
  Result += "   Delay " + std::to_string(DelayDays.value_or(0));
  return Result;
}

TdmLookUps* TdmLookUps::Current() {
  return CurrentLookUps;
}

void TdmLookUps::OpenLookUp(TCairnTable& Table) {
  if (!Table.Active()) Table.Open();
}

TdmLookUps::TdmLookUps(TDataModule1& Core) : FCore(Core) {
  SetName("dmLookUps");
  tblTax = NewTable("tblTax", "Tax", "TaxName1", true);
  tblSalesman = NewTable("tblSalesman", "Salesman", "FullName", true);
  tblCusType = NewTable("tblCusType", "CusType", "TYPENAME", true);
  tblCurrency = NewTable("tblCurrency", "Currency", "CurrencyName1", true);
  tblItem = NewTable("tblItem", "Item", "ItemDescription1", true);
  tblCustomer = NewTable("tblCustomer", "Customer", "CustomerName1", true);
  tblGLAccnt = NewTable("tblGLAccnt", "GLAccnt", "AccountName1", true);
  tblVendor = NewTable("tblVendor", "Vendor", "VendorName1", true);
  tblBank = NewTable("tblBank", "Bank", "BankName1", true);
  tblItemType = NewTable("tblItemType", "ItemType", "TypeName1", true);
  tblWarehse = NewTable("tblWarehse", "Warehse", "WarehouseName1", true);
  tblLogo = NewTable("tblLogo", "Logo", "", false);
  // A second table over Customer with its own order and filter, so that moving or filtering it
  // leaves the position of tblCustomer alone.
  tblRecipient = NewTable("tblRecipient", "Customer", "CUSTOMERNO", false);
  tblRecipient->SetFilter("CustomerType='C'");

  AddCalculatedTexts(*tblSalesman, {{"FullName", 60}});
  tblSalesman->SetOnCalcFields([](TDataSet& D) {
    SetCalculated(
        D, "FullName",
        SalesmanFullName(FieldTextOrEmpty(D, "FirstName"), FieldTextOrEmpty(D, "LastName")));
  });
  AddCalculatedTexts(*tblCustomer, {{"Address", 100}, {"ShipToAddress", 100}});
  tblCustomer->SetAutoCalcFields(false);
  tblCustomer->SetOnCalcFields([](TDataSet& D) {
    SetCalculated(D, "Address", OneLineAddress(AddressOf(D, "")));
    SetCalculated(D, "ShipToAddress", OneLineAddress(AddressOf(D, "ShipTo")));
  });
  AddCalculatedTexts(*tblGLAccnt, {{"AccountName30", 50}});
  tblGLAccnt->SetOnCalcFields(
      [](TDataSet& D) { SetCalculated(D, "AccountName30", FieldTextOrEmpty(D, "AccountName")); });
  AddCalculatedTexts(*tblVendor, {{"Address", 100}, {"Terms", 60}});
  tblVendor->SetAutoCalcFields(false);
  tblVendor->SetOnCalcFields([](TDataSet& D) {
    SetCalculated(D, "Address", OneLineAddress(AddressOf(D, "")));
    // A missing or empty discount counts as 0, which makes VendorTerms leave the discount part
    // out.
    const TField* Disc = D.FindField("DiscPC");
    SetCalculated(D, "Terms",
                  VendorTerms(Disc == nullptr || Disc->IsNull() ? 0.0 : Disc->AsFloat(),
                              Days(D, "DiscDays"), Days(D, "NetDays"), Days(D, "DelayDays")));
  });

  // The sources are reached by the address of their members, so that one loop can make them.
  // Dropping the first three letters of the table's name gives the rest of the source's: tblTax
  // leads to dsTax. tblRecipient is given no source.
  const std::pair<std::unique_ptr<TDataSource>*, TCairnTable*> Sources[] = {
      {&dsTax, tblTax.get()},         {&dsSalesman, tblSalesman.get()},
      {&dsCusType, tblCusType.get()}, {&dsCurrency, tblCurrency.get()},
      {&dsItem, tblItem.get()},       {&dsCustomer, tblCustomer.get()},
      {&dsGLAccnt, tblGLAccnt.get()}, {&dsVendor, tblVendor.get()},
      {&dsBank, tblBank.get()},       {&dsItemType, tblItemType.get()},
      {&dsWarehse, tblWarehse.get()}, {&dsLogo, tblLogo.get()}};
  for (const auto& [Source, Table] : Sources) {
    *Source = std::make_unique<TDataSource>();
    (*Source)->SetName("ds" + Table->Name().substr(3));
    (*Source)->SetDataSet(Table);
  }
  // Set as the last step, so a constructor that throws leaves no pointer to a half-made module.
  CurrentLookUps = this;
}

TdmLookUps::~TdmLookUps() {
  MarkDestroying();
  // Where a newer module has taken the place, its pointer is left standing. The sources are
  // declared after the tables, so they are destroyed before the tables they point to.
  if (CurrentLookUps == this) CurrentLookUps = nullptr;
}

std::unique_ptr<TCairnTable> TdmLookUps::NewTable(std::string_view Name, std::string_view TableName,
                                                  std::string_view IndexName, bool ReadOnly) {
  std::unique_ptr<TCairnTable> Table = NewModuleTable(FCore, Name, TableName);
  // With an empty name, as for tblLogo, no index is chosen here.
  if (!IndexName.empty()) Table->SetIndexName(IndexName);
  Table->SetReadOnly(ReadOnly);
  return Table;
}

}  // namespace bv
