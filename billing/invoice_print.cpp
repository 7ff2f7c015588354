/*
 * Gathers what an invoice report prints and marks the printed invoices afterwards. SetSelection
 * and SetOrder shape the invoice query, Open runs it and notes the lowest and highest invoice key,
 * and that span limits the later reads of lines and totals. While a report walks the invoice
 * query, a data link keeps the lines and the balance on the current invoice, and the pipelines add
 * calculated texts and amounts. The free functions hold the text, tax, marking and file rules and
 * need no database. InvoicesToMark turns the outcome of a print run into the keys that MarkPrinted
 * writes.
 */
#include "billing/invoice_print.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "app/data_module1.h"
#include "app/dataset_helpers.h"
#include "app/db_pipeline.h"
#include "app/ini_file.h"
#include "app/report_pipeline.h"
#include "billing/ar_system_routines.h"
#include "billing/report_rows.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// Size counts bytes, so a character stored in several bytes can be cut in the middle.
std::string CutTo(std::string Text, size_t Size) {
  if (Text.size() > Size) Text.resize(Size);
  return Text;
}

// A field the dataset lacks and a null field both read as 0, so the sums built on this need no
// checks of their own.
double Number(const TDataSet& Row, std::string_view Field) {
  const TField* F = Row.FindField(Field);
  return F && !F->IsNull() ? F->AsFloat() : 0.0;
}

std::optional<int32_t> OptionalInteger(const TDataSet& Row, std::string_view Field) {
  const TField* F = Row.FindField(Field);
  if (!F || F->IsNull()) return std::nullopt;
  return F->AsInteger();
}

// An invoice number as a number, when it is one.
std::optional<int64_t> AsNumber(std::string_view Text) {
  // Blanks around the number are dropped first; a text that does not convert gives no value
  // instead of an error.
  int64_t Value = 0;
  if (!TryTextToInt64(TrimBlanks(Text), Value)) return std::nullopt;
  return Value;
}

constexpr const char* IniSection = "FormARInvoicesPrint";

int32_t IniIndex(const TIniFile& Ini, std::string_view Ident, int32_t Count) {
  int64_t Value = 0;
  // A missing entry, a text that is no number and an index outside 0 to Count - 1 all give 0. With
  // a Count of 3, "2" is kept and "3" becomes 0, so the casts in ReadInvoicePrintChoices get 0, 1
  // or 2.
  if (!TryTextToInt64(Ini.ReadString(IniSection, Ident, "0"), Value) || Value < 0 || Value >= Count)
    return 0;
  return static_cast<int32_t>(Value);
}

// The calculated fields of the invoice pipeline, in their order.
const std::vector<std::string>& CalculatedFields() {
  static const std::vector<std::string> Names = {"AddressLine2P",
                                                 "AddressLine3P",
                                                 "AddressLine4P",
                                                 "ShiptoAddressLine2P",
                                                 "ShiptoAddressLine3P",
                                                 "ShiptoAddressLine4P",
                                                 "Terms",
                                                 "Tax1DescriptionRate",
                                                 "Tax2DescriptionRate",
                                                 "Tax1Amount",
                                                 "Tax2Amount",
                                                 "Subtotal",
                                                 "Payments",
                                                 "WarehouseName",
                                                 "CurrencyName",
                                                 "Tax1Description",
                                                 "Tax2Description"};
  return Names;
}

// The value of a field of a lookup table's row whose key equals the invoice's field, or "".
std::string LookUp(TCairnTable& Table, const TDataSet& Row, std::string_view KeyField,
                   std::string_view ResultField) {
  // A null key, a missing key field and a key without a row all end in an empty text. The table is
  // opened on the first lookup that has a key and stays open until TInvoicePrintData::Close.
  const std::optional<int32_t> Key = OptionalInteger(Row, KeyField);
  if (!Key) return {};
  if (!Table.Active()) Table.Open();
  if (!Table.FindKey({Variant(*Key)})) return {};
  return FieldTextOrEmpty(Table, ResultField);
}

}  // namespace

// ---- Texts

std::string InvoicesToBePrintedText(int32_t Count) {
  return Count == 1 ? "One invoice to be printed"
                    : std::to_string(Count) + " invoices to be printed";
}

std::string InvoicesToBeUpdatedText(int32_t Count) {
  return Count == 1 ? "One invoice to be updated"
                    : std::to_string(Count) + " invoices to be updated";
}

std::string PdfsToBeCreatedText(int32_t Count) {
  return std::to_string(Count) + " invoice PDFs to be created";
}

std::string MarkPdfsAsPrintedText(int32_t Count) {
  return std::to_string(Count) + " PDFs were generated. Mark them as printed?";
}

std::string SelectedInvoiceSelection(int32_t ARInvoiceID) {
  return "WHERE I.ARInvoiceID = " + std::to_string(ARInvoiceID);
}

std::string PrintInvoiceCaption(std::string_view InvoiceNo, bool Printed) {
  return std::string(Printed ? "Reprint Invoice " : "Print Invoice ") + std::string(InvoiceNo);
}

