/*
 * Supplies the behaviour behind the client detail datasets: defaults for new rows, values
 * calculated before a post, and follow-up work after one. Bind attaches the handlers to the data
 * module's queries and tables, and from then on the datasets drive the code by their events. Most
 * handlers take the person from the current row of TableClients, so that table must stand on the
 * right client when a row is inserted or posted. The configuration row supplies the unit system
 * for the BMI and the follow-up settings for screenings, and its own post and cancel events decide
 * whether edited service keys are saved.
 */
#include "app/client_detail_rules.h"

#include <array>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ini_file.h"
#include "app/rules_support.h"
#include "app/service_rules.h"
#include "app/text_routines.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

using namespace cairn;

namespace {

// Prefixes that QueryNAPISAfterOpen looks for at the start of a field name when it shortens
// labels.
constexpr const char* NapisSections[] = {"HEAD", "NSI_", "ADL_", "IADL", "DEMO",
                                         "GENL", "HLTH", "SELF", "FOOT"};
constexpr const char* ConfigWeekdays[] = {"DMON", "DTUE", "DWED", "DTHU", "DFRI", "DSAT", "DSUN"};

// A null and a 0 both count as no link to another row.
bool EmptyOrZero(const TField& Field) {
  return Field.IsNull() || Field.AsInteger() == 0;
}

}  // namespace

double ConvertHeightToMeters(std::string_view Height) {
  const size_t Apostrophe = Height.find('\'');
  // Without an apostrophe this takes the whole text, which the error message then quotes.
  const std::string_view FeetText = Height.substr(0, Apostrophe);
  const auto Feet = WholeNumber(FeetText);
  if (Apostrophe == std::string_view::npos || !Feet)
    throw EConvertError("'" + std::string(FeetText) + "' is not a valid integer value");
  std::string_view Inches;
  if (Height.find(' ') == std::string_view::npos) {
    Inches = Height.substr(Apostrophe + 1, 2);
  } else {
    // In text with a space, inches are read only when the space directly follows the apostrophe,
    // as in 5' 7"; a space elsewhere leaves the inches at 0.
    const size_t Pair = Height.find("' ");
    if (Pair != std::string_view::npos) Inches = Height.substr(Pair + 2, 2);
  }
  // Two characters were taken, so one-digit inches may bring the closing quote along: 7" becomes
  // 7.
  Inches = Inches.substr(0, Inches.find('"'));
  return (*Feet * 12 + WholeNumber(Inches).value_or(0)) * 0.0254;
}

// Each set bit names the diet whose Diet_ID is one higher than the bit's position: mask 5 has bits
// 0 and 2, so it lists the codes of diets 1 and 3, in that order, with Separator between them.
std::string ConvertDietCode(TDataModule1& Module, int32_t Mask, std::string_view Separator) {
  if (Mask <= 0) return "";
  TCairnQuery& Lookup = Module.Query("QueryLookUpDietCodeFromID");
  std::string Codes;
  // Bit 31 is the sign bit, and negative masks have already returned, so 31 bits cover every value
  // that gets here.
  for (int32_t Bit = 0; Bit < 31; ++Bit) {
    if ((Mask & (int32_t{1} << Bit)) == 0) continue;
    // The query belongs to the module and is reused for each bit, so it is closed before its
    // parameter changes.
    Lookup.Close();
    Lookup.ParamByName("Diet_ID").SetAsInteger(Bit + 1);
    Lookup.Open();
    std::string Code;
    if (Lookup.IsEmpty()) {
      // A diet deleted while masks still name it: shown, not hidden with the others.
      LogMessage("QueryLookUpDietCodeFromID did not return a value! Diet_ID " +
                 std::to_string(Bit + 1));
      Code = "?" + std::to_string(Bit + 1);
    } else {
      Code = Lookup.FieldByName("Diet_Code")->AsString();
    }
    Lookup.Close();
    if (!Codes.empty()) Codes += Separator;
    Codes += Code;
  }
  return Codes;
}

// Counts completed years by comparing calendar dates. Someone born on 15 June 1950 is 69 on 14
// June 2020 and 70 a day later; a 29 February birthday counts from 1 March in a common year.
int32_t AgeInYears(TDateTime Birth, TDateTime Day) {
  int32_t BirthYear, BirthMonth, BirthDay, Year, Month, DayOfMonth;
  DecodeDate(Birth, BirthYear, BirthMonth, BirthDay);
  DecodeDate(Day, Year, Month, DayOfMonth);
  int32_t Age = Year - BirthYear;
  if (Month < BirthMonth || (Month == BirthMonth && DayOfMonth < BirthDay)) --Age;
  return Age;
}

