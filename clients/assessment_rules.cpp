/*
 * Works on the current row of QueryAssessments, decides where its fields go in the dialog, and
 * computes a caloric estimate. Adding and editing both end in Edit, which shows the dialog, posts
 * the row and only then brings the linked Notes row into line through RunUpdate. NOTE_ID is that
 * link, and null or 0 means there is no reminder yet. The caloric functions keep no state:
 * HeightInInches and CaloricAge yield the inches and years that MetabolicRate takes.
 */
#include "clients/assessment_rules.h"

#include <cmath>

#include "app/client_detail_rules.h"
#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/rules_support.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TDataSet;
using cairn::TDateTime;

namespace {

// Keeps a null date apart from a real one, so that Edit can compare old and new follow-up dates
// even when either is missing.
std::optional<TDateTime> DateOf(const cairn::TField& Field) {
  if (Field.IsNull()) return std::nullopt;
  return Field.AsDateTime();
}

// Borrows the shared QueryGeneric, so a caller must not be reading from it. The SQL is set before
// Bind runs because the parameters Bind looks up by name come from that text.
void RunUpdate(TDataModule1& Module, std::string_view SQL,
               const std::function<void(TCairnQuery&)>& Bind) {
  TCairnQuery& Update = Module.Query("QueryGeneric");
  Update.Close();
  Update.SetSQLText(SQL);
  Bind(Update);
  ExecAndClose(Update);
}

}  // namespace

std::optional<TAssessmentFieldPlace> PlaceAssessmentField(std::string_view FieldName, int32_t Tag,
                                                          TAssessmentFieldKind Kind,
                                                          std::string_view Value,
                                                          int32_t DisplayWidth) {
  TAssessmentFieldPlace Place;
  Place.Width = DisplayWidth;
  // These names win over the tag, so such a field lands in the header even with a tag of 9 and
  // logs nothing. The rfind at position 0 is a prefix test for "CREATE".
  if (FieldName == "STAFF_MEMB" || FieldName == "ASSESSMENT_DATE" || FieldName == "LOCATION" ||
      FieldName == "TIME_SPENT" || FieldName.rfind("CREATE", 0) == 0 || Tag == 0) {
    Place.Panel = 0;
    return Place;
  }
  if (FieldName == "FOLLOW_UP_DATE" || FieldName == "FOLLOW_UP_COMPLETED") {
    Place.Panel = 6;
    Place.CheckBox = FieldName == "FOLLOW_UP_COMPLETED";
    return Place;
  }
  if (Tag < 0 || Tag > 6) {
    LogMessage(BadTagText);
    return std::nullopt;
  }
  Place.Panel = Tag;
  if (Kind == afText) {
    // A value of 3 characters gets width 25 whatever its display width. One of 40 characters with
    // display width 20 gets 40, while with display width 60 it keeps 60.
    if (Value.size() <= 5)
      Place.Width = 25;
    else if (DisplayWidth <= 25)
      Place.Width = int32_t(Value.size());
  } else if (Kind == afBoolean) {
    Place.CheckBox = true;
  }
  return Place;
}

// The appended row stays pending until Edit posts it, so cancelling the dialog discards it.
void TAssessmentRules::AddAssessment(const std::function<bool()>& ShowDialog) {
  TCairnQuery& Query = FModule.Query("QueryAssessments");
  try {
    if (!Query.Active()) FModule.OpenQuery(Query);
    Query.Append();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, std::string(AppendAssessmentErrorText) + E.what());
  }
  Edit(ShowDialog);
}

void TAssessmentRules::EditAssessment(const std::function<bool()>& ShowDialog) {
  TCairnQuery& Query = FModule.Query("QueryAssessments");
  // Edit itself tests only that the query is active, so an empty list has to be stopped here.
  if (!Query.Active() || Query.IsEmpty()) return;
  Edit(ShowDialog);
}