std::string_view SortOrderLine(TInvoiceSortOrder Order) {
  switch (Order) {
    case soCustomerNo:
      return " Order by C.CustomerNo ";
    case soRecipientName:
      return " Order by Recip.ShipToName NoCase ";
    case soInvoiceNumber:
      // Shares the return below the switch, which also serves a value that matches no case.
      break;
  }
  return " Order by I.InvoiceNo ";
}

TInvoicePrintChoices ReadInvoicePrintChoices(const std::string& DataDirectory) {
  const TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  TInvoicePrintChoices Choices;
  Choices.Output = static_cast<TInvoicePrintOutput>(IniIndex(Ini, "RzComboBoxPrintOption", 3));
  Choices.Order = static_cast<TInvoiceSortOrder>(IniIndex(Ini, "RzComboBoxSortOrder", 3));
  return Choices;
}

void WriteInvoicePrintChoices(const std::string& DataDirectory, const TInvoicePrintChoices& Value) {
  TIniFile Ini(DataDirectory + "/Brondevalle.ini");
  Ini.SetShared(true);
  Ini.WriteString(IniSection, "RzComboBoxPrintOption", std::to_string(int(Value.Output)));
  Ini.WriteString(IniSection, "RzComboBoxSortOrder", std::to_string(int(Value.Order)));
}

// ---- Calculated fields

TPrintAddressLines PrintAddressLines(std::string_view AddressLine2, std::string_view City,
                                     std::string_view StateProv, std::string_view ZipCode,
                                     std::string_view Country) {
  // "Springfield", "IL" and "62701" give "Springfield, IL     62701". Without a second address
  // line the town and country move up one line, so the blank line falls at the end and not in the
  // middle. Each line is cut to 35 bytes last, after the parts are joined.
  std::string Town(City);
  if (!StateProv.empty()) Town += ", " + std::string(StateProv);
  if (!ZipCode.empty()) Town += "     " + std::string(ZipCode);
  TPrintAddressLines Lines;
  if (!AddressLine2.empty())
    Lines = {std::string(AddressLine2), Town, std::string(Country)};
  else
    Lines = {Town, std::string(Country), ""};
  for (std::string* Line : {&Lines.Line2, &Lines.Line3, &Lines.Line4}) *Line = CutTo(*Line, 35);
  return Lines;
}

std::string InvoiceTerms(bool COD, double DiscPC, std::optional<int32_t> DiscDays, int32_t NetDays,
                         TDateTime InvoiceDate) {
  // C.O.D. wins over discount and due date. Otherwise a 2 percent discount within 10 days and 30
  // net days on an invoice of 1 March give "Terms: 2% 10   Due " and the date of 31 March; with 0
  // net days the same discount is followed by "Payable on Receipt".
  std::string Terms = "Terms: ";
  if (COD) return Terms + "C.O.D.";
  if (DiscPC > 0) Terms += FloatToStr(DiscPC) + "% " + std::to_string(DiscDays.value_or(0)) + "   ";
  if (NetDays != 0) return Terms + "Due " + DateToStr(InvoiceDate + NetDays);
  return Terms + "Payable on Receipt";
}

std::string TaxDescriptionRate(std::string_view Description, double Rate) {
  std::string Result(Description);
  // The rate is a percentage: "VAT" at 17.5 gives "VAT @ 17.5%", and at 0 just "VAT". The cut to
  // 30 applies to the whole text, so a long description loses its rate first.
  if (Rate > 0) Result += " @ " + FloatToStr(Rate) + "%";
  return CutTo(Result, 30);
}

double InvoiceTaxAmount(std::string_view TaxCode, double Rate, const TTaxableSlot (&Slots)[3]) {
  // Without this test an empty tax code would match a slot whose code is empty too and tax its
  // amount. Past it, the first slot with the same code decides and later ones are not added.
  // Amount times percentage is already in cents, 123.45 at 7 giving 864.15, so the rounding is
  // done on cents before the division by 100.
  if (TaxCode.empty()) return 0;
  for (const TTaxableSlot& Slot : Slots)
    if (Slot.Code == TaxCode) return RoundIt(Slot.Amount * Rate) / 100;
  return 0;
}

// ---- Marking

std::vector<int32_t> InvoicesToMark(const std::vector<TRunInvoice>& Run, TPrintResult Result,
                                    std::string_view LastPrinted, TInvoiceSortOrder Order) {
  std::vector<int32_t> Marked;
  switch (Result) {
    case prAll:
      for (const TRunInvoice& Invoice : Run) Marked.push_back(Invoice.ARInvoiceID);
      break;
    case prSome: {
      const int64_t Last = TextToInteger(TrimBlanks(LastPrinted));
      // A last printed number says which invoices came out only if they were printed in number
      // order. In the other orders nothing is marked.
      if (Order != soInvoiceNumber) break;
      std::vector<std::pair<int64_t, int32_t>> ByNumber;
      for (const TRunInvoice& Invoice : Run) {
        const std::optional<int64_t> No = AsNumber(Invoice.InvoiceNo);
        // A number that is none stops the marking where it stands.
        ByNumber.emplace_back(No.value_or(INT64_MAX), Invoice.ARInvoiceID);
      }
      // The sort is by numeric value, whatever order the query gave. With a last number of 102,
      // the run 101, 103, "A7", 102 becomes 101, 102, 103, "A7", and the first two are marked.
      // Invoices that share a number keep their order in the run and are marked or left together.
      std::stable_sort(ByNumber.begin(), ByNumber.end(),
                       [](const auto& A, const auto& B) { return A.first < B.first; });
      for (const auto& [No, ID] : ByNumber) {
        if (No > Last) break;
        Marked.push_back(ID);
      }
      break;
    }
    case prNone:
    case prCancelled:
      break;
  }
  return Marked;
}

