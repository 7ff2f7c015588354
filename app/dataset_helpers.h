#pragma once
// The engine-error texts of the data module's dataset helpers (the helpers themselves are
// members of TDataModule1), and the rules the helpers share.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace cairn {
class TCairnTable;
class TDataSet;
}  // namespace cairn

namespace bv {

// The engine's codes for damaged table, index and BLOB data and for read and write failures.
bool IsCorruptionCode(uint16_t Code);
// The message OpenTable raises for an error opening the component Name.
std::string OpenTableErrorText(std::string_view Name, const std::exception_ptr& Error);
// The in-memory database, named in any letter case.
bool IsMemoryDatabase(std::string_view DatabaseName);

// The table's stored fields as persistent fields, read again from the table (so that an older
// directory's widths are taken as they are), for a before-open handler that adds calculated or
// lookup fields beside them. Hidden columns are left out.
void CreateStoredFields(cairn::TCairnTable& Table);

// The field's text: "" when it is empty or the dataset has no field of that name.
std::string FieldTextOrEmpty(const cairn::TDataSet& DataSet, std::string_view Name);

}  // namespace bv
