#pragma once
// The agency's own drop-down choices of the short coded fields of the NAPIS screenings and the
// nutrition assessments, kept in CUSTOM_LOOKUP_CHOICES: for a dialogue ("NAPIS" or
// "ASSESSMENTS") and one of its fields (in upper case), the stored code and the text shown.
//
// The window edits the rows as a list and saves each complete row through these rules; a row
// missing any of its four values is not saved, and says nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
class TCairnTable;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view AssessmentsDialogue = "ASSESSMENTS";
inline constexpr std::string_view NAPISDialogue = "NAPIS";
// The one field whose codes may hold seven characters.
inline constexpr std::string_view NutritionDiagnosisCodeField = "NUTRITION_DIAGNOSIS_CODE";

// The statement whose fields are the dialogue's: the assessments table for "ASSESSMENTS", the
// NAPIS table for anything else (an empty dialogue too).
std::string LookupFieldNamesSQL(std::string_view Dialogue);
// The length a stored code may have for the field: 7 for the nutrition diagnosis code, else 5.
int LookupCodeLength(std::string_view FieldName);

struct TLookupChoice {
  int32_t RecordID = 0;  // 0: not saved yet
  std::string Dialogue;
  std::string FieldName;
  std::string Code;
  std::string Choice;
  bool Complete() const;
};

class TCustomLookupRules {
 public:
  explicit TCustomLookupRules(TDataModule1& Module);
  ~TCustomLookupRules();

  // Every row, by dialogue, field and code regardless of letter case.
  std::vector<TLookupChoice> Choices();
  // The fields a dialogue's choices may be kept for: its table's text fields shorter than six
  // characters, and the nutrition diagnosis code, trimmed and in upper case, in field order.
  std::vector<std::string> FieldNames(std::string_view Dialogue);
  // Saves a complete row (a new one gets its number); the code is cut to the field's length
  // and the field name kept in upper case. An incomplete row is left unsaved: false.
  bool Save(TLookupChoice& Row);
  void Delete(int32_t RecordID);

 private:
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FChoices;
  std::unique_ptr<cairn::TCairnQuery> FFieldNames;
  std::unique_ptr<cairn::TCairnQuery> FWrite;
  std::unique_ptr<cairn::TCairnTable> FTable;
};

}  // namespace bv