std::string InvoicePdfFileName(const std::string& DataDirectory, std::string_view InvoiceNo,
                               bool* Replaced) {
  // Letters, digits, hyphens and underscores stay; each other byte becomes an underscore, so
  // "10/24 B-7" gives "10_24_B-7". Two different numbers can end in one name, as "1/2" and "1_2"
  // do, and Replaced tells the caller that the name was altered. Bytes above 127 are replaced even
  // where the locale calls them letters. The cast matters because isalnum is undefined for
  // negative values.
  std::string Safe(InvoiceNo);
  bool Any = false;
  for (char& C : Safe)
    if (!std::isalnum(static_cast<unsigned char>(C)) || static_cast<unsigned char>(C) > 127) {
      if (C != '-' && C != '_') {
        C = '_';
        Any = true;
      }
    }
  if (Replaced) *Replaced = Any;
  return DataDirectory + "/Invoice" + Safe + ".pdf";
}

std::string ReadLogoFile(const std::string& FileName) {
  std::error_code Error;
  const auto Size = std::filesystem::file_size(FileName, Error);
  if (Error) throw Exception("Cannot read " + FileName + ": " + Error.message());
  // The limit is checked before the buffer is made, so an oversized file is never read into
  // memory.
  if (Size > static_cast<uintmax_t>(LogoSizeLimit)) throw Exception(std::string(LogoTooLargeText));
  std::ifstream In(FileName, std::ios::binary);
  std::string Bytes(static_cast<size_t>(Size), '\0');
  if (!In.read(Bytes.data(), static_cast<std::streamsize>(Size)))
    throw Exception("Cannot read " + FileName);
  // The file header: "BM", the file's size, two reserved words, the offset of the pixels; then
  // the information header's own size (12 to 124 bytes).
  const auto U32 = [&](size_t At) {
    // Builds the number from its lowest byte up, the order bitmap files use, whatever the byte
    // order of the machine. It checks no bounds: At + 3 must lie inside Bytes.
    return uint32_t(uint8_t(Bytes[At])) | uint32_t(uint8_t(Bytes[At + 1])) << 8 |
           uint32_t(uint8_t(Bytes[At + 2])) << 16 | uint32_t(uint8_t(Bytes[At + 3])) << 24;
  };
  // The length test must come first, since the later tests read up to byte 17. The minimum of 26
  // is the 14-byte file header plus the smallest information header of 12. An information header
  // of 40 therefore needs a file of at least 54 bytes, and the pixels must start inside the file.
  // An empty file passes the read above and is refused here.
  if (Bytes.size() < 26 || Bytes[0] != 'B' || Bytes[1] != 'M' || U32(10) >= Bytes.size() ||
      U32(14) < 12 || U32(14) > 124 || 14 + U32(14) > Bytes.size())
    throw Exception(std::string(LogoNotBitmapText));
  return Bytes;
}

// ---- The pipelines

// The invoice query with its calculated fields, and the print dialog's step per invoice.
class TInvoicePrintData::TInvoicePipeline : public TDBPipeline {
 public:
  // Two pipelines are built on the same source: the invoice one with Steps true, the label one
  // with false, so that walking the labels does not move the print dialog on.
  TInvoicePipeline(TInvoicePrintData& Data, std::string_view Name, bool Steps)
      : TDBPipeline(Name, *Data.FSource), FData(Data), FSteps(Steps) {}

  std::vector<std::string> FieldNames() const override {
    std::vector<std::string> Names = TDBPipeline::FieldNames();
    // A name the base pipeline already lists is not added a second time.
    for (const std::string& Name : CalculatedFields())
      if (std::find(Names.begin(), Names.end(), Name) == Names.end()) Names.push_back(Name);
    return Names;
  }

  TReportValue FieldValue(std::string_view Field) override {
    // The calculated names are tried first and so hide a query field of the same name. The match
    // ignores case, but Calculated gets the spelling from the list, which its exact comparisons
    // depend on.
    for (const std::string& Name : CalculatedFields())
      if (CompareTextNoCase(Name, Field) == 0) return Calculated(Name);
    return TDBPipeline::FieldValue(Field);
  }

  void Next() override {
    // The query moves before the step is reported, so the callback finds it on the next invoice or
    // at the end.
    TDBPipeline::Next();
    if (FSteps && FData.OnInvoiceStep) FData.OnInvoiceStep();
  }

