// Stand-ins for the table's maintenance operations until they are built in
// table_maintenance.cpp: each raises the abstract error, so the component links and its other
// operations can be used. This file goes away with them.
#include "engine/access/table.h"

namespace cairn {

// The parameters have types but no names because none is read: the throw is the whole body. A call
// changes nothing in the table, and a caller that catches EAbstractError finds it as it was.
void TCairnTable::CreateTable(int32_t, uint16_t, uint16_t, bool, std::string_view, std::string_view,
                              int32_t, int32_t, int32_t, std::string_view, const TStringList*,
                              std::string_view, std::string_view) {
  throw EAbstractError();
}
// Takes CreateTable's arguments in the same order plus a closing bool. The list has to match the
// declaration in the class exactly; a type that differs is a compile error, not a new overload.
void TCairnTable::AlterTable(int32_t, uint16_t, uint16_t, bool, std::string_view, std::string_view,
                             int32_t, int32_t, int32_t, std::string_view, const TStringList*,
                             std::string_view, std::string_view, bool) {
  throw EAbstractError();
}
void TCairnTable::DeleteTable() {
  throw EAbstractError();
}
void TCairnTable::EmptyTable() {
  throw EAbstractError();
}
void TCairnTable::RenameTable(std::string_view) {
  throw EAbstractError();
}
void TCairnTable::CopyTable(std::string_view, std::string_view, bool) {
  throw EAbstractError();
}
void TCairnTable::OptimizeTable(std::string_view, bool) {
  throw EAbstractError();
}
// No return follows the throw: control leaves the function there, so a caller gets no result that
// it could take for a passed or a failed check.
bool TCairnTable::VerifyTable() {
  throw EAbstractError();
}
bool TCairnTable::RepairTable(bool) {
  throw EAbstractError();
}
void TCairnTable::UpgradeTable() {
  throw EAbstractError();
}
void TCairnTable::AddIndex(std::string_view, std::string_view, TIndexOptions, std::string_view,
                           TIndexCompression, bool) {
  throw EAbstractError();
}
void TCairnTable::DeleteIndex(std::string_view) {
  throw EAbstractError();
}
void TCairnTable::DeleteAllIndexes() {
  throw EAbstractError();
}
void TCairnTable::ImportTable(std::string_view, char, bool, const TStringList*, std::string_view,
                              std::string_view, char) {
  throw EAbstractError();
}
void TCairnTable::ExportTable(std::string_view, char, bool, const TStringList*, std::string_view,
                              std::string_view, char) {
  throw EAbstractError();
}
// The stream is not touched before the throw, so its position stays where the caller left it.
void TCairnTable::LoadFromStream(TStream&) {
  throw EAbstractError();
}
void TCairnTable::SaveToStream(TStream&) {
  throw EAbstractError();
}
void TCairnTable::PrepareDefsForCreate() {
  throw EAbstractError();
}
// Returns by value but builds nothing: the exception leaves first, so no half-filled definition
// reaches the caller.
TCairnFieldDefinition TCairnTable::ToEngineFieldDefinition(const TCairnFieldDef&) {
  throw EAbstractError();
}
TCairnIndexDefinition TCairnTable::ToEngineIndexDefinition(std::string_view, std::string_view,
                                                           TIndexOptions, std::string_view,
                                                           TIndexCompression, bool) {
  throw EAbstractError();
}

}  // namespace cairn
