/*
 * Keeps one invoice in memory, with its header, lines, tax slots and totals, and moves it between
 * the database and its callers. New, NewCopy or Open puts an invoice in hand, the setters and line
 * methods change it, and Save checks it and writes it in one transaction. Line amounts feed three
 * slots of taxable amounts, the slots give the two taxes, and lines plus taxes give the invoice
 * amount and what is owing. Edits adjust these totals by difference, while Save rebuilds them from
 * the lines. A posted invoice refuses changes.
 */
#include "billing/invoice_editor.h"

#include <algorithm>
#include <cmath>

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "app/text_routines.h"
#include "app/transaction_scope.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_counters.h"
#include "billing/billing_list_rules.h"
#include "billing/currency_arithmetic.h"
#include "billing/dm_look_ups.h"
#include "billing/invoice_print.h"
#include "billing/item_rules.h"
#include "billing/optional_fields.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/utils.h"
#include "schedules/statement.h"

namespace bv {

using namespace cairn;

namespace {

// Two sections, the second for negative amounts, which stand in brackets without a sign. Two
// decimals are shown at least and a third where it is not zero: 1234.5 gives "1,234.50" and
// -1234.5 gives "(1,234.50)".
constexpr std::string_view TaxAmountFormat = "#,###,##0.00#;(#,###,##0.00#)";

// Rounds to the nearest unit the currency type can hold, halves away from zero, instead of cutting
// off. A product such as 2.67 that a double holds slightly too low would otherwise lose its last
// unit.
TCurrency Money(double Value) {
  return TCurrency::FromScaled(std::llround(Value * double(TCurrency::Scale)));
}
TCurrency OrZero(const std::optional<TCurrency>& Value) {
  return Value.value_or(TCurrency());
}

// ---- Fields read and written with their empty state (whole numbers and money: optional_fields.h)

std::optional<double> FloatOf(const TField* F) {
  // An empty field stays distinct from 0 on its way through the editor, so that writing an invoice
  // back does not turn a blank rate into a zero one. The readers below do the same for their
  // types.
  if (F->IsNull()) return std::nullopt;
  return F->AsFloat();
}
std::optional<bool> BoolOf(const TField* F) {
  if (F->IsNull()) return std::nullopt;
  return F->AsBoolean();
}
std::optional<TDateTime> DateOf_(const TField* F) {
  if (F->IsNull()) return std::nullopt;
  return F->AsDateTime();
}
std::string TextOf(const TField* F) {
  return F->IsNull() ? std::string() : F->AsString();
}

void Put(TField* F, const std::optional<double>& V) {
  if (V)
    F->SetAsFloat(*V);
  else
    F->Clear();
}
void Put(TField* F, const std::optional<bool>& V) {
  if (V)
    F->SetAsBoolean(*V);
  else
    F->Clear();
}
void PutDate(TField* F, const std::optional<TDateTime>& V) {
  if (V)
    F->SetAsDateTime(*V);
  else
    F->Clear();
}
void Put(TField* F, const std::string& V) {
  // Empty text is stored as an empty field. TextOf reads that back as an empty string, so the
  // round trip loses nothing the editor tells apart.
  if (V.empty())
    F->Clear();
  else
    F->SetAsString(V);
}

[[noreturn]] void Refuse(std::string Field, std::string_view Text) {
  throw EBillingFieldRefused(std::move(Field), Text);
}

// The engine's text of a customer row read by the editor's statements.
constexpr std::string_view CustomerSelectSQL =
    "Select CustomerID, CustomerNo, CustomerName, CustomerType, Suspended, Tax1ID, Tax2ID, "
    "Tax1ExemptionNo, Tax2ExemptionNo, DiscPC, DiscDays, NetDays, COD, AddressLine1, "
    "AddressLine2, City, StateProv, ZipCode, Country, ShipToName, ShipToAddressLine1, "
    "ShipToAddressLine2, ShipToCity, ShipToStateProv, ShipToZipCode, ShipToCountry "
    "from Customer ";

using TCustomerRow = TInvoiceCustomerRow;

// Fields are taken by name, so one added here has to be added to CustomerSelectSQL as well. The
// address parts are joined into single lines at once, and an empty Suspended counts as not
// suspended.
TCustomerRow ReadCustomer(const TDataSet& Row) {
  const auto F = [&](const char* Name) { return Row.FieldByName(Name); };
  TCustomerRow C;
  C.Shown.CustomerID = F("CustomerID")->AsInteger();
  C.Shown.CustomerNo = TextOf(F("CustomerNo"));
  C.Shown.CustomerName = TextOf(F("CustomerName"));
  C.Shown.CustomerType = TextOf(F("CustomerType"));
  C.Shown.Suspended = BoolOf(F("Suspended")).value_or(false);
  C.Shown.Address =
      OneLineAddress({TextOf(F("AddressLine1")), TextOf(F("AddressLine2")), TextOf(F("City")),
                      TextOf(F("StateProv")), TextOf(F("ZipCode")), TextOf(F("Country"))});
  C.Shown.ShipToName = TextOf(F("ShipToName"));
  C.Shown.ShipToAddress = OneLineAddress(
      {TextOf(F("ShipToAddressLine1")), TextOf(F("ShipToAddressLine2")), TextOf(F("ShipToCity")),
       TextOf(F("ShipToStateProv")), TextOf(F("ShipToZipCode")), TextOf(F("ShipToCountry"))});
  C.Tax1ID = IntOf(F("Tax1ID"));
  C.Tax2ID = IntOf(F("Tax2ID"));
  C.Tax1ExemptionNo = TextOf(F("Tax1ExemptionNo"));
  C.Tax2ExemptionNo = TextOf(F("Tax2ExemptionNo"));
  C.DiscPC = FloatOf(F("DiscPC"));
  C.DiscDays = IntOf(F("DiscDays"));
  C.NetDays = IntOf(F("NetDays"));
  C.COD = BoolOf(F("COD"));
  return C;
}

std::optional<TCustomerRow> FindCustomer(TDataModule1& Core, std::string_view Where, TBinding Key) {
  // The condition is appended to the shared select and has to name the same parameter as the key.
  // If several rows match, the first one read is kept and the others are passed over.
  std::optional<TCustomerRow> Found;
  TStatement S(Core);
  S.ForEach(std::string(CustomerSelectSQL) + std::string(Where), {Key}, [&](TDataSet& Row) {
    if (!Found) Found = ReadCustomer(Row);
  });
  return Found;
}

// The two-digit year of the period: 0..49 in this century, 50..99 in the last.
int32_t YearOfTwoDigits(int32_t Digits) {
  return Digits < 50 ? 2000 + Digits : 1900 + Digits;
}

}  // namespace

// ---- Texts

std::string CustomerNoNotFoundText(std::string_view CustomerNo) {
  return "Customer no. " + std::string(CustomerNo) + " not found.";
}
std::string CustomerNoSuspendedText(std::string_view CustomerNo) {
  return "Customer no. " + std::string(CustomerNo) + " has been suspended.";
}
std::string CustomerSuspendedText(std::string_view CustomerNo, std::string_view Name) {
  return "Customer '" + std::string(CustomerNo) + ": " + std::string(Name) + "'" +
         " has been suspended";
}
std::string ItemNameSuspendedText(std::string_view ItemNo, std::string_view Description) {
  return "Item '" + std::string(ItemNo) + ": " + std::string(Description) + "'" +
         " has been suspended";
}
std::string LatestPriceQuestion(std::string_view ItemDescription) {
  return "'" + std::string(ItemDescription) + "'" +
         " default price is not same as original invoice price.\rUse latest default price?";
}

std::optional<TCurrency> ExtAmount(const TInvoiceLine& Line) {
  // Without a quantity or a price there is no amount, and the totals count such a line as zero.
  // Otherwise the product is rounded to whole cents before it is summed: 1.333 at 2.00 is 2.666,
  // then 266.6 cents, rounded to 267, which gives 2.67.
  if (!Line.Quantity || !Line.UnitPrice) return std::nullopt;
  return Money(RoundIt(*Line.Quantity * Line.UnitPrice->ToDouble() * 100) / 100);
}

// ---- The editor

TInvoiceEditor::TInvoiceEditor(TDataModule1& Core) : FCore(Core) {
  // The tables take session and database from the core module and are only set up here;
  // WriteInvoice opens the invoice and detail tables when it first needs them.
  const auto Table = [&](const char* Name, const char* TableName) {
    auto T = std::make_unique<TCairnTable>();
    T->SetName(Name);
    T->SetSessionName(Core.CairnDatabase1.SessionName());
    T->SetDatabaseName(Core.CairnDatabase1.DatabaseName());
    T->SetTableName(TableName);
    return T;
  };
  tblARInvCtl = Table("tblARInvCtl", "ARInvCtl");
  tblARInv = Table("tblARInv", "ARInv");
  tblARInvDet = Table("tblARInvDet", "ARInvDet");
}

TInvoiceEditor::~TInvoiceEditor() {
  // The details are closed before the invoices. An error from one close is swallowed so that the
  // other is still tried and no exception leaves the destructor.
  for (TCairnTable* T : {tblARInvDet.get(), tblARInv.get()}) try {
      T->Close();
    } catch (...) {
    }
}

void TInvoiceEditor::RequireActive() const {
  if (!FActive) throw Exception("No invoice is in hand");
}

void TInvoiceEditor::RequireChangeable() const {
  // The flag tested is the one held in memory since the invoice was loaded. Another workstation
  // may have posted it since, so WriteInvoice looks at the stored flag again.
  RequireActive();
  if (FHeader.Posted) throw EInvoicePosted();
}

// Clears what belongs to the invoice in hand. The taxes and items already looked up, and the
// lookups kept for a run, are left in place for the next invoice.
void TInvoiceEditor::Reset() {
  FActive = false;
  FInserting = false;
  FCopied = false;
  FModified = false;
  FHeader = TInvoiceHeader();
  FLines.clear();
  FTax1Amount = FTax2Amount = TCurrency();
  FNextDetailLineNo = 1;
}

void TInvoiceEditor::New() {
  // The old invoice is dropped before the right is checked and the numbers are taken, and the
  // editor becomes active only at the end. A failure on the way therefore leaves no invoice in
  // hand, not a half-filled one.
  Reset();
  // Taking a number changes the counters.
  FCore.RequireRight(rkWrite);
  int32_t InvoiceID = 0, InvoiceNo = 0;
  // One round: a workstation holding the counters makes this insert fail.
  TakeNumbers(*tblARInvCtl, [&](TDataSet& Row) {
    // Both numbers are taken in the same round, so the two counters move together. Cancelling the
    // new invoice later does not hand them back.
    InvoiceID = TakeNextInvoiceID(Row);
    InvoiceNo = TakeNextInvoiceNo(Row);
  });
  FHeader.ARInvoiceID = InvoiceID;
  FHeader.InvoiceNo = std::to_string(InvoiceNo);
  SetDefaults();
  FActive = true;
  FInserting = true;
}

void TInvoiceEditor::SetDefaults() {
  FHeader.InvoiceDate = Today();
  FHeader.Printed = false;
  FHeader.Posted = false;
  int32_t Year = 0, Month = 0, Day = 0;
  DecodeDate(Today(), Year, Month, Day);
  // The company defaults and the location are read again for each new invoice unless lookups are
  // kept for a run; then the first reading serves the invoices that follow.
  if (!FKeepRunLookups || !FRunDefaults) {
    TRunDefaults Found;
    TStatement S(FCore);
    bool First = true;
    S.ForEach("Select DefaultPeriodPP, DefaultPeriodYYYY from Company", {}, [&](TDataSet& Row) {
      if (!First) return;
      First = false;
      Found.PP = IntOf(Row.Fields()[0]);
      Found.YYYY = IntOf(Row.Fields()[1]);
    });
    // The first location by name, as the location list shows them.
    std::optional<std::pair<std::string, int32_t>> Warehouse;
    S.ForEach("Select WarehouseID, WarehouseName from Warehse", {}, [&](TDataSet& Row) {
      std::pair<std::string, int32_t> This{AnsiUpperCase(TextOf(Row.Fields()[1])),
                                           Row.Fields()[0]->AsInteger()};
      // Pairs compare by upper-case name first and by ID on a tie, so the choice does not depend
      // on the order of the rows: "East" with ID 7 and "EAST" with ID 3 give 3.
      if (!Warehouse || This < *Warehouse) Warehouse = This;
    });
    if (Warehouse) Found.WarehouseID = Warehouse->second;
    FRunDefaults = Found;
  }
  const TRunDefaults& D = *FRunDefaults;
  // A default that is empty or not above 0 gives way to today's month, and likewise the year. With
  // an empty default period in March the invoice gets period 3. Without any location WarehouseID
  // stays empty, and CheckSave refuses it.
  FHeader.GLPeriod = D.PP.value_or(0) > 0 ? *D.PP : Month;
  FHeader.GLYear = D.YYYY.value_or(0) > 0 ? *D.YYYY : Year;
  if (D.WarehouseID) FHeader.WarehouseID = D.WarehouseID;
}

void TInvoiceEditor::Load(int32_t ARInvoiceID) {
  // Header and lines are read into locals and put in place after both reads have succeeded. An
  // invoice that is not found, or a read that fails, leaves the one in hand untouched.
  TInvoiceHeader H;
  bool Found = false;
  TStatement S(FCore);
  S.ForEach("Select * from ARInv where ARInvoiceID = :ID", {{"ID", ARInvoiceID}},
            [&](TDataSet& Row) {
              const auto F = [&](const char* Name) { return Row.FieldByName(Name); };
              Found = true;
              H.ARInvoiceID = F("ARInvoiceID")->AsInteger();
              H.InvoiceNo = TextOf(F("InvoiceNo"));
              H.CustomerID = IntOf(F("CustomerID"));
              H.Recip_ID = TextOf(F("Recip_ID"));
              H.CustomerType = TextOf(F("CustomerType"));
              H.Fund_CD = TextOf(F("Fund_Cd"));
              H.WarehouseID = IntOf(F("WarehouseID"));
              H.Description = TextOf(F("Description"));
              H.InvoiceDate = DateOf_(F("InvoiceDate"));
              H.InvoiceAmount = CurrOf(F("InvoiceAmount"));
              H.PaidAmount = CurrOf(F("PaidAmount"));
              H.DiscTakenAmount = CurrOf(F("DiscTakenAmount"));
              H.WriteOffAmount = CurrOf(F("WriteOffAmount"));
              H.Owing = CurrOf(F("Owing"));
              H.DiscPC = FloatOf(F("DiscPC"));
              H.DiscDays = IntOf(F("DiscDays"));
              H.NetDays = IntOf(F("NetDays"));
              H.COD = BoolOf(F("COD"));
              H.PurchaseOrderNo = TextOf(F("PurchaseOrderNo"));
              H.GLPeriod = IntOf(F("GLPeriod"));
              H.GLYear = IntOf(F("GLYear"));
              H.Printed = BoolOf(F("Printed")).value_or(false);
              H.Posted = BoolOf(F("Posted")).value_or(false);
              H.Tax1ID = IntOf(F("Tax1ID"));
              H.Tax2ID = IntOf(F("Tax2ID"));
              H.Tax1Code = TextOf(F("Tax1Code"));
              H.Tax2Code = TextOf(F("Tax2Code"));
              H.Tax1Rate = FloatOf(F("Tax1Rate"));
              H.Tax2Rate = FloatOf(F("Tax2Rate"));
              for (int I = 0; I < 3; ++I) {
                // The three slots are stored in columns numbered from 1, while the array counts
                // from 0.
                const std::string N = std::to_string(I + 1);
                H.Slots[I].Code = TextOf(Row.FieldByName("TaxableAmtCode" + N));
                H.Slots[I].Amount = CurrOf(Row.FieldByName("TaxableAmount" + N));
              }
              H.ExchangeRate = FloatOf(F("ExchangeRate"));
            });
  if (!Found) throw Exception(NoInvoiceText);
  std::vector<TInvoiceLine> Lines;
  S.ForEach(
      "Select Seq, Quantity, ItemID, UnitPrice, TaxCodes, ItemOvDesc from ARInvDet "
      "where ARInvoiceID = :ID order by Seq",
      {{"ID", ARInvoiceID}}, [&](TDataSet& Row) {
        TInvoiceLine L;
        L.Seq = IntOf(Row.Fields()[0]);
        L.Quantity = FloatOf(Row.Fields()[1]);
        L.ItemID = IntOf(Row.Fields()[2]).value_or(0);
        L.UnitPrice = CurrOf(Row.Fields()[3]);
        L.TaxCodes = TextOf(Row.Fields()[4]);
        L.ItemOvDesc = TextOf(Row.Fields()[5]);
        Lines.push_back(std::move(L));
      });
  Reset();
  FHeader = std::move(H);
  FLines = std::move(Lines);
  int32_t Last = 0;
  for (const TInvoiceLine& L : FLines) Last = std::max(Last, L.Seq.value_or(0));
  FNextDetailLineNo = Last + 1;
  FActive = true;
  // The stored slots give the taxes; the stored amount stands.
  RecomputeTaxes();
}

void TInvoiceEditor::Open(int32_t ARInvoiceID) {
  Load(ARInvoiceID);
}

void TInvoiceEditor::NewCopy(int32_t FromARInvoiceID,
                             const std::function<bool(const std::string&)>& UseLatestPrice) {
  Load(FromARInvoiceID);
  // New clears the header and the lines, so the source has to be copied out first. Loading comes
  // before New, so a source that is missing takes no invoice number.
  const TInvoiceHeader From = FHeader;
  const std::vector<TInvoiceLine> FromLines = FLines;
  New();
  FCopied = true;
  // The customer brings its terms and taxes; the recipient and type are not copied.
  if (From.CustomerID) ApplyCustomer(From.CustomerID, false);
  FHeader.WarehouseID = From.WarehouseID;
  FHeader.Description = From.Description;
  FHeader.PurchaseOrderNo = From.PurchaseOrderNo;
  RecomputeTaxes();
  for (const TInvoiceLine& Source : FromLines) {
    TInvoiceLine L;
    L.Seq = Source.Seq;
    L.Quantity = Source.Quantity;
    L.ItemID = Source.ItemID;
    L.ItemOvDesc = Source.ItemOvDesc;
    L.UnitPrice = Source.UnitPrice;
    L.TaxCodes = Source.TaxCodes;
    // The copied lines skip the line checks: a line whose item went keeps its values.
    if (std::optional<TInvoiceItem> I = Item(Source.ItemID)) {
      // A line whose item is found takes today's tax codes in any case. The question is asked when
      // the prices differ and a callback is given; without a callback the latest price is used,
      // and the answer no brings back the source price but not the old tax codes.
      L.TaxCodes = I->TaxCodes;
      L.UnitPrice = I->UnitPrice;
      if (I->UnitPrice != Source.UnitPrice && UseLatestPrice &&
          !UseLatestPrice(LatestPriceQuestion(I->ItemDescription)))
        L.UnitPrice = Source.UnitPrice;
    }
    // The new invoice starts without an amount, so adding the lines one by one builds up slots,
    // taxes and total as if they had been entered.
    ApplyLineChange(nullptr, &L);
    FLines.push_back(std::move(L));
    FNextDetailLineNo = FLines.back().Seq.value_or(FNextDetailLineNo) + 1;
  }
  FModified = true;
}

// ---- Customer

std::optional<TInvoiceCustomer> TInvoiceEditor::CustomerWhere(std::string_view Condition,
                                                              std::string_view Key,
                                                              std::optional<int32_t> ID) {
  // Given an ID, the condition and key are ignored and the lookup goes through CustomerByID, which
  // may answer from the customers kept for a run. Otherwise the condition has to name its
  // parameter No.
  std::optional<TCustomerRow> Row =
      ID ? CustomerByID(*ID) : FindCustomer(FCore, Condition, {"No", std::string(Key)});
  if (!Row) return std::nullopt;
  return Row->Shown;
}

void TInvoiceEditor::SetCustomerNo(std::string_view CustomerNo) {
  RequireChangeable();
  if (CustomerNo.empty()) {
    SetCustomerID(std::nullopt);
    return;
  }
  // The search uses the first ten characters, while the refusal texts quote the number as it was
  // entered.
  std::optional<TInvoiceCustomer> Found =
      CustomerWhere("where CustomerNo = :No", LeftCopy(CustomerNo, 10), std::nullopt);
  if (!Found) Refuse("CustomerNo", CustomerNoNotFoundText(CustomerNo));
  if (Found->Suspended) Refuse("CustomerNo", CustomerNoSuspendedText(CustomerNo));
  ApplyCustomer(Found->CustomerID, true);
}

void TInvoiceEditor::SetCustomerID(std::optional<int32_t> CustomerID) {
  RequireChangeable();
  if (!CustomerID) {
    ApplyCustomer(std::nullopt, true);
    return;
  }
  std::optional<TInvoiceCustomer> Found = CustomerWhere("where CustomerID = :ID", "", *CustomerID);
  // Refusals name the field CustomerNo even though an ID was given, the same name SetCustomerNo
  // and the customer checks in CheckSave use.
  if (!Found) Refuse("CustomerNo", CustomerNotFoundByIDText);
  if (Found->Suspended)
    Refuse("CustomerNo", CustomerSuspendedText(Found->CustomerNo, Found->CustomerName));
  ApplyCustomer(Found->CustomerID, true);
}

void TInvoiceEditor::ApplyCustomer(std::optional<int32_t> CustomerID, bool Identity) {
  // The taxes are noted before the customer's tax codes replace them, because the amount is
  // corrected by the difference. An amount of 107.00 holding 7.00 of tax becomes 107 - 7 + 0 =
  // 100.00 for a customer without taxes. The slots stay as they are, since the lines have not
  // changed.
  const TCurrency OldTaxes = FTax1Amount + FTax2Amount;
  std::optional<TCustomerRow> C;
  if (CustomerID) C = CustomerByID(*CustomerID);
  if (C) {
    FHeader.CustomerID = C->Shown.CustomerID;
    // NewCopy passes false so that recipient and type stay empty. The setters pass true, and then
    // a found customer becomes the recipient as well.
    if (Identity) {
      FHeader.Recip_ID = LeftCopy(C->Shown.CustomerNo, 7);
      FHeader.CustomerType = LeftCopy(C->Shown.CustomerType, 1);
    }
    // An exemption number of whatever content switches that tax off. The two taxes are exempted
    // separately.
    SetTax(1, C->Tax1ExemptionNo.empty() ? C->Tax1ID : std::nullopt);
    SetTax(2, C->Tax2ExemptionNo.empty() ? C->Tax2ID : std::nullopt);
    FHeader.DiscPC = C->DiscPC;
    FHeader.DiscDays = C->DiscDays;
    FHeader.NetDays = C->NetDays;
    FHeader.COD = C->COD;
  } else {
    // A key whose customer went is kept as it is: saving refuses it.
    FHeader.CustomerID = CustomerID;
    SetTax(1, std::nullopt);
    SetTax(2, std::nullopt);
    FHeader.DiscPC.reset();
    FHeader.DiscDays.reset();
    FHeader.NetDays.reset();
    FHeader.COD.reset();
  }
  RecomputeTaxes();
  SetInvoiceAmount(OrZero(FHeader.InvoiceAmount) - OldTaxes + FTax1Amount + FTax2Amount);
  FModified = true;
}

std::optional<TCustomerRow> TInvoiceEditor::CustomerByID(int32_t CustomerID) {
  // The cache is consulted only while lookups are kept for a run; at other times the row is read
  // again and shows changes made meanwhile.
  if (FKeepRunLookups)
    if (const auto It = FRunCustomers.find(CustomerID); It != FRunCustomers.end())
      return It->second;
  std::optional<TCustomerRow> Row =
      FindCustomer(FCore, "where CustomerID = :ID", {"ID", CustomerID});
  // Only a customer found is kept: one missing is looked for again.
  if (FKeepRunLookups && Row) FRunCustomers.emplace(CustomerID, *Row);
  return Row;
}

void TInvoiceEditor::SetRecipID(std::string_view CustomerNo) {
  RequireChangeable();
  FHeader.Recip_ID = LeftCopy(CustomerNo, 7);
  FModified = true;
}

void TInvoiceEditor::SetCustomerType(std::string_view CustomerType) {
  RequireChangeable();
  FHeader.CustomerType = LeftCopy(CustomerType, 1);
  FModified = true;
}

// ---- Header fields

void TInvoiceEditor::SetInvoiceNo(std::string_view InvoiceNo) {
  RequireChangeable();
  FHeader.InvoiceNo = LeftCopy(InvoiceNo, 10);
  FModified = true;
}

void TInvoiceEditor::SetDescription(std::string_view Description) {
  RequireChangeable();
  FHeader.Description = LeftCopy(Description, 60);
  FModified = true;
}

void TInvoiceEditor::SetInvoiceDate(std::optional<TDateTime> Date) {
  RequireChangeable();
  // An empty date is accepted while editing; CheckSave is what insists on one.
  FHeader.InvoiceDate = Date ? std::optional<TDateTime>(DateOf(*Date)) : std::nullopt;
  FModified = true;
}

void TInvoiceEditor::SetInvoiceDateText(std::string_view Text) {
  RequireChangeable();
  const std::string Trimmed(TrimBlanks(Text));
  if (Trimmed.empty()) {
    SetInvoiceDate(std::nullopt);
    return;
  }
  TDateTime Date;
  try {
    // A text that is no date becomes a refusal tied to the field, so the caller handles it like
    // other bad input. Refuse does not return, so Date has a value wherever the code goes on.
    Date = Date2000(Trimmed);
  } catch (const EConvertError& E) {
    Refuse("InvoiceDate", E.what());
  }
  SetInvoiceDate(Date);
}

void TInvoiceEditor::SetGLPeriod(std::optional<int32_t> Period) {
  RequireChangeable();
  // Periods run from 1 to 12. An empty one passes here and is refused at saving, so the field can
  // be cleared while editing.
  if (Period && (*Period < 1 || *Period > 12))
    Refuse("GLPeriod", std::to_string(*Period) + " " + std::string(PeriodRangeText));
  FHeader.GLPeriod = Period;
  FModified = true;
}

void TInvoiceEditor::SetGLYear(std::optional<int32_t> Year) {
  RequireChangeable();
  FHeader.GLYear = Year;
  FModified = true;
}

void TInvoiceEditor::SetGLYearText(std::string_view Text) {
  RequireChangeable();
  const std::string Trimmed(TrimBlanks(Text));
  if (Trimmed.empty()) {
    SetGLYear(std::nullopt);
    return;
  }
  const std::optional<int32_t> Digits = WholeNumber(Trimmed);
  // The range test lets through values from 0 to 99 and the digit test turns away signs, so "+5"
  // is refused. "7" then becomes 2007 and "98" becomes 1998.
  if (!Digits || *Digits < 0 || *Digits > 99 ||
      !std::all_of(Trimmed.begin(), Trimmed.end(), [](char C) { return C >= '0' && C <= '9'; }))
    Refuse("GLYear", YearInvalidText);
  SetGLYear(YearOfTwoDigits(*Digits));
}

void TInvoiceEditor::SetPrinted(bool Printed) {
  RequireChangeable();
  FHeader.Printed = Printed;
  FModified = true;
}

void TInvoiceEditor::SetFundCD(std::string_view FundCD) {
  RequireChangeable();
  FHeader.Fund_CD = LeftCopy(FundCD, 5);
  FModified = true;
}

void TInvoiceEditor::SetPurchaseOrderNo(std::string_view PurchaseOrderNo) {
  RequireChangeable();
  FHeader.PurchaseOrderNo = LeftCopy(PurchaseOrderNo, 10);
  FModified = true;
}

// ---- Taxes and slots

std::optional<TInvoiceEditor::TTax> TInvoiceEditor::Tax(std::optional<int32_t> TaxID) {
  if (!TaxID) return std::nullopt;
  // An ID is looked up once and the answer kept, a missing tax included, so repeated calls cost no
  // further query. A rate changed in the table afterwards is not seen through this cache.
  auto It = FTaxes.find(*TaxID);
  if (It != FTaxes.end()) return It->second;
  std::optional<TTax> Found;
  TStatement S(FCore);
  S.ForEach("Select TaxCode, Rate, TaxDescription from Tax where TaxID = :ID", {{"ID", *TaxID}},
            [&](TDataSet& Row) {
              // The columns are taken in the order 0, 2, 1 because the structure holds the
              // description before the rate. An empty rate counts as 0.
              if (!Found)
                Found = TTax{TextOf(Row.Fields()[0]), TextOf(Row.Fields()[2]),
                             FloatOf(Row.Fields()[1]).value_or(0)};
            });
  FTaxes[*TaxID] = Found;
  return Found;
}

void TInvoiceEditor::SetTax(int Which, std::optional<int32_t> TaxID) {
  std::optional<TTax> Found = Tax(TaxID);
  std::optional<int32_t>& ID = Which == 1 ? FHeader.Tax1ID : FHeader.Tax2ID;
  std::string& Code = Which == 1 ? FHeader.Tax1Code : FHeader.Tax2Code;
  std::optional<double>& Rate = Which == 1 ? FHeader.Tax1Rate : FHeader.Tax2Rate;
  // The ID is kept even if no such tax exists; code and rate are then empty. The code is cut to
  // one letter because the slots are matched letter by letter.
  ID = TaxID;
  Code = Found ? LeftCopy(Found->Code, 1) : std::string();
  Rate = Found ? std::optional<double>(Found->Rate) : std::nullopt;
}

void TInvoiceEditor::AddToSlots(std::array<TTaxSlot, 3>& Slots, std::string_view Codes,
                                TCurrency Amount) {
  // Each letter of the codes is a separate tax, and the full amount goes to each. With 100.00
  // under A, adding "AB" for 50.00 gives A 150.00 and B 50.00. Taking a line out is the same step
  // with a negative amount.
  for (const char Letter : Codes) {
    const std::string L(1, Letter);
    auto Held = std::find_if(Slots.begin(), Slots.end(),
                             [&](const TTaxSlot& S) { return !S.Code.empty() && S.Code == L; });
    if (Held != Slots.end()) {
      Held->Amount = OrZero(Held->Amount) + Amount;
      // An amount that comes back to zero frees the slot, so that another letter can use it.
      // Without this, letters no longer in use would fill the three places.
      if (Held->Amount->Value == 0) Held->Code.clear();
      continue;
    }
    auto Free =
        std::find_if(Slots.begin(), Slots.end(), [](const TTaxSlot& S) { return S.Code.empty(); });
    // A fourth letter is refused at this point, with earlier letters perhaps already added.
    // Callers therefore pass a copy of the slots and store it after the call has succeeded.
    if (Free == Slots.end()) Refuse("Lines", TooManyTaxesText);
    Free->Code = L;
    Free->Amount = Amount;
  }
}

TCurrency TInvoiceEditor::TaxAmount(std::string_view Code, std::optional<double> Rate,
                                    const std::array<TTaxSlot, 3>& Slots) const {
  // The rule the printed invoice uses too.
  const TTaxableSlot Taxable[3] = {{Slots[0].Code, OrZero(Slots[0].Amount).ToDouble()},
                                   {Slots[1].Code, OrZero(Slots[1].Amount).ToDouble()},
                                   {Slots[2].Code, OrZero(Slots[2].Amount).ToDouble()}};
  return Money(InvoiceTaxAmount(Code, Rate.value_or(0), Taxable));
}

void TInvoiceEditor::RecomputeTaxes() {
  // Depends on the current codes, rates and slots alone and leaves the invoice amount as it is.
  // Callers that change one of these have to correct the amount themselves.
  FTax1Amount = TaxAmount(FHeader.Tax1Code, FHeader.Tax1Rate, FHeader.Slots);
  FTax2Amount = TaxAmount(FHeader.Tax2Code, FHeader.Tax2Rate, FHeader.Slots);
}

void TInvoiceEditor::SetInvoiceAmount(std::optional<TCurrency> Amount) {
  FHeader.InvoiceAmount = Amount;
  if (!Amount) {
    FHeader.Owing.reset();
    return;
  }
  // Paid amount, discount taken and write-off are subtracted, empty ones as zero: 214.00 less
  // 100.00 paid and 4.00 discount leaves 110.00 owing. The amount is set through this method so
  // that the two cannot drift apart.
  FHeader.Owing = *Amount - OrZero(FHeader.PaidAmount) - OrZero(FHeader.DiscTakenAmount) -
                  OrZero(FHeader.WriteOffAmount);
}

void TInvoiceEditor::ApplyLineChange(const TInvoiceLine* Old, const TInvoiceLine* New) {
  // Worked out on copies, so that a refused change leaves the invoice as it was.
  std::array<TTaxSlot, 3> Slots = FHeader.Slots;
  const TCurrency OldAmount = Old ? OrZero(ExtAmount(*Old)) : TCurrency();
  const TCurrency NewAmount = New ? OrZero(ExtAmount(*New)) : TCurrency();
  // The old line is taken out before the new one goes in. With A, B and C in use, changing the
  // sole C line to D works because C has freed its slot by then.
  if (Old) AddToSlots(Slots, Old->TaxCodes, -OldAmount);
  if (New) AddToSlots(Slots, New->TaxCodes, NewAmount);
  const TCurrency OldTaxes = FTax1Amount + FTax2Amount;
  FHeader.Slots = Slots;
  RecomputeTaxes();
  // Old line and old taxes are taken off, the new ones added. A line of 100.00 with 7.00 tax
  // raised to 200.00 at the same rate gives 107 - 100 + 200 - 7 + 14 = 214.00.
  SetInvoiceAmount(OrZero(FHeader.InvoiceAmount) - OldAmount + NewAmount - OldTaxes + FTax1Amount +
                   FTax2Amount);
}

void TInvoiceEditor::RecomputeFromLines() {
  // Works from the lines alone and ignores the stored slots and amount, so a total that differed
  // from its lines is brought back into line with them.
  std::array<TTaxSlot, 3> Slots;
  TCurrency Sum;
  for (const TInvoiceLine& L : FLines) {
    const TCurrency Amount = OrZero(ExtAmount(L));
    AddToSlots(Slots, L.TaxCodes, Amount);
    Sum = Sum + Amount;
  }
  FHeader.Slots = Slots;
  RecomputeTaxes();
  // An invoice without lines has an empty amount, not 0.00, and owes nothing that could be shown;
  // DeleteLine leaves the same state after the last line.
  if (FLines.empty()) {
    FHeader.Slots = {};
    FTax1Amount = FTax2Amount = TCurrency();
    SetInvoiceAmount(std::nullopt);
    return;
  }
  SetInvoiceAmount(Sum + FTax1Amount + FTax2Amount);
}

// ---- Lines

std::optional<TInvoiceItem> TInvoiceEditor::Item(int32_t ItemID) {
  // ID 0 stands for a line without an item. Other answers are kept for later calls, items not
  // found included.
  if (ItemID == 0) return std::nullopt;
  auto It = FItems.find(ItemID);
  if (It != FItems.end()) return It->second;
  std::optional<TInvoiceItem> Found;
  TStatement S(FCore);
  S.ForEach(
      "Select ItemID, ItemNo, ItemDescription, UnitPrice, TaxCodes, Suspended from Item "
      "where ItemID = :ID",
      {{"ID", ItemID}}, [&](TDataSet& Row) {
        if (Found) return;
        // Tax codes come before the price in the structure but after it in the select, hence
        // column 4 ahead of column 3.
        Found = TInvoiceItem{Row.Fields()[0]->AsInteger(), TextOf(Row.Fields()[1]),
                             TextOf(Row.Fields()[2]),      TextOf(Row.Fields()[4]),
                             CurrOf(Row.Fields()[3]),      BoolOf(Row.Fields()[5]).value_or(false)};
      });
  FItems[ItemID] = Found;
  return Found;
}

std::optional<TInvoiceItem> TInvoiceEditor::ItemByNo(std::string_view ItemNo) {
  std::optional<int32_t> ID;
  TStatement S(FCore);
  S.ForEach("Select ItemID from Item where ItemNo = :No", {{"No", std::string(ItemNo)}},
            [&](TDataSet& Row) {
              if (!ID) ID = IntOf(Row.Fields()[0]);
            });
  // Goes on through Item, so the values come from the same cache as a lookup by ID.
  return ID ? Item(*ID) : std::nullopt;
}

TInvoiceLine TInvoiceEditor::WithItem(TInvoiceLine Line, int32_t ItemID) {
  // Works on the line passed in and returns it; the invoice is unchanged until PostLine. A
  // suspended item is refused here, at the moment it is chosen, while PostLine merely requires
  // that it exists. ID 0 takes the item off and leaves price and tax codes standing.
  RequireChangeable();
  if (ItemID != 0) {
    std::optional<TInvoiceItem> I = Item(ItemID);
    if (!I) Refuse("ItemID", ItemNotFoundText);
    if (I->Suspended) Refuse("ItemID", ItemSuspendedText);
    Line.UnitPrice = I->UnitPrice;
    Line.TaxCodes = I->TaxCodes;
  }
  Line.ItemID = ItemID;
  return Line;
}

void TInvoiceEditor::PostLine(size_t Index, TInvoiceLine Line) {
  RequireChangeable();
  // An index equal to the number of lines appends, a smaller one replaces that line, and a larger
  // one is an error.
  if (Index > FLines.size()) throw Exception("No such invoice line");
  if (Line.ItemID == 0) Refuse("ItemID", LineItemRequiredText);
  if (!Item(Line.ItemID)) Refuse("ItemID", LineItemNotFoundText);
  try {
    // The codes are brought to the form TaxCodesText returns before the slots are touched, so what
    // is added to the slots matches what the line stores and what will later be taken out.
    Line.TaxCodes = TaxCodesText(Line.TaxCodes);
  } catch (const EConvertError& E) {
    Refuse("TaxCodes", E.what());
  }
  Line.ItemOvDesc = LeftCopy(Line.ItemOvDesc, 75);
  const bool Appending = Index == FLines.size();
  const bool NewSeq = !Line.Seq;
  if (NewSeq) Line.Seq = FNextDetailLineNo;
  // This can still refuse the line for a fourth tax letter, so it runs before the counter moves
  // and the list changes. The stored line has to be intact here, as its old amount is taken off
  // the totals.
  ApplyLineChange(Appending ? nullptr : &FLines[Index], &Line);
  if (NewSeq) ++FNextDetailLineNo;
  if (Appending)
    FLines.push_back(std::move(Line));
  else
    FLines[Index] = std::move(Line);
  FModified = true;
}

void TInvoiceEditor::DeleteLine(size_t Index) {
  RequireChangeable();
  if (Index >= FLines.size()) return;
  // The line is taken out of the totals while it is still in the list; erasing it first would lose
  // the amounts to subtract. An index past the end is ignored.
  ApplyLineChange(&FLines[Index], nullptr);
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(Index));
  if (FLines.empty()) {
    FHeader.Slots = {};
    FTax1Amount = FTax2Amount = TCurrency();
    SetInvoiceAmount(std::nullopt);
  }
  FModified = true;
}