 private:
  // Works from the invoice query's current row. The tests run from the address lines down to
  // Subtotal, and whatever is left is taken as Payments; a new name in CalculatedFields needs its
  // own branch above that last return.
  TReportValue Calculated(const std::string& Name) {
    TDataSet& Row = *FData.FSource->DataSet();
    if (!Row.Active()) Row.Open();
    if (Row.IsEmpty()) return {};
    if (Name.find("ddressLine") != std::string::npos) {
      // The calculated names spell it "Shipto" while the query's fields begin with "ShipTo", so
      // the prefix is rebuilt and not copied from the name.
      const bool ShipTo = Name.rfind("Shipto", 0) == 0;
      const std::string P = ShipTo ? "ShipTo" : "";
      const TPrintAddressLines Lines = PrintAddressLines(
          FieldTextOrEmpty(Row, P + "AddressLine2"), FieldTextOrEmpty(Row, P + "City"),
          FieldTextOrEmpty(Row, P + "StateProv"), FieldTextOrEmpty(Row, P + "ZipCode"),
          FieldTextOrEmpty(Row, P + "Country"));
      // The digit stands just before the closing P: "AddressLine3P" gives '3'. All three lines are
      // worked out each time and one is returned.
      const char Which = Name[Name.size() - 2];
      return TReportValue::OfText(Which == '2'   ? Lines.Line2
                                  : Which == '3' ? Lines.Line3
                                                 : Lines.Line4);
    }
    if (Name == "Terms") {
      // Fields that are missing or null fall back to no C.O.D., no discount, 0 net days and date
      // 0.
      const TField* COD = Row.FindField("COD");
      const TField* Date = Row.FindField("InvoiceDate");
      return TReportValue::OfText(InvoiceTerms(
          COD && !COD->IsNull() && COD->AsBoolean(), Number(Row, "DiscPC"),
          OptionalInteger(Row, "DiscDays"), OptionalInteger(Row, "NetDays").value_or(0),
          Date && !Date->IsNull() ? Date->AsDateTime() : TDateTime(0)));
    }
    if (Name == "WarehouseName")
      return TReportValue::OfText(LookUp(*FData.FWarehouse, Row, "WarehouseID", "WarehouseName"));
    if (Name == "CurrencyName")
      return TReportValue::OfText(LookUp(*FData.FCurrency, Row, "CurrencyID", "CurrencyName"));
    if (Name == "Tax1Description" || Name == "Tax2Description")
      return TReportValue::OfText(
          LookUp(*FData.FTax, Row, Name[3] == '1' ? "Tax1ID" : "Tax2ID", "TaxDescription"));
    if (Name == "Tax1DescriptionRate" || Name == "Tax2DescriptionRate") {
      // The fourth character of the name is the tax number, so "Tax2DescriptionRate" reads Tax2ID
      // and Tax2Rate.
      const std::string N(1, Name[3]);
      return TReportValue::OfText(
          TaxDescriptionRate(LookUp(*FData.FTax, Row, "Tax" + N + "ID", "TaxDescription"),
                             Number(Row, "Tax" + N + "Rate")));
    }
    if (Name == "Tax1Amount") return MoneyValue(TaxAmount(Row, "1"));
    if (Name == "Tax2Amount") return MoneyValue(TaxAmount(Row, "2"));
    // The invoice amount includes both taxes, so they are taken off again: 108.64 with taxes of
    // 8.64 and 0 gives 100.00.
    if (Name == "Subtotal")
      return MoneyValue(
          RoundMoney(Number(Row, "InvoiceAmount") - TaxAmount(Row, "1") - TaxAmount(Row, "2")));
    // Payments
    return MoneyValue(RoundMoney(Number(Row, "InvoiceAmount") - Number(Row, "Owing")));
  }

  static double TaxAmount(const TDataSet& Row, const std::string& N) {
    // N is "1" or "2" and picks the tax's code and rate; the three taxable amounts are common to
    // both taxes, and the code finds the one that applies.
    const TTaxableSlot Slots[3] = {
        {FieldTextOrEmpty(Row, "TaxableAmtCode1"), Number(Row, "TaxableAmount1")},
        {FieldTextOrEmpty(Row, "TaxableAmtCode2"), Number(Row, "TaxableAmount2")},
        {FieldTextOrEmpty(Row, "TaxableAmtCode3"), Number(Row, "TaxableAmount3")}};
    return InvoiceTaxAmount(FieldTextOrEmpty(Row, "Tax" + N + "Code"),
                            Number(Row, "Tax" + N + "Rate"), Slots);
  }

  TInvoicePrintData& FData;
  bool FSteps;
};

// The lines: each Extension rounded to cents, so that the lines add up to the invoice's total.
class TInvoicePrintData::TDetailPipeline : public TDBPipeline {
 public:
  explicit TDetailPipeline(TDataSource& Source) : TDBPipeline("DBPipelineARInvDet", Source) {}
  TReportValue FieldValue(std::string_view Field) override {
    // The query supplies an Extension too, but unrounded. It is replaced here: 3 at 1.333 is 3.999
    // in the query and prints as 4.00.
    if (CompareTextNoCase(Field, "Extension") != 0) return TDBPipeline::FieldValue(Field);
    TDataSet& Row = *DataSource().DataSet();
    if (!Row.Active()) Row.Open();
    if (Row.IsEmpty()) return {};
    return MoneyValue(RoundMoney(Number(Row, "Quantity") * Number(Row, "UnitPrice")));
  }
};

