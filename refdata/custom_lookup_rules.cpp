/*
 * Reads and writes the agency's lookup choices through components bound to the data module: three
 * queries made with the module and one table on its session and database. Choices reads the rows,
 * FieldNames opens a dialogue's table just to inspect its column definitions, Save goes through
 * the table component, and Delete runs a parameterised statement. The components live as long as
 * the object but are opened per call, and scope exits close those used for reading and saving even
 * when a step throws.
 */
#include "refdata/custom_lookup_rules.h"

#include "app/data_module1.h"
#include "app/rules_support.h"
#include "clients/module_query.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using namespace cairn;

namespace {

// Changes the letters a to z only, so the result does not depend on the locale and other bytes
// pass through as they are.
std::string UpperCase(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Result;
}

}  // namespace

std::string LookupFieldNamesSQL(std::string_view Dialogue) {
  // The assessments table; "Asssmnts", as the choices window once named it, is no table.
  return Dialogue == AssessmentsDialogue ? " Select * from Assessments " : " Select * from NAPIS ";
}

int LookupCodeLength(std::string_view FieldName) {
  return FieldName == NutritionDiagnosisCodeField ? 7 : 5;
}

bool TLookupChoice::Complete() const {
  return !Dialogue.empty() && !FieldName.empty() && !Code.empty() && !Choice.empty();
}

TCustomLookupRules::TCustomLookupRules(TDataModule1& Module)
    : FModule(Module),
      FChoices(NewModuleQuery(Module, "QueryCustomLookupChoices",
                              "Select * from CUSTOM_LOOKUP_CHOICES order by Dialogue, Field_Name, "
                              "Field_Code NoCase")),
      FFieldNames(NewModuleQuery(Module, "QueryFieldNames")),
      FWrite(NewModuleQuery(Module, "QueryDeleteCustomLookupChoice")),
      FTable(std::make_unique<TCairnTable>()) {
  FTable->SetName("TableCustomLookupChoices");
  FTable->SetSessionName(Module.CairnSession1.SessionName());
  FTable->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FTable->SetTableName("CUSTOM_LOOKUP_CHOICES");
}

TCustomLookupRules::~TCustomLookupRules() {
  FChoices->Close();
  FFieldNames->Close();
  FWrite->Close();
  FTable->Close();
}

std::vector<TLookupChoice> TCustomLookupRules::Choices() {
  std::vector<TLookupChoice> Rows;
  // Declared before the query is opened, so the cursor is also closed when a field read throws;
  // the Close below it makes the open fetch the rows afresh.
  TScopeExit Closed([this] { FChoices->Close(); });
  FChoices->Close();
  FModule.OpenQuery(*FChoices);
  for (FChoices->First(); !FChoices->Eof(); FChoices->Next())
    Rows.push_back({FChoices->FieldByName("Record_ID")->AsInteger(),
                    FChoices->FieldByName("Dialogue")->AsString(),
                    FChoices->FieldByName("Field_Name")->AsString(),
                    FChoices->FieldByName("Field_Code")->AsString(),
                    FChoices->FieldByName("Field_Choice")->AsString()});
  return Rows;
}

std::vector<std::string> TCustomLookupRules::FieldNames(std::string_view Dialogue) {
  std::vector<std::string> Names;
  TScopeExit Closed([this] { FFieldNames->Close(); });
  FFieldNames->Close();
  FFieldNames->SetSQLText(LookupFieldNamesSQL(Dialogue));
  FModule.OpenQuery(*FFieldNames);
  for (int32_t I = 0; I < FFieldNames->FieldCount(); ++I) {
    const TField& Field = *FFieldNames->Fields()[I];
    const std::string Name = UpperCase(TrimBlanks(Field.FieldName()));
    // A text column of size 5 qualifies and one of size 6 does not; the nutrition diagnosis code
    // is let in by name, whatever its type or size.
    if ((Field.DataType() == ftString && Field.Size() < 6) || Name == NutritionDiagnosisCodeField)
      Names.push_back(Name);
  }
  return Names;
}

bool TCustomLookupRules::Save(TLookupChoice& Row) {
  // Must come before the length is looked up: the comparison there is exact, so a lower-case
  // diagnosis field name would get 5 characters instead of 7.
  Row.FieldName = UpperCase(Row.FieldName);
  if (!Row.Complete()) return false;
  const auto Length = static_cast<size_t>(LookupCodeLength(Row.FieldName));
  // Row is the caller's own, so it sees the cut as well: "ABCDEFG" for an ordinary field becomes
  // "ABCDE" both here and in the table.
  if (Row.Code.size() > Length) Row.Code.resize(Length);
  TCairnTable& Table = *FTable;
  TScopeExit Closed([&Table] {
    // Still editing or inserting at this point means that Post was not reached or did not succeed,
    // so the half-filled record is dropped before the table closes.
    if (Table.State() == dsEdit || Table.State() == dsInsert) Table.Cancel();
    Table.Close();
  });
  FModule.OpenTable(Table, false);
  if (Row.RecordID == 0) {
    Table.Append();
  } else {
    if (!Table.Locate("Record_ID", Row.RecordID, {}))
      throw EDatabaseError("The choice was deleted by another user.");
    Table.Edit();
  }
  Table.FieldByName("Dialogue")->SetAsString(Row.Dialogue);
  Table.FieldByName("Field_Name")->SetAsString(Row.FieldName);
  Table.FieldByName("Field_Code")->SetAsString(Row.Code);
  Table.FieldByName("Field_Choice")->SetAsString(Row.Choice);
  Table.Post();
  // Read back after Post, so that saving the same row again edits this record instead of appending
  // another.
  Row.RecordID = Table.FieldByName("Record_ID")->AsInteger();
  return true;
}

void TCustomLookupRules::Delete(int32_t RecordID) {
  FWrite->SetSQLText("Delete from CUSTOM_LOOKUP_CHOICES where Record_ID = :Record_ID");
  FWrite->ParamByName("Record_ID").SetAsInteger(RecordID);
  ExecAndClose(*FWrite);
}

}  // namespace bv
