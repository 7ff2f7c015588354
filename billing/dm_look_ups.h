#pragma once
// The billing lookup data module: one table per billing reference table, each with its data
// source, so that the billing windows show lookup lists (currency names, tax names, customer
// names ...), turn IDs into names and test whether a row is in use without tables of their own,
// and the display texts several windows and reports show (a salesman's full name, a customer's
// one-line address and ship-to address, a ledger account's short name, a vendor's address and
// terms).
//
// The module opens nothing itself: a window opens the tables it needs when they are closed
// (OpenLookUp) and leaves them open for the next one. The tables are read-only but for tblLogo
// (the invoice print setup stores the logo through it) and tblRecipient. tblVendor stands over
// the payables table Vendor, which the billing module never creates: opening it fails on an
// installation without one.
//
// The billing main window makes one beside the billing data module and frees both when it
// closes; every billing window reaches the one alive through Current().
//
// Thread contract: the user-interface thread only, as every dataset.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/access/component.h"

namespace cairn {
class TCairnTable;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;

class TdmLookUps : public cairn::TCairnComponent {
 public:
  explicit TdmLookUps(TDataModule1& Core);
  ~TdmLookUps() override;
  TdmLookUps(const TdmLookUps&) = delete;
  TdmLookUps& operator=(const TdmLookUps&) = delete;

  // The module alive (the last one made), nullptr when none is.
  static TdmLookUps* Current();

  // Opens the table when it is closed.
  static void OpenLookUp(cairn::TCairnTable& Table);

  // Table (order index): the calculated fields beside the stored ones.
  std::unique_ptr<cairn::TCairnTable> tblTax;       // Tax (TaxName1)
  std::unique_ptr<cairn::TCairnTable> tblSalesman;  // Salesman (FullName): FullName String(60)
  std::unique_ptr<cairn::TCairnTable> tblCusType;   // CusType (TYPENAME)
  std::unique_ptr<cairn::TCairnTable> tblCurrency;  // Currency (CurrencyName1)
  std::unique_ptr<cairn::TCairnTable> tblItem;      // Item (ItemDescription1)
  // Customer (CustomerName1): Address and ShipToAddress String(100).
  std::unique_ptr<cairn::TCairnTable> tblCustomer;
  std::unique_ptr<cairn::TCairnTable>
      tblGLAccnt;  // GLAccnt (AccountName1): AccountName30 String(50)
  // Vendor (VendorName1): Address String(100), Terms String(60).
  std::unique_ptr<cairn::TCairnTable> tblVendor;
  std::unique_ptr<cairn::TCairnTable> tblBank;      // Bank (BankName1)
  std::unique_ptr<cairn::TCairnTable> tblItemType;  // ItemType (TypeName1)
  std::unique_ptr<cairn::TCairnTable> tblWarehse;   // Warehse (WarehouseName1)
  std::unique_ptr<cairn::TCairnTable> tblLogo;      // Logo, writable
  // Customer by CUSTOMERNO, writable; its filter "CustomerType='C'" (clients only) is set but
  // off until a window switches filtering on.
  std::unique_ptr<cairn::TCairnTable> tblRecipient;

  std::unique_ptr<cairn::TDataSource> dsTax, dsSalesman, dsCusType, dsCurrency, dsItem, dsCustomer,
      dsGLAccnt, dsVendor, dsBank, dsItemType, dsWarehse, dsLogo;

 private:
  std::unique_ptr<cairn::TCairnTable> NewTable(std::string_view Name, std::string_view TableName,
                                               std::string_view IndexName, bool ReadOnly);
  TDataModule1& FCore;
};

// ---- The calculated texts

// FirstName + " " + LastName when both are there, else the one that is (or "").
std::string SalesmanFullName(std::string_view FirstName, std::string_view LastName);

// The first address line, then ", " and each of the other parts that is not empty (an empty
// first line before a part leaves the text beginning with ", ").
struct TAddressParts {
  std::string Line1, Line2, City, StateProv, ZipCode, Country;
};
std::string OneLineAddress(const TAddressParts& Parts);

// "Terms: ", then (with a discount above 0) the percent, "% ", the discount days and three
// blanks, then "Net " and the net days, then "   Delay " and the delay days; empty days read
// as 0.
std::string VendorTerms(double DiscPC, std::optional<int32_t> DiscDays,
                        std::optional<int32_t> NetDays, std::optional<int32_t> DelayDays);

}  // namespace bv