void TInvoiceEditor::AddLine(const TNewInvoiceLine& Given) {
  RequireChangeable();
  TInvoiceLine Line;
  Line.Quantity = Given.Quantity;
  Line.ItemID = Given.ItemID;
  // A run's lines take the item's values without the entry's suspension check.
  if (std::optional<TInvoiceItem> I = Item(Given.ItemID)) {
    Line.UnitPrice = I->UnitPrice;
    Line.TaxCodes = I->TaxCodes;
  }
  // Values given by the caller override those of the item. Tax codes given as an empty text count
  // as given and leave the line untaxed, while codes not given at all leave the item's in force.
  if (Given.UnitPrice) Line.UnitPrice = Given.UnitPrice;
  if (Given.TaxCodes) Line.TaxCodes = *Given.TaxCodes;
  Line.ItemOvDesc = Given.ItemOvDesc;
  PostLine(FLines.size(), std::move(Line));
}

// ---- Saving

std::optional<TInvoiceRefusal> TInvoiceEditor::CheckSave() {
  // Returns the first objection with the field it concerns, or nothing if the invoice can be
  // saved. The order of the tests decides which message is seen when several things are wrong.
  RequireActive();
  if (FHeader.Posted) return TInvoiceRefusal{"", std::string(PostedInvoiceText)};
  const auto R = [](std::string Field, std::string_view Text) {
    return std::optional<TInvoiceRefusal>(TInvoiceRefusal{std::move(Field), std::string(Text)});
  };
  if (!FHeader.CustomerID) return R("CustomerNo", CustomerRequiredText);
  // An empty fiscal year and 0 are treated alike, as not set up.
  if (FiscalYear().value_or(0) == 0) return R("GLPeriod", FiscalYearUndefinedText);
  TStatement S(FCore);
  if (FLines.empty()) return R("Lines", NoLinesText);
  // Customer and warehouse are counted afresh in the database, past the cache, because either may
  // have been deleted since it was chosen.
  if (!S.Integer("Select count(*) from Customer where CustomerID = :ID",
                 {{"ID", *FHeader.CustomerID}})
           .value_or(0))
    return R("CustomerNo", CustomerGoneText);
  if (!FHeader.WarehouseID || !S.Integer("Select count(*) from Warehse where WarehouseID = :ID",
                                         {{"ID", *FHeader.WarehouseID}})
                                   .value_or(0))
    return R("WarehouseID", WarehouseGoneText);
  if (FHeader.InvoiceNo.empty()) return R("InvoiceNo", InvoiceNoRequiredText);
  if (!FHeader.InvoiceDate) return R("InvoiceDate", InvoiceDateRequiredText);
  if (!FHeader.GLPeriod) return R("GLPeriod", PeriodRequiredText);
  if (!FHeader.GLYear) return R("GLYear", YearRequiredText);
  // The lines must still add up to at most three tax letters.
  try {
    std::array<TTaxSlot, 3> Slots;
    for (const TInvoiceLine& L : FLines) AddToSlots(Slots, L.TaxCodes, OrZero(ExtAmount(L)));
  } catch (const EBillingFieldRefused& E) {
    return R(E.FieldName(), E.what());
  }
  return std::nullopt;
}