namespace {

// Holds references into a TAPIKeyEdits, so assigning Value changes that object's own field. An
// entry must not outlive the object it was made from.
struct TKeyEdit {
  const TServiceKeyName& Name;
  std::string& Value;
};

// Loading and saving both walk this list, so a key added here takes part in both.
std::array<TKeyEdit, 6> KeyEdits(TAPIKeyEdits& Keys) {
  return {TKeyEdit{WorkWaveKeyName, Keys.WorkWaveAPI},
          TKeyEdit{GoogleMapsKeyName, Keys.GoogleMapsAPI},
          TKeyEdit{CloudAPIKeyName, Keys.CloudAPIKey},
          TKeyEdit{CloudSecretName, Keys.CloudSecret},
          TKeyEdit{CloudCallbackName, Keys.CloudCallbackURL},
          TKeyEdit{BackupArchivePasswordName, Keys.BackupArchivePassword}};
}

}  // namespace

void TAPIKeyEdits::LoadAPIKeys() {
  for (const TKeyEdit& K : KeyEdits(*this)) K.Value = FStore.Read(K.Name);
  FEdited = false;
}

void TAPIKeyEdits::SaveAPIEdits() {
  if (!FEdited) return;
  // The edited mark is cleared only after the last write, so an exception on the way leaves it set
  // and the next save tries all the keys again.
  for (const TKeyEdit& K : KeyEdits(*this)) FStore.Write(K.Name, K.Value);
  FEdited = false;
}

TClientDetailRules::TClientDetailRules(TDataModule1& Module) : FModule(Module) {}

TClientDetailRules::~TClientDetailRules() = default;

TCairnTable& TClientDetailRules::Client() const {
  return FModule.Table("TableClients");
}

// Opens the table on first use, so callers can read settings without caring whether it is already
// open.
TCairnTable& TClientDetailRules::Config() const {
  TCairnTable& Table = *FModule.TableConfig;
  if (!Table.Active()) FModule.OpenTable(Table, false);
  return Table;
}

