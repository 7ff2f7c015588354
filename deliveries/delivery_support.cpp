/*
 * Turns nullable fields, delivery type codes and dates into plain values and text, and sets up
 * in-memory tables and transactions on the shared data module. The field readers accept a null
 * pointer as well as a null value, so callers need not test first. The display formats follow the
 * current short date format at each call.
 */
#include "deliveries/delivery_support.h"

#include <atomic>

#include "app/data_module1.h"
#include "app/transaction_scope.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/format_settings.h"

namespace bv {

std::string ShortDateText(cairn::TDateTime Date) {
  return cairn::FormatDateTime(cairn::FormatSettings().ShortDateFormat, Date);
}

// Takes the second character, so "SE" gives "E"; a shorter code gives an empty string.
std::string HowReceived(std::string_view DeliveryType) {
  return DeliveryType.size() >= 2 ? std::string(1, DeliveryType[1]) : std::string();
}

std::string RequestKind(std::string_view DeliveryType) {
  if (!DeliveryType.empty() && (DeliveryType[0] == 'E' || DeliveryType[0] == 'S'))
    return std::string(1, DeliveryType[0]);
  return {};
}

int32_t IntegerOf(const cairn::TField* Field) {
  return Field == nullptr || Field->IsNull() ? 0 : Field->AsInteger();
}

double FloatOf(const cairn::TField* Field) {
  return Field == nullptr || Field->IsNull() ? 0 : Field->AsFloat();
}

bool FlagOf(const cairn::TField* Field) {
  return Field != nullptr && !Field->IsNull() && Field->AsBoolean();
}

// A missing value stays distinct from date 0, unlike in the numeric readers.
std::optional<cairn::TDateTime> DateOf(const cairn::TField* Field) {
  if (Field == nullptr || Field->IsNull()) return std::nullopt;
  return cairn::DateOf(Field->AsDateTime());
}

std::unique_ptr<cairn::TCairnTable> NewMemoryTable(TDataModule1& Module, std::string_view Name) {
  auto Table = std::make_unique<cairn::TCairnTable>();
  Table->SetName(Name);
  Table->SetSessionName(Module.Query("QueryInsertHistory").SessionName());
  Table->SetDatabaseName("Memory");
  Table->SetTableName(Name);
  return Table;
}

std::string UniqueMemoryTableName(std::string_view Base) {
  // One counter serves every base name: "A" then "B" gives "A1" and "B2". It is atomic so that
  // concurrent calls never share a number.
  static std::atomic<int> Last{0};
  return std::string(Base) + std::to_string(++Last);
}

void InOneTransaction(TDataModule1& Module, const std::function<void()>& Work) {
  TTransactionScope Scope(Module);
  Work();
  // Not reached when Work throws; the exception passes to the caller.
  Scope.Commit();
}

namespace {

bool MonthFirstShortDate() {
  const std::string& Format = cairn::FormatSettings().ShortDateFormat;
  // Only the first letter counts, so "yyyy-MM-dd" is treated as day first.
  return !Format.empty() && (Format[0] == 'M' || Format[0] == 'm');
}

}  // namespace

std::string PreparationDateDisplay() {
  return MonthFirstShortDate() ? "MMMM d, yyyy  dddd" : "d MMMM, yyyy  dddd ";
}

std::string RangeDateDisplay(bool Start) {
  return std::string(MonthFirstShortDate() ? "M/d/yyyy" : "d/M/yyyy") + (Start ? "  " : " ") +
         "dddd";
}

std::string ReportDateDisplay() {
  return cairn::FormatSettings().ShortDateFormat + ", dddd";
}

}  // namespace bv
