#pragma once
// The client's health and nutrition assessments: adding, editing (with the follow-up reminder
// it may create, move or complete) and deleting one; where the assessment dialog places each
// field; and the estimated caloric requirement from the client's birth date, height, weights
// and sex.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view AppendAssessmentErrorText =
    "Unexpected error has occurred while appending the Assessment: \r\n";
inline constexpr std::string_view CreateReminderText = "Create a Follow-Up reminder?";
inline constexpr std::string_view DeleteAssessmentText = "Delete the selected Assessment";
inline constexpr std::string_view AssessmentDeletedText = "Health Assessment deleted.";
inline constexpr std::string_view BadTagText = "Bad Tag!";
inline constexpr std::string_view AssessmentCaption = "Nutrition/Health Assessment";
inline constexpr std::string_view CaloricCaption = "Estimated Caloric Requirement";
inline constexpr std::string_view CaloricHint =
    "To calculate Caloric Requirement the following must all be populated:\n- Date of Birth\n- "
    "Gender (with male or female)\n- Height\n- Usual Weight or Ideal Weight";

// The dialog's seven places: the header (tag 0), the five pages (tags 1 to 5), the footer (6).
inline constexpr const char* AssessmentPages[5] = {"Subjective/Objective", "Patient History",
                                                   "Test Results", "Summary/Recommendation",
                                                   "Outcomes"};

struct TAssessmentFieldPlace {
  int Panel = 0;  // 0 header, 1 to 5 the pages, 6 footer
  int Width = 0;
  bool CheckBox = false;
};
enum TAssessmentFieldKind : uint8_t { afText, afBoolean, afOther };
// Where a visible field goes; none (after "Bad Tag!" in the log) for a tag outside 0 to 6.
std::optional<TAssessmentFieldPlace> PlaceAssessmentField(std::string_view FieldName, int32_t Tag,
                                                          TAssessmentFieldKind Kind,
                                                          std::string_view Value,
                                                          int32_t DisplayWidth);

class TAssessmentRules {
 public:
  explicit TAssessmentRules(TDataModule1& Module) : FModule(Module) {}
  // ShowDialog shows the assessment dialog over the row; true on OK.
  void AddAssessment(const std::function<bool()>& ShowDialog);
  void EditAssessment(const std::function<bool()>& ShowDialog);
  // After DeleteAssessmentText: the History row, then the delete.
  void DeleteAssessment();

 private:
  void Edit(const std::function<bool()>& ShowDialog);
  TDataModule1& FModule;
};

// ---- The caloric requirement

// Inches of a height written as feet, an apostrophe, an optional blank and inches with an
// optional inch sign; unreadable inches count as 0, unreadable feet raise EConvertError.
int32_t HeightInInches(std::string_view Height);
// Whole years of 365.25 days.
int32_t CaloricAge(cairn::TDateTime Birth, cairn::TDateTime Today);
// The basal metabolic rate: "M" by the men's formula, any other code by the women's.
double MetabolicRate(std::string_view Sex, double Pounds, double Inches, int32_t Age);
// Five significant digits, as the calculator shows numbers.
std::string CaloricText(double Value);
// The activity levels and their factors, in list order; 0 for another text.
double ActivityFactor(std::string_view Level);
inline constexpr const char* ActivityLevels[5] = {"Very Light", "Light", "Moderate ", "Heavy",
                                                  "Very Heavy"};
// Whether the calculator can run for the client row's values.
// A weight of 0 is still a weight given; only an empty one counts as missing.
bool CaloricCalculatorEnabled(bool HasBirthDate, std::string_view Height, bool HasUsualWeight,
                              bool HasIdealWeight, std::string_view Sex);

}  // namespace bv