std::optional<int32_t> TInvoiceEditor::FiscalYear() {
  // The first row of Company counts. An earlier answer is reused only while lookups are kept for a
  // run.
  if (FKeepRunLookups && FRunFiscalYear) return *FRunFiscalYear;
  std::optional<int32_t> Year;
  bool First = true;
  TStatement(FCore).ForEach("Select FiscalYear from Company", {}, [&](TDataSet& Row) {
    if (First) Year = IntOf(Row.Fields()[0]);
    First = false;
  });
  FRunFiscalYear = Year;
  return Year;
}

void TInvoiceEditor::Save() {
  RequireChangeable();
  if (std::optional<TInvoiceRefusal> Refusal = CheckSave()) Refuse(Refusal->Field, Refusal->Text);
  // Recomputing and writing both change the header, for instance by taking over stored payments.
  // On failure header and taxes go back to what they were and the flags stay, so the user can
  // correct the invoice and save again.
  const TInvoiceHeader Before = FHeader;
  const TCurrency Tax1 = FTax1Amount, Tax2 = FTax2Amount;
  try {
    RecomputeFromLines();
    WriteInvoice();
  } catch (...) {
    FHeader = Before;
    FTax1Amount = Tax1;
    FTax2Amount = Tax2;
    throw;
  }
  // From here on the invoice exists in the table, and the next Save has to find and edit its row
  // instead of appending another.
  FInserting = false;
  FCopied = false;
  FModified = false;
}