// The invoice's total: the sum of its lines, each rounded to cents as it prints. The lines'
// amounts of the whole run are read once, on the first total asked for.
class TInvoicePrintData::TTotalPipeline : public TJITPipeline {
 public:
  explicit TTotalPipeline(TInvoicePrintData& Data)
      : TJITPipeline("DBPipelineInvoiceTotal", {{"InvoiceTotal", 20}}), FData(Data) {}
  TReportValue FieldValue(std::string_view Field) override {
    if (CompareTextNoCase(Field, "InvoiceTotal") != 0) NoSuchField(Field);
    // ForgetTotals clears this flag whenever the selection changes or the run is opened again, so
    // the next total asked for reads the lines anew.
    if (!FData.FTotalsRead) FData.ReadTotals();
    const std::optional<int32_t> Invoice =
        FData.FInvoices->Active() ? OptionalInteger(*FData.FInvoices, "ARInvoiceID") : std::nullopt;
    // An invoice without lines has no entry and totals 0, as does a closed invoice query.
    const auto Found = Invoice ? FData.FTotals.find(*Invoice) : FData.FTotals.end();
    return MoneyValue(RoundMoney(Found == FData.FTotals.end() ? 0.0 : Found->second));
  }

 private:
  TInvoicePrintData& FData;
};

// Keeps the lines and the balance on the current invoice as the invoice query moves: the lines
// of the whole run are read once and show the invoice's own by a filter, and the balance query,
// one row per customer read once, stands on the invoice's customer. The run's invoices need no
// query each.
class TInvoicePrintData::TInvoiceLink : public TDataLink {
 public:
  explicit TInvoiceLink(TInvoicePrintData& Data) : FData(Data) {
    SetDataSource(Data.FSource.get());
  }
  // Detaches while this class's overrides still exist, before the base destructor runs.
  ~TInvoiceLink() override { SetDataSource(nullptr); }

  // The balances were (re)read: where each customer's row is, then the current invoice's row.
  void BalancesOpened() {
    // Record numbers hold only for the result just opened, so the map is rebuilt from nothing
    // after each opening.
    FRows.clear();
    TCairnQuery& Balances = *FData.FBalance;
    for (Balances.First(); !Balances.Eof(); Balances.Next())
      if (const std::optional<int32_t> Customer = OptionalInteger(Balances, "CustomerID"))
        FRows.emplace(*Customer, Balances.RecNo());
    // The walk ends behind the last row, so the query is put back on a row before it is moved to
    // the customer.
    Balances.First();
    // False stops a loop: a reread opens the query, which calls this method again, and a customer
    // still missing would start the next reread.
    FollowBalance(false);
  }

  // The lines of the current invoice; of none while there is no invoice.
  void FollowLines() {
    TCairnQuery& Lines = *FData.FDetail;
    if (!Lines.Active()) return;
    TDataSet& Invoices = *FData.FInvoices;
    const std::optional<int32_t> Invoice = Invoices.Active() && !Invoices.IsEmpty()
                                               ? OptionalInteger(Invoices, "ARInvoiceID")
                                               : std::nullopt;
    // With no invoice the filter contradicts itself and so matches no line, where an absent filter
    // would show the lines of the whole run.
    const std::string Filter = Invoice ? "ARInvoiceID = " + std::to_string(*Invoice)
                                       : "ARInvoiceID < 0 and ARInvoiceID > 0";
    // The filter already shows this invoice, so going back to its first line is enough. Filtered
    // is tested as well because OpenLines switches the filter off but leaves its text in place.
    if (Lines.Filtered() && Lines.Filter() == Filter) {
      Lines.First();
      return;
    }
    Lines.SetFiltered(false);
    Lines.SetFilterText(Filter);
    Lines.SetFiltered(true);
  }

 protected:
  void ActiveChanged() override { Follow(); }
  // A null Field means that the record as a whole changed, as when the query moves; a change to a
  // single field leaves the invoice the same.
  void RecordChanged(TField* Field) override {
    if (Field == nullptr) Follow();
  }

 private:
  void Follow() {
    FollowLines();
    FollowBalance(true);
  }

  void FollowBalance(bool ReadAgain) {
    TCairnQuery& Balances = *FData.FBalance;
    TDataSet& Invoices = *FData.FInvoices;
    // Without a current invoice or customer the balance query stays on the row it had.
    if (!Balances.Active() || !Invoices.Active() || Invoices.IsEmpty()) return;
    const std::optional<int32_t> Customer = OptionalInteger(Invoices, "CustomerID");
    if (!Customer) return;
    const auto Found = FRows.find(*Customer);
    if (Found != FRows.end()) {
      // Off the end (a walk of the rows), the last row would stay behind the end.
      if (Balances.Eof()) Balances.First();
      Balances.SetRecNo(Found->second);
    } else if (ReadAgain) {
      // A customer whose invoices came after the balances were read: they are read again.
      Balances.Close();
      // Opening runs the AfterOpen handler, which fills FRows again and moves to the customer if
      // the new rows include it.
      Balances.Open();
    }
  }

  TInvoicePrintData& FData;
  std::unordered_map<int32_t, int32_t> FRows;
};

// ---- The print data