// The handlers capture this object, so it must stay alive for as long as the datasets can raise
// their events.
void TClientDetailRules::Bind() {
  TDataModule1& M = FModule;
  auto PersonID = [this] { return Client().FieldByName("PERSON_ID")->AsInteger(); };
  // Builds a handler that puts the current time into the named field; the datasets spell that
  // field differently. The pointer is kept in the handler, so it must be a literal or equally
  // long-lived text.
  auto StampUpdated = [](const char* Field) {
    return [Field](TDataSet& D) { D.FieldByName(Field)->SetAsDateTime(Now()); };
  };

  M.Table("TableIndividuals").SetAfterInsert([](TDataSet& D) {
    D.FieldByName("Create_Date")->SetAsDateTime(Today());
  });
  M.Query("QueryClientEthnicities").SetAfterInsert([PersonID](TDataSet& D) {
    D.FieldByName("Person_ID")->SetAsInteger(PersonID());
    D.FieldByName("Sort")->SetAsInteger(1);
  });
  TCairnQuery& Diseases = M.Query("QueryClientDiseases");
  Diseases.SetAfterInsert([this](TDataSet& D) { QueryClientDiseasesAfterInsert(D); });
  Diseases.SetBeforePost([this](TDataSet& D) {
    D.FieldByName("Last_Updated")->SetAsDateTime(Now());
    D.FieldByName("User")->SetAsString(FModule.cUserFullName);
  });
  Diseases.SetAfterPost([this](TDataSet& D) { QueryClientDiseasesAfterPost(D); });
  M.Query("QueryCaseManagement").SetAfterInsert([PersonID](TDataSet& D) {
    D.FieldByName("Event_Type")->SetAsString("M");
    D.FieldByName("Person_ID")->SetAsInteger(PersonID());
  });
  TCairnQuery& Notes = M.Query("QueryNotes");
  Notes.SetAfterInsert([this](TDataSet& D) { QueryNotesAfterInsert(D); });
  Notes.SetBeforePost(StampUpdated("Last_Updated"));
  TCairnQuery& Relationships = M.Query("QueryEditRelationship");
  Relationships.SetAfterInsert([this](TDataSet& D) { QueryEditRelationshipAfterInsert(D); });
  Relationships.SetBeforePost(StampUpdated("Last_Updated"));
  // Logged before the deletion, while Record_ID can still be read from the row.
  Relationships.SetBeforeDelete([](TDataSet& D) {
    LogMessage("Relationship deleted: Record_ID " + D.FieldByName("Record_ID")->AsString());
  });
  TCairnQuery& Alert = M.Query("QueryGetClientAlert");
  Alert.SetAfterInsert([this](TDataSet& D) { QueryGetClientAlertAfterInsert(D); });
  Alert.SetBeforePost(StampUpdated("Last_Update"));
  TCairnQuery& Suspends = M.Query("QuerySuspends");
  Suspends.SetAfterInsert([this](TDataSet& D) { QuerySuspendsAfterInsert(D); });
  Suspends.SetBeforePost(StampUpdated("Last_Updated"));
  Suspends.SetBeforeDelete([this](TDataSet& D) { SuspensionBeforeDelete(D); });
  M.BindErrorHandlers(Suspends);
  // The same handler serves both suspension queries, so a deletion through either leaves a history
  // entry.
  M.Query("QuerySelectSuspensionForDeletion").SetBeforeDelete([this](TDataSet& D) {
    SuspensionBeforeDelete(D);
  });
  M.Query("QueryCounselingEvents").SetBeforePost([this](TDataSet& D) {
    QueryCounselingEventsBeforePost(D);
  });
  TCairnQuery& Assessments = M.Query("QueryAssessments");
  Assessments.SetAfterInsert([this](TDataSet& D) { QueryAssessmentsAfterInsert(D); });
  Assessments.SetBeforePost([this](TDataSet& D) { QueryAssessmentsBeforePost(D); });
  Assessments.SetBeforeClose([this](TDataSet& D) {
    SavePendingOnClose(D, FModule.Prompt(), SaveAssessmentText, pkWarning);
  });
  TCairnQuery& Napis = M.Query("QueryNAPIS");
  Napis.SetAfterOpen([this](TDataSet& D) {
    // The module's general after-open step runs before the labels are adjusted. The cast holds
    // because this handler is attached to a TCairnQuery only.
    TDataModule1::QueryAfterOpen(static_cast<TCairnQuery&>(D));
    QueryNAPISAfterOpen(D);
  });
  Napis.SetAfterPost([this](TDataSet& D) { QueryNAPISAfterPost(D); });

  TCairnTable& ConfigTable = *M.TableConfig;
  ConfigTable.SetBeforePost([this](TDataSet& D) { TableConfigBeforePost(D); });
  ConfigTable.SetAfterPost([this](TDataSet& D) { TableConfigAfterPost(D); });
  ConfigTable.SetAfterCancel([this](TDataSet& D) { TableConfigAfterCancel(D); });
}

void TClientDetailRules::QueryClientDiseasesAfterInsert(TDataSet& DataSet) {
  const int32_t Person = Client().FieldByName("PERSON_ID")->AsInteger();
  DataSet.FieldByName("Person_ID")->SetAsInteger(Person);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  TCairnQuery& Next = FModule.Query("QueryGetNextDiseaseSortOrder");
  Next.Close();
  Next.ParamByName("Person_ID").SetAsInteger(Person);
  Next.Open();
  TField* Max = Next.FieldByName("MaxSort");
  const int32_t Highest = Max == nullptr || Max->IsNull() ? 0 : Max->AsInteger();
  Next.Close();
  // New diseases go to the end of the person's list: a highest order of 3 gives 4, and a null or
  // non-positive highest gives 1.
  DataSet.FieldByName("Sort_Order")->SetAsInteger(Highest > 0 ? Highest + 1 : 1);
}

void TClientDetailRules::QueryClientDiseasesAfterPost(TDataSet& DataSet) {
  // A row posted without a disease or a person is removed again straight away, so blank grid lines
  // do not stay in the table.
  if (EmptyOrZero(*DataSet.FieldByName("Disease_ID")) ||
      EmptyOrZero(*DataSet.FieldByName("Person_ID")))
    DataSet.Delete();
}