void TInvoiceEditor::WriteInvoice() {
  // Header and lines share one transaction, and the commit is the last statement. An exception at
  // an earlier step leaves the method without reaching it.
  TTransactionScope Scope(FCore);
  TCairnTable& Inv = *tblARInv;
  if (!Inv.Active()) Inv.Open();
  if (FInserting) {
    Inv.Append();
  } else {
    if (!Inv.FindKey({Variant(FHeader.ARInvoiceID)})) throw Exception(NoInvoiceText);
    // Payments may have been posted meanwhile: their amounts stand, and a posted invoice stays.
    if (BoolOf(Inv.FieldByName("Posted")).value_or(false)) throw EInvoicePosted();
    FHeader.PaidAmount = CurrOf(Inv.FieldByName("PaidAmount"));
    FHeader.DiscTakenAmount = CurrOf(Inv.FieldByName("DiscTakenAmount"));
    FHeader.WriteOffAmount = CurrOf(Inv.FieldByName("WriteOffAmount"));
    // The amount itself is unchanged; setting it again works out what is owing from the payments
    // just read. With 214.00 and 50.00 paid meanwhile, 164.00 is stored.
    SetInvoiceAmount(FHeader.InvoiceAmount);
    Inv.Edit();
  }
  try {
    const TInvoiceHeader& H = FHeader;
    const auto F = [&](const char* Name) { return Inv.FieldByName(Name); };
    F("ARInvoiceID")->SetAsInteger(H.ARInvoiceID);
    Put(F("InvoiceNo"), H.InvoiceNo);
    Put(F("CustomerID"), H.CustomerID);
    Put(F("Recip_ID"), H.Recip_ID);
    Put(F("CustomerType"), H.CustomerType);
    Put(F("Fund_Cd"), H.Fund_CD);
    Put(F("WarehouseID"), H.WarehouseID);
    Put(F("Description"), H.Description);
    PutDate(F("InvoiceDate"), H.InvoiceDate);
    Put(F("InvoiceAmount"), H.InvoiceAmount);
    Put(F("PaidAmount"), H.PaidAmount);
    Put(F("DiscTakenAmount"), H.DiscTakenAmount);
    Put(F("WriteOffAmount"), H.WriteOffAmount);
    Put(F("Owing"), H.Owing);
    Put(F("DiscPC"), H.DiscPC);
    Put(F("DiscDays"), H.DiscDays);
    Put(F("NetDays"), H.NetDays);
    Put(F("COD"), H.COD);
    Put(F("PurchaseOrderNo"), H.PurchaseOrderNo);
    Put(F("GLPeriod"), H.GLPeriod);
    Put(F("GLYear"), H.GLYear);
    F("Printed")->SetAsBoolean(H.Printed);
    F("Posted")->SetAsBoolean(H.Posted);
    Put(F("Tax1ID"), H.Tax1ID);
    Put(F("Tax2ID"), H.Tax2ID);
    Put(F("Tax1Code"), H.Tax1Code);
    Put(F("Tax2Code"), H.Tax2Code);
    Put(F("Tax1Rate"), H.Tax1Rate);
    Put(F("Tax2Rate"), H.Tax2Rate);
    for (int I = 0; I < 3; ++I) {
      const std::string N = std::to_string(I + 1);
      Put(Inv.FieldByName("TaxableAmtCode" + N), H.Slots[I].Code);
      Put(Inv.FieldByName("TaxableAmount" + N), H.Slots[I].Amount);
    }
    Put(F("ExchangeRate"), H.ExchangeRate);
    Inv.Post();
  } catch (const std::exception& E) {
    // The unfinished row is dropped so that the table is out of its edit state for the next
    // attempt. A duplicate key is then reported as an invoice number in use, tied to its field;
    // other errors go on unchanged.
    if (Inv.State() == dsEdit || Inv.State() == dsInsert) Inv.Cancel();
    if (IsDuplicateKeyError(E)) Refuse("InvoiceNo", InvoiceNoExistsText);
    throw;
  }
  TCairnTable& Det = *tblARInvDet;
  if (!FInserting) {
    // The lines are written anew: those the invoice no longer has go.
    TStatement S(FCore);
    S.Exec("Delete from ARInvDet where ARInvoiceID = :ID", {{"ID", FHeader.ARInvoiceID}});
    // The rows were deleted by a statement and not through this table, so an open one is refreshed
    // before rows are appended to it.
    if (Det.Active()) Det.Refresh();
  }
  if (!Det.Active()) Det.Open();
  try {
    for (const TInvoiceLine& L : FLines) {
      Det.Append();
      // The lines are linked to the invoice by its ID and keep the numbers they have in memory, by
      // which Load sorts them again.
      Det.FieldByName("ARInvoiceID")->SetAsInteger(FHeader.ARInvoiceID);
      Put(Det.FieldByName("Seq"), L.Seq);
      Put(Det.FieldByName("Quantity"), L.Quantity);
      Det.FieldByName("ItemID")->SetAsInteger(L.ItemID);
      Put(Det.FieldByName("UnitPrice"), L.UnitPrice);
      Put(Det.FieldByName("TaxCodes"), L.TaxCodes);
      Put(Det.FieldByName("ItemOvDesc"), L.ItemOvDesc);
      Det.Post();
    }
  } catch (...) {
    // Leaves the detail table out of its insert state, so that a later save does not start on a
    // half-filled row.
    if (Det.State() == dsEdit || Det.State() == dsInsert) Det.Cancel();
    throw;
  }
  Scope.Commit();
}