TInvoicePrintData::TInvoicePrintData(TDataModule1& Core) : FCore(Core) {
  const auto Place = [&](auto& DataSet) {
    DataSet.SetSessionName(Core.CairnDatabase1.SessionName());
    DataSet.SetDatabaseName(Core.CairnDatabase1.DatabaseName());
  };
  const auto NewTable = [&](std::string_view Name) {
    auto Table = std::make_unique<TCairnTable>();
    Place(*Table);
    Table->SetTableName(Name);
    return Table;
  };
  const auto NewSource = [](TDataSet* DataSet) {
    auto Source = std::make_unique<TDataSource>();
    Source->SetDataSet(DataSet);
    return Source;
  };
  FInvoices = std::make_unique<TCairnQuery>();
  Place(*FInvoices);
  FInvoices->SetRequestLive(false);
  FSource = NewSource(FInvoices.get());
  // The run's lines with their items (their statement made by OpenLines; until then every
  // invoice's), each invoice's shown by the invoice link.
  FDetail = std::make_unique<TCairnQuery>();
  Place(*FDetail);
  FDetail->SetSQLText(LinesSQL(false));
  // The handler uses FInvoiceLink, which is made near the end of this constructor. The line and
  // balance queries must not be opened before that.
  FDetail->SetAfterOpen([this](TDataSet&) { FInvoiceLink->FollowLines(); });
  // The lines' amounts of the run (its statement made by ReadTotals): the total pipeline adds
  // each invoice's up rounded, as they print. Every line counts, with an item or without.
  FTotal = std::make_unique<TCairnQuery>();
  Place(*FTotal);
  // Every customer's balance in one read; the balance link keeps it on the invoice's customer.
  FBalance = std::make_unique<TCairnQuery>();
  Place(*FBalance);
  FBalance->SetSQLText(
      "Select CustomerID, Sum(Owing) as CurrentBalance from ARInv group by CustomerID");
  FBalance->SetAfterOpen([this](TDataSet&) { FInvoiceLink->BalancesOpened(); });
  FTable = NewTable("ARInv");
  FTax = NewTable("Tax");
  FCurrency = NewTable("Currency");
  FWarehouse = NewTable("Warehse");
  FLogo = NewTable("Logo");
  for (TCairnTable* Lookup : {FTax.get(), FCurrency.get(), FWarehouse.get(), FLogo.get()})
    Lookup->SetReadOnly(true);
  FDetailSource = NewSource(FDetail.get());
  FTotalSource = NewSource(FTotal.get());
  FBalanceSource = NewSource(FBalance.get());
  FLogoSource = NewSource(FLogo.get());
  FInvoicePipeline = std::make_unique<TInvoicePipeline>(*this, "DBPipelineARInv", true);
  FInvoicePipeline->SetCloseDataSource(false);
  FLabelPipeline = std::make_unique<TInvoicePipeline>(*this, "DBPipelineARLabels", false);
  FLabelPipeline->SetCloseDataSource(false);
  FDetailPipeline = std::make_unique<TDetailPipeline>(*FDetailSource);
  FDetailPipeline->SetCloseDataSource(false);
  // The fields of one invoice's lines: the run's invoice number is the filter's.
  FDetailPipeline->DeclareFields(*FDetail, {"Seq", "Quantity", "ItemID", "UnitPrice", "Override",
                                            "ItemDescription", "Extension"});
  FTotalPipeline = std::make_unique<TTotalPipeline>(*this);
  FInvoiceLink = std::make_unique<TInvoiceLink>(*this);
  FBalancePipeline = std::make_unique<TDBPipeline>("DBPipelineClientBalance", *FBalanceSource);
  FBalancePipeline->SetCloseDataSource(false);
  // The one row of the invoice's customer.
  FBalancePipeline->SetCurrentRecordOnly();
  FLogoPipeline = std::make_unique<TDBPipeline>("DBPipelineLogo", *FLogoSource);
  FLogoPipeline->SetCloseDataSource(false);
  // The billing main window's report routine resets its port: the templates find these by name.
  for (TReportPipeline* Pipe : Pipelines())
    if (Pipe != FLabelPipeline.get()) Core.ReportPipelines().Register(*Pipe);
}

TInvoicePrintData::~TInvoicePrintData() {
  // Takes the pipelines out of the shared registry before the members that own them are destroyed.
  // The label pipeline is left out here and in the constructor, because TLentLabels registers it
  // only for a time.
  for (TReportPipeline* Pipe : Pipelines())
    if (Pipe != FLabelPipeline.get()) FCore.ReportPipelines().Unregister(*Pipe);
  try {
    Close();
  } catch (...) {
    // Closing what is open cannot be reported from here; the session closes it.
  }
}