void TClientDetailRules::QueryNotesAfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Person_ID")->SetAsInteger(Client().FieldByName("PERSON_ID")->AsInteger());
  DataSet.FieldByName("User")->SetAsString(FModule.cUserFullName);
  DataSet.FieldByName("Creator_ID")->SetAsInteger(FModule.iStaffID);
  DataSet.FieldByName("Note_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

void TClientDetailRules::QueryEditRelationshipAfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Person_ID")->SetAsInteger(Client().FieldByName("PERSON_ID")->AsInteger());
  // Set explicitly so that a new relationship starts with definite answers and not with nulls.
  for (const char* Flag : {"Referrer", "HIV_Aware", "Emergency_Contact"})
    DataSet.FieldByName(Flag)->SetAsBoolean(false);
  DataSet.FieldByName("User")->SetAsString(FModule.cUserFullName);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

void TClientDetailRules::QueryGetClientAlertAfterInsert(TDataSet& DataSet) {
  DataSet.FieldByName("Person_ID")->SetAsString(Client().FieldByName("PERSON_ID")->AsString());
  DataSet.FieldByName("Create_Date")->SetAsString(DateTimeToStr(Now()));
  DataSet.FieldByName("Client_PopUp")->SetAsBoolean(true);
  DataSet.FieldByName("User")->SetAsString(FModule.cUserFullName);
}

void TClientDetailRules::QuerySuspendsAfterInsert(TDataSet& DataSet) {
  TDataSet& Client = this->Client();
  DataSet.FieldByName("Person_ID")->SetAsInteger(Client.FieldByName("PERSON_ID")->AsInteger());
  DataSet.FieldByName("Client_ID")->SetAsString(Client.FieldByName("CLIENT_ID")->AsString());
  // Dates count in whole days, so a suspension entered on the 10th starts by default on the 11th
  // and resumes on the 12th.
  DataSet.FieldByName("Stop_Dt")->SetAsDateTime(Today() + 1);
  DataSet.FieldByName("Resume_Dt")->SetAsDateTime(Today() + 2);
  DataSet.FieldByName("VALID")->SetAsBoolean(true);
  DataSet.FieldByName("TRAN_TYPE")->SetAsString("SUSP");
  DataSet.FieldByName("USER")->SetAsString(FModule.cUserFullName);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
}

void TClientDetailRules::SuspensionBeforeDelete(TDataSet& DataSet) {
  // The text is built while the row still exists, since its dates and its client go into the
  // history entry.
  const std::string Event =
      "Suspension (" + DateToStr(DataSet.FieldByName("Stop_Dt")->AsDateTime()) + "-" +
      DateToStr(DataSet.FieldByName("Resume_Dt")->AsDateTime()) + ") deleted.";
  AddHistoryRow(FModule, DataSet.FieldByName("Person_ID")->AsInteger(),
                DataSet.FieldByName("Client_ID")->AsString(), Event, std::nullopt);
}

void TClientDetailRules::QueryCounselingEventsBeforePost(TDataSet& DataSet) {
  TDataSet& Client = this->Client();
  // Filled in on each post and not just on insert, so an edited event is also tied to the client
  // that is current at that moment.
  DataSet.FieldByName("Event_Type")->SetAsString("C");
  DataSet.FieldByName("Person_ID")->SetAsInteger(Client.FieldByName("PERSON_ID")->AsInteger());
  DataSet.FieldByName("Client_ID")->SetAsString(Client.FieldByName("CLIENT_ID")->AsString());
}

// ---- Assessments

void TClientDetailRules::QueryAssessmentsAfterInsert(TDataSet& DataSet) {
  TDataSet& Client = this->Client();
  DataSet.FieldByName("Person_ID")->SetAsInteger(Client.FieldByName("PERSON_ID")->AsInteger());
  DataSet.FieldByName("Client_ID")->SetAsString(Client.FieldByName("CLIENT_ID")->AsString());
  DataSet.FieldByName("Created_By")->SetAsString(FModule.cUserFullName);
  DataSet.FieldByName("Staff_Memb")->SetAsString(FModule.cUserFullName);
  DataSet.FieldByName("Create_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Assessment_Date")->SetAsDateTime(Today());
  DataSet.FieldByName("Follow_Up_Completed")->SetAsBoolean(false);
  // Copies the client's weights as starting values. A weight of 0 or less is not copied, which
  // leaves the field for QueryAssessmentsBeforePost to replace with the client's own figure if
  // there is one by then.
  for (const auto& [Mine, Clients] :
       {std::pair{"Usual_Wt", "USUAL_WEIGHT"}, std::pair{"Ideal_Wt", "IDEAL_WEIGHT"}}) {
    const int32_t Weight = Client.FieldByName(Clients)->AsInteger();
    if (Weight > 0) DataSet.FieldByName(Mine)->SetAsInteger(Weight);
  }
  // The age is taken on the assessment date, so that date must be set first. Without a birth date
  // no age is stored.
  TField& Birth = *Client.FieldByName("DOB");
  if (!Birth.IsNull())
    DataSet.FieldByName("Age")->SetAsInteger(
        AgeInYears(Birth.AsDateTime(), DataSet.FieldByName("Assessment_Date")->AsDateTime()));
}

void TClientDetailRules::QueryAssessmentsBeforePost(TDataSet& DataSet) {
  TDataSet& Client = this->Client();
  auto Value = [&DataSet](const char* Field) { return DataSet.FieldByName(Field)->AsFloat(); };
  DataSet.FieldByName("Last_Updated")->SetAsDateTime(Now());
  const double Weight = Value("Weight");
  // The assessment's own reference weight wins if it is at least 1, otherwise the client's is
  // used. A weight of 150 against a usual weight of 160 gives 93.75. With neither available the
  // percentage is left as it was.
  for (const auto& [Percent, Mine, Clients] :
       {std::tuple{"Pct_Usl_Wt", "Usual_Wt", "USUAL_WEIGHT"},
        std::tuple{"Pct_Ideal_Wt", "Ideal_Wt", "IDEAL_WEIGHT"}}) {
    const double Own = Value(Mine);
    const double ClientsWeight = Client.FieldByName(Clients)->AsFloat();
    if (Own >= 1)
      DataSet.FieldByName(Percent)->SetAsFloat(Weight / Own * 100);
    else if (ClientsWeight > 0)
      DataSet.FieldByName(Percent)->SetAsFloat(Weight / ClientsWeight * 100);
  }
  // Plain quotients, stored only when both parts are above 0, which also rules out a division by
  // zero: LDL 120 over HDL 40 gives 3.
  for (const auto& [Result, Numerator, Denominator] :
       {std::tuple{"LDL_HDL_RATIO", "LDL_Cholesterol", "HDL_Cholesterol"},
        std::tuple{"PCT_GOAL_BMI", "Goal_BMI", "BMI"},
        std::tuple{"PCT_GOAL_BCM", "Goal_BCM", "BCM"}}) {
    if (Value(Numerator) > 0 && Value(Denominator) > 0)
      DataSet.FieldByName(Result)->SetAsFloat(Value(Numerator) / Value(Denominator));
  }
  const std::string Height = Client.FieldByName("HEIGHT")->AsString();
  // From here on only the BMI is calculated. Without a height, a positive weight or one of the two
  // known formats the row is still posted, with its BMI untouched.
  if (Height.empty() || Weight <= 0) return;
  const std::string Format = Config().FieldByName("POSTAL_FORMAT")->AsString();
  if (Format != "USA" && Format != "UK") return;
  double Metres = 0;
  try {
    Metres = ConvertHeightToMeters(Height);
  } catch (const EConvertError&) {
    // The user is told here why the height was refused; the EAbort that follows then leaves the
    // handler before a BMI is calculated.
    FModule.Prompt().Show(pkError, NotAHeightText);
    throw EAbort();
  }
  if (Metres <= 0) return;
  // Under the USA format the weight is in pounds, under UK in kilograms. 154 pounds become 70 kg,
  // and with a height of 1.778 metres the BMI is about 22.1.
  const double Kilograms = Format == "USA" ? Weight / 2.2 : Weight;
  DataSet.FieldByName("BMI")->SetAsFloat(Kilograms / (Metres * Metres));
}

// ---- NAPIS screenings

void TClientDetailRules::QueryNAPISAfterOpen(TDataSet& DataSet) {
  for (int32_t I = 0; I < DataSet.FieldCount(); ++I) {
    TField& Field = *DataSet.Fields()[I];
    const std::string& Name = Field.FieldName();
    // Only a label still equal to the field name is shortened, so a label set elsewhere keeps its
    // wording.
    if (Field.DisplayLabel() == Name)
      for (const char* Section : NapisSections)
        if (Name.rfind(Section, 0) == 0) {
          // Drops the first 11 characters and keeps at most 40 of the rest:
          // HEAD_DATE__Assessment_Date becomes Assessment_Date, and the steps below turn the
          // underscore into a space. Names of 11 characters or fewer stay whole.
          Field.SetDisplayLabel(Name.size() > 11 ? Name.substr(11, 40) : Name);
          break;
        }
    std::string Label = Field.DisplayLabel();
    ReplaceAllText(Label, "_", " ");
    Field.SetDisplayLabel(CapitalizeWords(Label));
  }
}

void TClientDetailRules::QueryNAPISAfterPost(TDataSet& DataSet) {
  SetBusyCursor(FModule, true);
  // Detached while the work runs, so another post of this dataset in the meantime cannot start the
  // handler again. It is put back at the end.
  DataSet.SetAfterPost({});
  try {
    const int32_t Person = Client().FieldByName("PERSON_ID")->AsInteger();
    // The scores are calculated by the stored statement in the database, so the row is refreshed
    // before the score is read below.
    if (RunStoredStatement(FModule, "CALC_NSI_ADL_IADL_SCORES",
                           {{":Person_ID", std::to_string(Person)},
                            {":Record_ID", DataSet.FieldByName("Record_ID")->AsString()},
                            {":Staff_ID", std::to_string(FModule.iStaffID)}}))
      DataSet.Refresh();
    TDataSet& Settings = Config();
    const std::string ScoreField = Settings.FieldByName("NSI_SCORE_FIELDNAME")->AsString();
    // An empty field name in the configuration switches the follow-up suggestion off.
    if (!ScoreField.empty()) {
      TField* Field = DataSet.FindField(ScoreField);
      if (Field == nullptr) throw Exception("Field '" + ScoreField + "' not found");
      const int32_t Score = Field->AsInteger();
      const int32_t Threshold = Settings.FieldByName("NSI_SCORE_VALUE")->AsInteger();
      // Only the exact text "<=" selects that comparison; any other value, an empty one included,
      // means at least the threshold. With a threshold of 6, a score of 6 leads to the question
      // either way, a score of 7 only in the second case.
      const bool Suggested =
          Settings.FieldByName("NSI_SCORE_COMPARISON_OPERATOR")->AsString() == "<="
              ? Score <= Threshold
              : Score >= Threshold;
      if (Suggested &&
          FModule.Prompt().Ask(pkConfirmation, FollowUpSuggestedText, pbYesNo) == paYes) {
        const int32_t Days = Settings.FieldByName("NSI_FOLLOWUP_DAYS")->AsInteger();
        // Days are counted from the assessment date, not from today: 1 March plus 30 gives 31
        // March. No alert is made for 0 days or when no callback is set.
        if (Days > 0 && CreateAlert)
          CreateAlert(DataSet.FieldByName("HEAD_DATE__Assessment_Date")->AsDateTime() + Days);
      }
    }
  } catch (const EAbort&) {
  } catch (const std::exception& E) {
    // Errors end here because the screening itself is already posted. An EAbort is dropped without
    // a message.
    FModule.Prompt().Show(pkError, E.what());
  }
  // Reached after success and after the exceptions caught above, so the next post is handled
  // again.
  DataSet.SetAfterPost([this](TDataSet& D) { QueryNAPISAfterPost(D); });
  SetBusyCursor(FModule, false);
}

// ---- The configuration row

void TClientDetailRules::TableConfigBeforePost(TDataSet& DataSet) {
  // Weekdays left null are stored as false, so readers of the row find a definite value for each
  // day.
  for (const char* Day : ConfigWeekdays)
    if (DataSet.FieldByName(Day)->IsNull()) DataSet.FieldByName(Day)->SetAsBoolean(false);
  TField& Label = *DataSet.FieldByName("NO_DELIVERY_LABEL");
  std::string Text = Label.AsString();
  // Both kinds of quote become spaces, so Don't call is stored as Don t call. The field is
  // assigned only if the text really changed.
  ReplaceAllText(Text, "\"", " ");
  ReplaceAllText(Text, "'", " ");
  if (Text != Label.AsString()) Label.SetAsString(Text);
}

void TClientDetailRules::TableConfigAfterPost(TDataSet&) {
  // The keys are saved only once the configuration row has been posted, and only if a form is
  // attached.
  if (ConfigForm) ConfigForm->SaveAPIEdits();
}

void TClientDetailRules::TableConfigAfterCancel(TDataSet&) {
  // Cancelling the row also withdraws the edited mark, so key edits are not carried into a later
  // save.
  if (ConfigForm) ConfigForm->SetlAPIKeysEdited(false);
}

}  // namespace bv