void TInvoiceEditor::Cancel() {
  if (!FActive) return;
  // An invoice not yet saved has nothing to go back to and is dropped; a saved one is read again,
  // which discards the changes and picks up those made elsewhere.
  if (FInserting) {
    Reset();
    return;
  }
  Load(FHeader.ARInvoiceID);
}

// ---- Texts

std::string TInvoiceEditor::Caption() const {
  // An unsaved invoice counts as new until it has both a number and a customer, a copy included.
  // With both, a copy gets its own caption and another new invoice already shows its number.
  if (FActive && FInserting) {
    if (FHeader.InvoiceNo.empty() || !FHeader.CustomerID) return std::string(NewInvoiceCaption);
    if (FCopied) return std::string(CopiedInvoiceCaption);
  }
  return "Invoice " + FHeader.InvoiceNo;
}

std::string TInvoiceEditor::TermsText() const {
  std::string Result = "Terms: ";
  // Cash on delivery replaces the other terms, even if a discount or net days are set. Otherwise 2
  // percent, 10 days and net 30 give "Terms: 2% 10   Net 30", and empty days read as 0.
  if (FHeader.COD.value_or(false)) return Result + "C.O.D.";
  if (FHeader.DiscPC.value_or(0) > 0)
    Result += FloatToStr(*FHeader.DiscPC) + "% " +
              (FHeader.DiscDays ? std::to_string(*FHeader.DiscDays) : std::string("0")) + "   ";
  Result += "Net " + (FHeader.NetDays ? std::to_string(*FHeader.NetDays) : std::string("0"));
  return Result;
}

