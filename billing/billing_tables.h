#pragma once
// The catalogue of the billing module's 21 tables: for each, the design table component that
// holds it, the table name, and its design as rows of fields and indexes. Every billing table is
// made and kept in line from these rows by the billing data module; every other billing rule and
// window reads and writes the fields named here.
//
// Money is Currency (four decimals), "empty" is a field without a value. The general-ledger,
// inventory and payables columns are kept for the tables' shape only: nothing fills or reads them
// beyond what the billing windows say.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/access/dataset/field_defs.h"
#include "engine/access/dataset/field_types.h"

namespace bv {

class TCairnDesignTable;

struct TDsnFieldRow {
  std::string_view Name;
  cairn::TFieldType Type;
  int32_t Size = 0;  // characters of a String field
};

struct TDsnIndexRow {
  std::string_view Name;    // "<Primary>" for the primary index
  std::string_view Fields;  // separated by ";"
  cairn::TIndexOptions Options;
};

struct TBillingTableDesign {
  std::string_view Component;  // "DesignTableCustomers" ...
  std::string_view TableName;  // without extension: "Customer" ...
  std::vector<TDsnFieldRow> Fields;
  std::vector<TDsnIndexRow> Indexes;
};

// The 21 tables in the order of the data module's components: Customer, CusType, CBalance,
// CustCtl, Item, ItemType, Company, Tax, Salesman, ARInv, ARInvDet, ItemCtl, ARInvCtl, ARInvPmt,
// ARPmt, ARPmtCtl, Currency, GLAccnt, Warehse, Logo, Bank.
const std::vector<TBillingTableDesign>& BillingTableDesigns();
// By table name, ignoring case; raises for a name that is none of them.
const TBillingTableDesign& BillingTableDesign(std::string_view TableName);

// Gives a design table the component name, the table name and the design lists of a catalogue
// entry (lists replaced).
void LoadBillingDesign(TCairnDesignTable& Table, const TBillingTableDesign& Design);

}  // namespace bv