std::vector<std::string> TInvoicePrintData::SQLLines() const {
  // The selection is entry 7 and the order entry 8, counted from 0, which is where the parameter
  // names of the two setters come from. Both may use the aliases I, C and Recip. The outer join
  // keeps an invoice whose recipient is not found, with null ship-to fields, while the inner join
  // drops one without its customer.
  return {"SELECT I.*,",
          "C.CustomerNo, C.CustomerName, C.Contact, C.AddressLine1, C.AddressLine2, C.City, "
          "C.StateProv, C.ZipCode, C.Country, C.Email, C.CurrencyID, C.CustomerMessage,",
          "Recip.ShipToName, Recip.ShipToAddressLine1, Recip.ShipToAddressLine2, Recip.ShipToCity, "
          "Recip.ShipToStateProv, Recip.ShipToZipCode, Recip.ShipToCountry,",
          "C.TaxNo, C.CustomerType, C.MailPreference",
          "FROM ARInv I ",
          "INNER JOIN Customer C ON I.CustomerID = C.CustomerID",
          "left outer join Customer Recip on I.Recip_ID = Recip.CustomerNo",
          FSelection,
          FOrder};
}

void TInvoicePrintData::SetSelection(std::string_view Line7) {
  // Setting the same text again leaves an open run and its totals untouched.
  if (FSelection == Line7) return;
  FInvoices->Close();
  FSelection = Line7;
  ForgetTotals();
}

void TInvoicePrintData::SetOrder(std::string_view Line8) {
  if (FOrder == Line8) return;
  // The totals are kept, since another order holds the same invoices; the query must be opened
  // again before it is used.
  FInvoices->Close();
  FOrder = Line8;
}

bool TInvoicePrintData::SelectsUnprinted() const {
  return CompareTextNoCase(FSelection, UnprintedInvoicesSelection) == 0;
}

int32_t TInvoicePrintData::Open() {
  std::string SQL;
  for (const std::string& Line : SQLLines()) SQL += Line + "\n";
  FInvoices->Close();
  ForgetTotals();
  FInvoices->SetSQLText(SQL);
  FInvoices->Open();
  // The span of the run's invoice numbers, for the one read of their lines' amounts; the
  // details do not follow this walk.
  {
    // Keeps the data link from setting the line filter for every row of the walk. The guard goes
    // back to the first invoice before it lets notifications through, also when the walk raises an
    // error.
    FInvoices->DisableControls();
    TScopeExit Enable([this] {
      FInvoices->First();
      FInvoices->EnableControls();
    });
    for (FInvoices->First(); !FInvoices->Eof(); FInvoices->Next())
      if (const std::optional<int32_t> ID = OptionalInteger(*FInvoices, "ARInvoiceID"))
        FRunSpan = FRunSpan ? std::pair(std::min(FRunSpan->first, *ID),
                                        std::max(FRunSpan->second, *ID))
                            : std::pair(*ID, *ID);
    // An empty run reads no lines.
    if (!FRunSpan) FRunSpan = std::pair(1, 0);
  }
  // Lines open for another run are read again for this one.
  if (FDetail->Active()) OpenLines();
  return Count();
}

void TInvoicePrintData::ForgetTotals() {
  FTotals.clear();
  FTotalsRead = false;
  // The span belongs to the totals: without it ReadTotals and OpenLines read the lines of every
  // invoice.
  FRunSpan.reset();
}

void TInvoicePrintData::ReadTotals() {
  // The lines of the run's invoice numbers' span, by the lines' key: one read of an index range
  // (the unprinted invoices are mostly the latest); the lines of invoices between them that are
  // not in the run are read and not asked for. A run not opened by Open has no span: all lines.
  std::string SQL = "Select ARInvoiceID, Seq, Quantity, UnitPrice From ARInvDet";
  // The text and the parameters below depend on the same test, so that Low and High are set only
  // when the statement has them.
  if (FRunSpan) SQL += " Where ARInvoiceID >= :Low and ARInvoiceID <= :High";
  struct TLine {
    int32_t Invoice, Seq;
    double Amount;
  };
  std::vector<TLine> Read;
  FTotal->Close();
  FTotal->SetSQLText(SQL);
  if (FRunSpan) {
    FTotal->ParamByName("Low").SetAsInteger(FRunSpan->first);
    FTotal->ParamByName("High").SetAsInteger(FRunSpan->second);
  }
  FTotal->Open();
  for (FTotal->First(); !FTotal->Eof(); FTotal->Next())
    Read.push_back({OptionalInteger(*FTotal, "ARInvoiceID").value_or(0),
                    OptionalInteger(*FTotal, "Seq").value_or(0),
                    RoundMoney(Number(*FTotal, "Quantity") * Number(*FTotal, "UnitPrice"))});
  FTotal->Close();
  // Added in the order of the invoice's own lines, as a read of one invoice gives them.
  std::sort(Read.begin(), Read.end(), [](const TLine& A, const TLine& B) {
    // Floating-point sums can depend on the order of adding, and Seq settles it within an invoice.
    return A.Invoice != B.Invoice ? A.Invoice < B.Invoice : A.Seq < B.Seq;
  });
  FTotals.clear();
  // The amounts were rounded as they were read. Three lines of 0.333 add up to 0.99, as the
  // printed lines do, where rounding only the sum would give 1.00.
  for (const TLine& Line : Read) FTotals[Line.Invoice] += Line.Amount;
  // Set last, so that a read that fails is tried again at the next total.
  FTotalsRead = true;
}