std::string TInvoiceEditor::TaxesText() {
  std::string Result;
  // A tax that comes to zero is left out, even if the invoice has its code. If the tax row is
  // gone, the amount is still shown, after an empty description.
  if (FTax1Amount.Value != 0) {
    std::optional<TTax> T = Tax(FHeader.Tax1ID);
    Result += (T ? T->Description : std::string()) + ": " +
              FormatFloat(TaxAmountFormat, FTax1Amount.ToDouble()) + "     ";
  }
  if (FTax2Amount.Value != 0) {
    std::optional<TTax> T = Tax(FHeader.Tax2ID);
    Result += (T ? T->Description : std::string()) + ": " +
              FormatFloat(TaxAmountFormat, FTax2Amount.ToDouble());
  }
  return Result;
}

std::optional<TInvoiceCustomer> TInvoiceEditor::Customer() {
  if (!FHeader.CustomerID) return std::nullopt;
  return CustomerWhere("where CustomerID = :ID", "", *FHeader.CustomerID);
}

std::optional<TInvoiceCustomer> TInvoiceEditor::Recipient() {
  if (FHeader.Recip_ID.empty()) return std::nullopt;
  // The recipient is held as a customer number and not as an ID, so it is looked up by number and
  // may differ from the customer billed.
  return CustomerWhere("where CustomerNo = :No", FHeader.Recip_ID, std::nullopt);
}

std::string TInvoiceEditor::DeliveredToName() {
  if (FHeader.Recip_ID.empty()) return {};
  std::optional<TInvoiceCustomer> R = Recipient();
  // "Same" stands for a recipient that is not found or has neither a ship-to name nor a ship-to
  // address. With an address but no name the result is an empty text.
  if (!R || (R->ShipToName.empty() && R->ShipToAddress.empty())) return "Same";
  return R->ShipToName;
}

std::vector<TInvoiceCustomer> TInvoiceEditor::Customers() {
  std::vector<TInvoiceCustomer> Result;
  TStatement S(FCore);
  S.ForEach(std::string(CustomerSelectSQL), {},
            [&](TDataSet& Row) { Result.push_back(ReadCustomer(Row).Shown); });
  // Sorted here by name without regard to case. The stable sort leaves customers of the same name
  // in the order they were read. Suspended ones are in the list too, marked as such.
  std::stable_sort(Result.begin(), Result.end(), [](const auto& A, const auto& B) {
    return CompareTextNoCase(A.CustomerName, B.CustomerName) < 0;
  });
  return Result;
}

}  // namespace bv