void TAssessmentRules::Edit(const std::function<bool()>& ShowDialog) {
  TCairnQuery& Query = FModule.Query("QueryAssessments");
  try {
    if (!Query.Active()) return;
    if (!Editing(Query)) Query.Edit();
    // Both old values are read before the dialog opens, because the dialog changes this same row
    // and the later steps act only on a difference.
    const std::optional<TDateTime> OldFollowUp = DateOf(*Query.FieldByName("FOLLOW_UP_DATE"));
    const bool OldCompleted = Query.FieldByName("FOLLOW_UP_COMPLETED")->AsBoolean();
    if (!ShowDialog()) {
      if (Editing(Query)) Query.Cancel();
      return;
    }
    // The dialog may have left the row no longer in edit state, and the defaults below and the
    // Post need it there.
    if (!Editing(Query)) Query.Edit();
    if (Query.FieldByName("ASSESSMENT_DATE")->IsNull())
      Query.FieldByName("ASSESSMENT_DATE")->SetAsDateTime(cairn::Today());
    if (Query.FieldByName("STAFF_MEMB")->AsString().empty())
      Query.FieldByName("STAFF_MEMB")->SetAsString(FModule.cUserFullName);
    Query.Post();
    cairn::TField& NoteID = *Query.FieldByName("NOTE_ID");
    const std::optional<TDateTime> FollowUp = DateOf(*Query.FieldByName("FOLLOW_UP_DATE"));
    if (FollowUp) {
      // An existing reminder only has its date moved, and only if the date changed; without one
      // the user is asked whether to create it.
      if (!NoteID.IsNull() && NoteID.AsInteger() != 0) {
        if (FollowUp != OldFollowUp)
          RunUpdate(FModule,
                    "Update Notes set Alert_DateTime = :AlertDate where Record_ID = :Record_ID",
                    [&](TCairnQuery& Q) {
                      Q.ParamByName("AlertDate").SetAsDateTime(*FollowUp);
                      Q.ParamByName("Record_ID").SetAsInteger(NoteID.AsInteger());
                    });
      } else if (FModule.Prompt().Ask(pkConfirmation, CreateReminderText, pbYesNo) == paYes) {
        auto& Create = FModule.ClientDetailRules().CreateAlert;
        // An unset callback counts as -1, like a cancelled alert, and then NOTE_ID is left alone.
        // A new number needs a second edit and post, as the row was already posted above.
        const int32_t AlertID = Create ? Create(*FollowUp) : -1;
        if (AlertID > 0) {
          Query.Edit();
          Query.FieldByName("NOTE_ID")->SetAsInteger(AlertID);
          Query.Post();
        }
      }
    }
    // NOTE_ID is read again here, so a reminder created just above is completed in the same pass.
    // Only the change from not completed to completed counts; clearing the mark leaves the note's
    // status as it is.
    const bool Completed = Query.FieldByName("FOLLOW_UP_COMPLETED")->AsBoolean();
    cairn::TField& Reminder = *Query.FieldByName("NOTE_ID");
    if (Completed && !OldCompleted && !Reminder.IsNull() && Reminder.AsInteger() != 0)
      // The status is a bound value: a quoted "C" would name a column.
      RunUpdate(FModule, "Update Notes set Status = :Status where Record_ID = :Record_ID",
                [&](TCairnQuery& Q) {
                  Q.ParamByName("Status").SetAsString("C");
                  Q.ParamByName("Record_ID").SetAsInteger(Reminder.AsInteger());
                });
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

void TAssessmentRules::DeleteAssessment() {
  TCairnQuery& Query = FModule.Query("QueryAssessments");
  try {
    if (!Query.Active() || Query.IsEmpty()) return;
    if (FModule.Prompt().Ask(pkConfirmation, DeleteAssessmentText, pbOKCancel) != paOK) return;
    const cairn::TCairnTable& Client = FModule.Table("TableClients");
    const std::optional<TDateTime> Date = DateOf(*Query.FieldByName("ASSESSMENT_DATE"));
    const std::string Event =
        Date ? cairn::DateToStr(*Date) + " " + std::string(AssessmentDeletedText)
             : std::string(AssessmentDeletedText);
    // History comes before the delete: if writing it raises an error, the assessment stays.
    AddHistoryRow(FModule, Client.FieldByName("PERSON_ID")->AsInteger(),
                  Client.FieldByName("CLIENT_ID")->AsString(), Event, Date);
    Query.Delete();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// ---- The caloric requirement

int32_t HeightInInches(std::string_view Height) {
  // For 5' 10" the mark is at 1, feet are 5, the blank is skipped and "10" is read, giving 5 * 12
  // + 10 = 70.
  const size_t Mark = Height.find('\'');
  if (Mark == std::string_view::npos || Mark == 0)
    throw cairn::EConvertError("'" + std::string(Height) + "' is not a valid integer value");
  int32_t Feet = 0;
  for (char C : Height.substr(0, Mark)) {
    if (C < '0' || C > '9')
      throw cairn::EConvertError("'" + std::string(Height.substr(0, Mark)) +
                                 "' is not a valid integer value");
    Feet = Feet * 10 + (C - '0');
    // Checked after each digit, so a long run of digits raises an error before Feet can overflow.
    if (Feet > 100) throw cairn::EConvertError("'" + std::string(Height) + "' is not a height");
  }
  size_t Start = Mark + 1;
  if (Height.find(' ') != std::string_view::npos && Start < Height.size() && Height[Start] == ' ')
    ++Start;
  // At most two characters are taken, and an inch sign among them is cut off: 5'7" leaves "7" and
  // gives 67. Nothing after the mark gives 60.
  std::string_view Inches = Height.substr(std::min(Start, Height.size()), 2);
  if (const size_t Quote = Inches.find('"'); Quote != std::string_view::npos)
    Inches = Inches.substr(0, Quote);
  int32_t InchValue = 0;
  bool Readable = !Inches.empty();
  for (char C : Inches)
    if (C < '0' || C > '9') Readable = false;
  if (Readable)
    for (char C : Inches) InchValue = InchValue * 10 + (C - '0');
  return Feet * 12 + InchValue;
}

// The fraction is cut, not rounded: 365 days give 0 and 366 give 1.
int32_t CaloricAge(TDateTime Birth, TDateTime Today) {
  return int32_t(std::trunc((Today - Birth) / 365.25));
}

// Takes pounds and inches but computes in kilograms and centimetres. For "M", 154 pounds, 70
// inches and age 40 that is 70 kg and 177.8 cm, or about 1656.63.
double MetabolicRate(std::string_view Sex, double Pounds, double Inches, int32_t Age) {
  const double Kilograms = Pounds / 2.2;
  const double Centimetres = Inches * 2.54;
  if (Sex == "M") return 66.473 + 13.751 * Kilograms + 5.0033 * Centimetres - 6.55 * Age;
  return 665.51 + 9.463 * Kilograms + 1.8496 * Centimetres - 4.6756 * Age;
}

std::string CaloricText(double Value) {
  return cairn::FloatToStrF(Value, cairn::ffGeneral, 5, 0);
}

double ActivityFactor(std::string_view Level) {
  // Runs parallel to ActivityLevels, so a new level needs its factor at the same index and a
  // larger loop bound. The text must match exactly, including the trailing blank of "Moderate ".
  static const double Factors[5] = {1.2, 1.375, 1.5, 1.7, 2};
  for (size_t I = 0; I < 5; ++I)
    if (Level == ActivityLevels[I]) return Factors[I];
  return 0;
}

bool CaloricCalculatorEnabled(bool HasBirthDate, std::string_view Height, bool HasUsualWeight,
                              bool HasIdealWeight, std::string_view Sex) {
  // A height of blanks counts as missing, but its form is not checked, so HeightInInches can still
  // raise an error when this returns true.
  const bool HasHeight = Height.find_first_not_of(' ') != std::string_view::npos;
  return HasBirthDate && HasHeight && (HasUsualWeight || HasIdealWeight) &&
         (Sex == "M" || Sex == "F" || Sex == "T");
}

}  // namespace bv