std::string TInvoicePrintData::LinesSQL(bool Span) {
  // The join gives only lines whose item exists, while ReadTotals reads ARInvDet alone and counts
  // them all. Span must match whether the caller sets Low and High.
  return std::string(
             "Select A.ARInvoiceID, A.Seq, A.Quantity, A.ItemID, A.UnitPrice, ifNull( "
             "A.ItemOvDesc, I.ItemDescription, A.ItemOvDesc) Override, I.ItemDescription, "
             "A.Quantity * A.UnitPrice Extension\n"
             "From ARInvDet A join Item I on A.ItemID = I.ItemID\n") +
         (Span ? "Where A.ARInvoiceID >= :Low and A.ARInvoiceID <= :High\n" : "") +
         "Order by A.ARInvoiceID, A.Seq";
}

void TInvoicePrintData::OpenLines() {
  // The lines of the run's span of invoice numbers, as the totals read them.
  FDetail->Close();
  // The old filter belongs to an invoice of the earlier run. Opening runs the handler that sets
  // the filter for the current invoice.
  FDetail->SetFiltered(false);
  FDetail->SetSQLText(LinesSQL(FRunSpan.has_value()));
  if (FRunSpan) {
    FDetail->ParamByName("Low").SetAsInteger(FRunSpan->first);
    FDetail->ParamByName("High").SetAsInteger(FRunSpan->second);
  }
  FDetail->Open();
}

void TInvoicePrintData::OpenDetails() {
  // Only what is closed is opened, so repeated calls cost no new reads. Call it after Open, so
  // that the lines are limited to the run's span.
  if (!FDetail->Active()) OpenLines();
  if (!FBalance->Active()) FBalance->Open();
  if (!FLogo->Active()) FLogo->Open();
}

void TInvoicePrintData::Close() {
  // The invoice query is closed last: its closing notifies the link, which then finds the lines
  // and balances closed and leaves them alone.
  for (TCairnQuery* Query : {FDetail.get(), FTotal.get(), FBalance.get(), FInvoices.get()})
    Query->Close();
  ForgetTotals();
  for (TCairnTable* Table :
       {FTable.get(), FTax.get(), FCurrency.get(), FWarehouse.get(), FLogo.get()})
    Table->Close();
}

int32_t TInvoicePrintData::Count() const {
  return FInvoices->Active() ? FInvoices->RecordCount() : 0;
}

std::vector<TRunInvoice> TInvoicePrintData::RunInvoices() {
  std::vector<TRunInvoice> Run;
  if (!FInvoices->Active()) return Run;
  // This moves the shared invoice query and leaves it on the first invoice, so a caller loses its
  // place in it.
  for (FInvoices->First(); !FInvoices->Eof(); FInvoices->Next())
    Run.push_back({FInvoices->FieldByName("ARInvoiceID")->AsInteger(),
                   FieldTextOrEmpty(*FInvoices, "InvoiceNo")});
  FInvoices->First();
  return Run;
}

void TInvoicePrintData::MarkPrinted(const std::vector<int32_t>& ARInvoiceIDs,
                                    const std::function<void()>& Step) {
  if (!FTable->Active()) FTable->Open();
  for (const int32_t ID : ARInvoiceIDs) {
    // No transaction is begun here. If a key is missing, the error ends the loop, and the invoices
    // before it have already been written.
    if (!FTable->FindKey({Variant(ID)}))
      throw Exception("Invoice " + std::to_string(ID) + " is no longer there.");
    FTable->Edit();
    FTable->FieldByName("Printed")->SetAsBoolean(true);
    FTable->Post();
    if (Step) Step();
  }
}

std::vector<TReportPipeline*> TInvoicePrintData::Pipelines() const {
  // The constructor and destructor walk this list to register and unregister, so a pipeline added
  // here is covered by both.
  return {FInvoicePipeline.get(), FDetailPipeline.get(), FTotalPipeline.get(),
          FBalancePipeline.get(), FLogoPipeline.get(), FLabelPipeline.get()};
}

TDBPipeline& TInvoicePrintData::InvoicePipeline() const {
  return *FInvoicePipeline;
}

TDBPipeline& TInvoicePrintData::LabelPipeline() const {
  return *FLabelPipeline;
}

TInvoicePrintData::TLentLabels::TLentLabels(TInvoicePrintData& Data)
    : FRegistry(Data.FCore.ReportPipelines()),
      FOwner(FRegistry.Find(Data.FLabelPipeline->Name())),
      FLent(*Data.FLabelPipeline) {
  FRegistry.Register(FLent);
}

TInvoicePrintData::TLentLabels::~TLentLabels() {
  // The loan ends first, then the pipeline found under that name at the start, if there was one,
  // is registered again. That pipeline has to outlive this object.
  FRegistry.Unregister(FLent);
  if (FOwner) FRegistry.Register(*FOwner);
}

void TInvoicePrintData::ExportAddressFile(const std::string& FileName) {
  // A run that is already open is exported as it stands; otherwise the selection and order set so
  // far decide the rows.
  if (!FInvoices->Active()) Open();
  FInvoices->First();
  TStringList Fields;
  for (const char* Field : AddressFileFields) Fields.Add(Field);
  FInvoices->ExportTable(FileName, ',', true, &Fields, "yyyy-mm-dd", "hh:mm:ss.zzz ampm", '.');
}

}  // namespace bv
