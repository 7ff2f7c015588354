#pragma once
// The import of a routing file of any mapping service into the prepared or the saved
// deliveries: a comma-separated text file (its first line the column names) or an .xlsx or
// .xls spreadsheet (its first row the names) read into rows of texts, the field type of each column
// from its name, the mapping of the file's columns to the system's ten fields (kept in
// "RoutingFieldMappings.txt" of the data directory) and the updates of route and stop, and of
// the clients' coordinates. Values reach the engine as bound parameters only; column names
// never enter a statement.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/platform_exceptions.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view TextFileIsExcelText =
    "You have specified a text file, but appear to be opening an Excel file.";
inline constexpr std::string_view ExcelFileIsTextText =
    "You have specified an Excel file, but appear to be opening a text file.";
inline constexpr std::string_view MissingRoutingFileText = "The routing file name is missing.";
inline constexpr std::string_view EmptyHeaderText =
    "The Header of the import file did not populate.";
inline constexpr std::string_view NoImportRowsText =
    "There appears to be no mapping data to import.";
inline constexpr std::string_view NoRecordOrPersonText =
    "Either a Person_ID or Record_ID must be assigned! Both are set to Ignore";
inline constexpr std::string_view BlankMappingText =
    "All import fields must be mapped to a Brondevalle field. One, or more, are blank.";
inline constexpr std::string_view RoutingImportedText =
    "Succesfully converted and imported the routing information.";
inline constexpr std::string_view CoordinatesImportedText =
    "Succesfully converted and imported the latitude/longitude.";
inline constexpr std::string_view CoordinateMappingText =
    "Either a Latitude, Longitude or Person_ID field \r\nmapping entry was blank.\r\nThe import "
    "can't proceed.";
inline constexpr std::string_view IgnoreChoice = "Ignore";
inline constexpr std::string_view FieldMappingsFileName = "RoutingFieldMappings.txt";

enum class TImportFieldType { Text, Integer, Float };

struct TImportField {
  std::string Name;
  TImportFieldType Type = TImportFieldType::Text;
};

// The rows of an import file, every value as text, beside the file's columns.
struct TImportData {
  std::vector<TImportField> Fields;
  std::vector<std::vector<std::string>> Rows;
  // The column of that name, or -1.
  int FieldIndex(std::string_view Name) const;
};

// A column name as a field name: surrounding quotes and blanks dropped, spaces as "_", only
// letters, digits and "_" kept; "Field" + its position when nothing is left.
std::string ImportFieldName(std::string_view Header, size_t Position);
// Floating-point for names holding "LATIT" or "LONGIT", integer for "NUMBER" or the id names,
// else text.
TImportFieldType ImportFieldTypeOf(std::string_view Name);
// The names made unique by a number after the second and later of one name ("Stop", "Stop_2").
void MakeFieldNamesUnique(std::vector<TImportField>& Fields);

// Called with the rows read so far; false cancels (cairn::EAbort).
using TImportProgress = std::function<bool(int64_t Done)>;

// A text file: the header split at every "," (no quoting), the rows split as comma-separated
// values with double quotes. A header or first data line that is empty raises EmptyHeaderText.
TImportData ReadRoutingTextFile(const std::string& FileName, const TImportProgress& Progress = {});
// The first sheet of an .xlsx or an .xls workbook (told apart by their content); a damaged,
// password-protected or empty file raises one plain message.
TImportData ReadRoutingSpreadsheet(const std::string& FileName,
                                   const TImportProgress& Progress = {});
// The file-name checks of the two kinds (raised as cairn::Exception).
void CheckRoutingFileName(const std::string& FileName, bool Spreadsheet);

// The ten fields of the mapping row, in its order.
inline constexpr std::array<const char*, 10> MappedFieldNames = {
    "Record_ID", "Delivery_Date", "Driver",    "Vehicle",   "Route_ID",
    "Stop",      "Latitude",      "Longitude", "Person_ID", "Household_ID"};

struct TFieldMappings {
  // Per field of MappedFieldNames: "Ignore" or a column of the file; empty when not chosen.
  std::array<std::string, 10> Columns;
  std::string& Of(std::string_view Field);
  const std::string& Of(std::string_view Field) const;
  bool Mapped(std::string_view Field) const;
  // Every field chosen (BlankMappingText otherwise).
  bool Complete() const;
};
// "RoutingFieldMappings.txt": one comma-separated line of the ten values, without a header.
TFieldMappings ReadFieldMappings(const std::string& FileName);
void WriteFieldMappings(const TFieldMappings& Mappings, const std::string& FileName);

enum class TRoutingTarget { PreparedDeliveries, SavedDeliveries };

struct TRoutingImportResult {
  int64_t RoutingRows = 0;
  int64_t CoordinateRows = 0;
};

// The route and stop of each matched delivery. The prepared deliveries (the table given by its
// SQL name, "\Memory\MemTableDeliveries7") match by Record_ID, else by Person_ID and
// Delivery_Date; the saved deliveries by Deliv_ID, else by Person_ID and Deliv_Dt. Rows whose
// key does not read are passed over. Raises NoRecordOrPersonText when neither key is mapped.
int64_t ApplyRoutingInformation(TDataModule1& Module, const TImportData& Data,
                                const TFieldMappings& Mappings, TRoutingTarget Target,
                                const std::string& PreparedTableSQLName);
// The clients' coordinates of rows whose latitude and longitude are both non-zero; raises
// CoordinateMappingText when one of the three fields is not mapped.
int64_t ApplyCoordinates(TDataModule1& Module, const TImportData& Data,
                         const TFieldMappings& Mappings);

}  // namespace bv
