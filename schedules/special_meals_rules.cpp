/*
 * Moves special meal rules between the Special_Meals table, the qualification dialog's panels and
 * a temporary list of copy dates. A stored row is read into codes, diet masks and flags, then
 * turned into combo positions and tick lists for the panels; on the way back SetPublicVariables
 * checks the panels and builds the results that the writing methods store. Meals count from 0 in
 * the code, while the captions and column suffixes count from 1. Dates are cut to whole days
 * before they are stored or compared, so a time of day does not make a second entry. The copy list
 * has to be opened before dates are added to it, and the copy reads that list.
 */
#include "schedules/special_meals_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/field_defs.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/engine_exception.h"
#include "engine/support/format_settings.h"
#include "schedules/statement.h"

namespace bv {

namespace {

const char* const OrdinalCaptions[] = {"First Special Meal", "Second Special Meal",
                                       "Third Special Meal", "Fourth Special Meal",
                                       "Fifth Special Meal"};

// "Selection_Option", "Selection_Option2" ...
std::string MealField(const char* Base, int Meal) {
  // Only the first meal's column has no number: meal 0 gives "Selection_Option", meal 1 gives
  // "Selection_Option2".
  return Meal == 0 ? std::string(Base) : std::string(Base) + std::to_string(Meal + 1);
}

// The order of the letters is the order of the combo entries after the blank one, so this string
// and QualificationEntries have to change together.
std::string_view MealCodes(int Meal) {
  return Meal < 3 ? std::string_view("IDS") : std::string_view("S");
}

// Needs a row holding all fifteen rule columns, since fields are looked up by name; the callers
// select * for that reason.
TSpecialMealRow ReadMealRow(cairn::TDataSet& Row) {
  TSpecialMealRow R;
  R.RecordID = Row.FieldByName("Record_ID")->AsInteger();
  R.Date = Row.FieldByName("Deliv_Date")->AsDateTime();
  for (int M = 0; M < 5; ++M) {
    const cairn::TField* Code = Row.FieldByName(MealField("Selection_Option", M));
    const cairn::TField* All = Row.FieldByName(MealField("Filter_All", M));
    const cairn::TField* Restr = Row.FieldByName(MealField("Special_Restr", M));
    R.Values.cLabelLimit[size_t(M)] = Code->AsString();
    // A null flag reads as false and a null mask as 0, so a row inserted with only its date comes
    // out with no meal defined.
    R.Values.lFilterAll[size_t(M)] = !All->IsNull() && All->AsBoolean();
    R.Values.nDiet[size_t(M)] = Restr->IsNull() ? 0 : Restr->AsInteger();
    // An empty code is no rule, as a null one.
    R.Defined[size_t(M)] = !Code->AsString().empty() || R.Values.lFilterAll[size_t(M)] ||
                           R.Values.nDiet[size_t(M)] != 0;
  }
  return R;
}

}  // namespace

std::string WeekdayLongDate(cairn::TDateTime Date) {
  const std::string& Format = cairn::FormatSettings().LongDateFormat;
  const std::string Long = cairn::FormatDateTime(Format, Date);
  std::string Lower(Format);
  // The search runs on a lower-case copy, so "DDDD" is found too. The cast matters because tolower
  // is undefined for negative char values.
  for (char& C : Lower) C = char(std::tolower(static_cast<unsigned char>(C)));
  // "dddd" names the weekday; "ddddd" and "dddddd" are whole dates that do not.
  for (size_t At = Lower.find("dddd"); At != std::string::npos; At = Lower.find("dddd", At)) {
    // Measures the whole run of d's, as find alone would also match the first four letters of a
    // longer run.
    size_t End = At;
    while (End < Lower.size() && Lower[End] == 'd') ++End;
    if (End - At == 4) return Long;
    // Continues behind the run. Searching again from the same place would find the same run and
    // loop forever.
    At = End;
  }
  return cairn::FormatDateTime("dddd", Date) + ", " + Long;
}

// The callback reads columns by position: 0 to 4 are the labels and 5 to 9 the abbreviations, so
// the order in the select must stay. Without a Config row all texts stay empty.
TSpecialMealLabels ReadSpecialMealLabels(TDataModule1& Module) {
  TSpecialMealLabels L;
  TStatement(Module).ForEach(
      "select SPECIAL1_LABEL, SPECIAL2_LABEL, SPECIAL3_LABEL, SPECIAL4_LABEL, SPECIAL5_LABEL, "
      "SPECIAL1_ABBREV, SPECIAL2_ABBREV, SPECIAL3_ABBREV, SPECIAL4_ABBREV, SPECIAL5_ABBREV from "
      "Config",
      {}, [&](cairn::TDataSet& Row) {
        for (int I = 0; I < 5; ++I) {
          L.Label[size_t(I)] = Row.Fields()[I]->AsString();
          L.Abbrev[size_t(I)] = Row.Fields()[I + 5]->AsString();
        }
      });
  return L;
}

int VisibleMealCount(const TSpecialMealLabels& Labels) {
  // Counts down and stops at the highest named meal, so gaps below it stay visible: with names for
  // meals 1 and 4 only, the result is 4.
  for (int N = 5; N >= 2; --N)
    if (!Labels.Label[size_t(N - 1)].empty() || !Labels.Abbrev[size_t(N - 1)].empty()) return N;
  return 1;
}

// Prefers the short text because it heads a column; PanelCaption prefers the long one.
std::string MealColumnTitle(const TSpecialMealLabels& Labels, int Meal) {
  if (!Labels.Abbrev[size_t(Meal)].empty()) return Labels.Abbrev[size_t(Meal)];
  if (!Labels.Label[size_t(Meal)].empty()) return Labels.Label[size_t(Meal)];
  return "Meal " + std::to_string(Meal + 1);
}

TMealColumnLayout MealColumnLayout(int MealColumns) {
  static const TMealColumnLayout Layouts[] = {
      {37, 14, 13}, {37, 7, 7}, {27, 8, 8}, {27, 6, 6}, {26, 5, 5}};
  // A count outside 1 to 5 takes the nearest layout, so 0 is laid out as one meal and 7 as five.
  return Layouts[std::clamp(MealColumns, 1, 5) - 1];
}

std::string SpecialMealsDateFormat(std::string_view ShortDateFormat) {
  // Month first, in either letter case (the engine's formats write the month "m").
  const bool MonthFirst =
      !ShortDateFormat.empty() && (ShortDateFormat[0] == 'M' || ShortDateFormat[0] == 'm');
  // Anything not starting with the month, including an empty or year-first format, gets the day
  // before the month.
  return MonthFirst ? "dddd  mmmm d, yyyy" : "dddd  d mmmm, yyyy";
}

std::string CopyListDateFormat(std::string_view ShortDateFormat) {
  // The fallback is the reverse of SpecialMealsDateFormat: here an empty or year-first format gets
  // the month before the day.
  const bool DayFirst =
      !ShortDateFormat.empty() && (ShortDateFormat[0] == 'd' || ShortDateFormat[0] == 'D');
  return DayFirst ? "ddd d/m/yy" : "ddd m/d/yy";
}

// The position in this list is what TMealRule keeps as ComboIndex. The same text has different
// positions: "Selected diet restrictions" is entry 3 for meals 0 to 2 and entry 1 for meals 3 and
// 4.
std::vector<std::string> QualificationEntries(int Meal) {
  if (Meal < 3)
    return {"", "Items other than the default", "Any diet restriction",
            "Selected diet restrictions"};
  return {"", "Selected diet restrictions"};
}

int ComboIndexForCode(int Meal, std::string_view Code) {
  // An empty or longer code selects the blank entry, and so does a letter the meal does not offer.
  // For meal 0, "D" is found at 1 and gives 2; for meal 3 it is not found and gives 0.
  if (Code.size() != 1) return 0;
  const size_t At = MealCodes(Meal).find(Code[0]);
  return At == std::string_view::npos ? 0 : int(At) + 1;
}

std::string CodeForComboIndex(int Meal, int Index) {
  const std::string_view Codes = MealCodes(Meal);
  // Testing for less than 1 first also keeps a negative index, such as a combo without a
  // selection, from becoming a huge size_t. The blank entry gives an empty code.
  if (Index < 1 || size_t(Index) > Codes.size()) return {};
  return std::string(1, Codes[size_t(Index - 1)]);
}

std::vector<bool> DietChecks(int32_t Mask, size_t Count) {
  std::vector<bool> Checks(Count);
  // Bits 0 to 30 are used, which leaves out the sign bit of the 32-bit mask. Mask 5 with four
  // diets gives ticks on the first and third; entries from position 31 on stay unticked.
  for (size_t I = 0; I < Count && I < 31; ++I) Checks[I] = (Mask >> I) & 1;
  return Checks;
}

int32_t DietMask(const std::vector<bool>& Checks) {
  int32_t Mask = 0;
  // Reverse of DietChecks with the same limit of 31 entries: ticks at positions 0 and 2 give 1 + 4
  // = 5.
  for (size_t I = 0; I < Checks.size() && I < 31; ++I)
    if (Checks[I]) Mask |= int32_t(1) << I;
  return Mask;
}

std::vector<std::string> DietEntries(TDataModule1& Module) {
  std::vector<std::string> Entries;
  // DIET_ID serves only for the ordering and is not passed on, so a caller knows a diet by its
  // position in the list, not by its id.
  TStatement(Module).ForEach("select DIET_DESC, DIET_CODE, DIET_ID from Diets order by DIET_ID", {},
                             [&](cairn::TDataSet& Row) {
                               Entries.push_back(Row.Fields()[0]->AsString() + " - " +
                                                 Row.Fields()[1]->AsString());
                             });
  return Entries;
}

int SpecialMealsFormWidth(int Meals, int ScreenWidth) {
  switch (std::clamp(Meals, 1, 5)) {
    case 1: return 331;
    case 2: return 486;
    case 3: return 728;
    // Four meals fit themselves to the screen: up to 800 gives 800, 900 gives 898, and from 970 on
    // the width stays at 968.
    case 4:
      if (ScreenWidth <= 800) return 800;
      return ScreenWidth < 970 ? ScreenWidth - 2 : 968;
    // Five meals have no lower bound: a screen of 1024 gives 1022, and from 1200 on the width is
    // 1198.
    default: return ScreenWidth < 1200 ? ScreenWidth - 2 : 1198;
  }
}

// Each value is 100 divided by the panels still to be placed, rounded down: for five meals 100/5,
// 100/4, 100/3 and 100/2. With fewer meals the last panel shown has 99 instead of 100.
std::array<int, 4> SplitterPercents(int Meals) {
  switch (std::clamp(Meals, 1, 5)) {
    case 1: return {99, 0, 0, 0};
    case 2: return {50, 99, 0, 0};
    case 3: return {33, 50, 99, 0};
    case 4: return {25, 33, 50, 99};
    default: return {20, 25, 33, 50};
  }
}

std::string PanelCaption(const TSpecialMealLabels& Labels, int Meal, int Meals) {
  const std::string& Label = Labels.Label[size_t(Meal)];
  const std::string& Name = Label.empty() ? Labels.Abbrev[size_t(Meal)] : Label;
  // The first meal has its own wording: with a name it is "Special Meal (name)" when it is the
  // only one and "First Special Meal (name)" otherwise. Later meals simply drop the brackets when
  // they have no name.
  if (Meal == 0) {
    if (Name.empty()) return "First Special Meal (Special Meal One)";
    return (Meals == 1 ? "Special Meal (" : "First Special Meal (") + Name + ")";
  }
  return std::string(OrdinalCaptions[Meal]) + (Name.empty() ? "" : " (" + Name + ")");
}

bool SetPublicVariables(const std::array<TMealRule, 5>& Rules,
                        const std::array<std::string, 5>& Captions, TPromptService& Prompt,
                        TSpecialMealResults& Results) {
  bool CanClose = true;
  // Goes through all five meals even after a failure, so the user hears of each incomplete one at
  // once. The results are filled in either case and are meant for use only when true is returned.
  for (size_t M = 0; M < 5; ++M) {
    const TMealRule& R = Rules[M];
    Results.cLabelLimit[M] = CodeForComboIndex(int(M), R.ComboIndex);
    Results.lFilterAll[M] = R.MatchAll;
    // The code alone decides whether diets count. Ticks left in a panel after another entry was
    // chosen are ignored.
    if (Results.cLabelLimit[M] == SelectedDietsCode) {
      Results.nDiet[M] = DietMask(R.Diets);
      if (Results.nDiet[M] == 0) {
        Prompt.Show(pkWarning, "You chose the 'Selected Diets' option for " + Captions[M] +
                                   "\r\nbut did not select any diets!");
        CanClose = false;
      }
    } else {
      // Clears mask and flag for the other codes, so that a stored row does not carry a diet
      // choice its code does not use.
      Results.nDiet[M] = 0;
      Results.lFilterAll[M] = false;
    }
  }
  return CanClose;
}

// DietCount should be the number of diets listed, as it sets the length of each tick list; mask
// bits beyond it are dropped.
std::array<TMealRule, 5> RulesFromRow(const TSpecialMealRow& Row, size_t DietCount) {
  std::array<TMealRule, 5> Rules;
  for (size_t M = 0; M < 5; ++M) {
    Rules[M].ComboIndex = ComboIndexForCode(int(M), Row.Values.cLabelLimit[M]);
    Rules[M].MatchAll = Row.Values.lFilterAll[M];
    Rules[M].Diets = DietChecks(Row.Values.nDiet[M], DietCount);
  }
  return Rules;
}

std::array<TMealRule, 5> PreparationRules(TDataModule1& Module, cairn::TDateTime Date,
                                          size_t DietCount) {
  // A stored row wins even when it holds nothing but its date; the preset below applies only when
  // there is no row at all.
  if (const std::optional<TSpecialMealRow> Row = TSpecialMealsRules(Module).LoadDate(Date))
    return RulesFromRow(*Row, DietCount);
  const TSpecialMealLabels Labels = ReadSpecialMealLabels(Module);
  std::array<TMealRule, 5> Rules;
  for (size_t M = 0; M < 5; ++M) {
    // The preset chooses the entry but ticks no diet, so SetPublicVariables will refuse such a
    // meal until a diet is ticked or another entry is chosen.
    Rules[M].Diets.assign(DietCount, false);
    if (M < 3 && (!Labels.Label[M].empty() || !Labels.Abbrev[M].empty()))
      Rules[M].ComboIndex = ComboIndexForCode(int(M), SelectedDietsCode);
  }
  return Rules;
}

void WritePreparationResults(TDataModule1& Module, cairn::TDateTime Date,
                             const TSpecialMealResults& R) {
  // The right is required before anything is read or written, so a refusal leaves no half-made
  // row.
  Module.RequireRight(rkWrite);
  TSpecialMealsRules Meals(Module);
  // The update below changes only existing rows, so a missing one is inserted first.
  if (!Meals.LoadDate(Date))
    TStatement(Module).Exec("insert into Special_Meals (Deliv_Date) values (:Deliv_Date)",
                            {{"Deliv_Date", TDateValue{std::floor(Date)}}});
  // Names only the first three meals' columns, so rules stored for meals four and five survive.
  // The row is found by its date, which must be the whole day used in the insert.
  TStatement(Module).Exec(
      "update Special_Meals set Selection_Option = :C1, Selection_Option2 = :C2, "
      "Selection_Option3 = :C3, Special_Restr = :D1, Special_Restr2 = :D2, Special_Restr3 = :D3, "
      "Filter_All = :F1, Filter_All2 = :F2, Filter_All3 = :F3 where Deliv_Date = :Deliv_Date",
      {{"C1", R.cLabelLimit[0]}, {"C2", R.cLabelLimit[1]}, {"C3", R.cLabelLimit[2]},
       {"D1", R.nDiet[0]}, {"D2", R.nDiet[1]}, {"D3", R.nDiet[2]},
       {"F1", R.lFilterAll[0]}, {"F2", R.lFilterAll[1]}, {"F3", R.lFilterAll[2]},
       {"Deliv_Date", TDateValue{std::floor(Date)}}});
}

// ---- The browse list

std::vector<TSpecialMealRow> TSpecialMealsRules::BrowseRows() {
  std::vector<TSpecialMealRow> Rows;
  TStatement(FModule).ForEach("select * from Special_Meals order by Deliv_Date desc", {},
                              [&](cairn::TDataSet& Row) { Rows.push_back(ReadMealRow(Row)); });
  return Rows;
}

// Looks for the whole day, whatever time Date carries. An empty result means that no row exists,
// which the callers use as their existence test.
std::optional<TSpecialMealRow> TSpecialMealsRules::LoadDate(cairn::TDateTime Date) {
  std::optional<TSpecialMealRow> Found;
  TStatement(FModule).ForEach("select * from Special_Meals where Deliv_Date = :Deliv_Date",
                              {{"Deliv_Date", TDateValue{std::floor(Date)}}},
                              [&](cairn::TDataSet& Row) {
                                // Keeps the first row should the query return several for one
                                // date.
                                if (!Found) Found = ReadMealRow(Row);
                              });
  return Found;
}

bool TSpecialMealsRules::AddDate(cairn::TDateTime Date) {
  FModule.RequireRight(rkWrite);
  // Checked before the insert so that an existing date's rules are left alone; the false result
  // lets the caller go on to edit that row.
  if (LoadDate(Date)) {
    FModule.Prompt().Show(pkWarning, DateExistsText);
    return false;
  }
  TStatement(FModule).Exec("insert into Special_Meals (Deliv_Date) values (:Deliv_Date)",
                           {{"Deliv_Date", TDateValue{std::floor(Date)}}});
  return true;
}

bool TSpecialMealsRules::WriteResults(cairn::TDateTime Date, const TSpecialMealResults& R) {
  FModule.RequireRight(rkWrite);
  // Read again at the time of saving, both to notice a deleted row and to get the Record_ID the
  // update is keyed on.
  const std::optional<TSpecialMealRow> Row = LoadDate(Date);
  if (!Row) {
    // Another workstation deleted the date while the dialog was open.
    FModule.Prompt().Show(pkWarning, DateGoneText);
    return false;
  }
  TStatement(FModule).Exec(
      "update Special_Meals set Selection_Option = :C1, Selection_Option2 = :C2, "
      "Selection_Option3 = :C3, Selection_Option4 = :C4, Selection_Option5 = :C5, Special_Restr "
      "= :D1, Special_Restr2 = :D2, Special_Restr3 = :D3, Special_Restr4 = :D4, Special_Restr5 = "
      ":D5, Filter_All = :F1, Filter_All2 = :F2, Filter_All3 = :F3, Filter_All4 = :F4, "
      "Filter_All5 = :F5 where Record_ID = :Record_ID",
      {{"C1", R.cLabelLimit[0]}, {"C2", R.cLabelLimit[1]}, {"C3", R.cLabelLimit[2]},
       {"C4", R.cLabelLimit[3]}, {"C5", R.cLabelLimit[4]}, {"D1", R.nDiet[0]},
       {"D2", R.nDiet[1]},       {"D3", R.nDiet[2]},       {"D4", R.nDiet[3]},
       {"D5", R.nDiet[4]},       {"F1", R.lFilterAll[0]},  {"F2", R.lFilterAll[1]},
       {"F3", R.lFilterAll[2]},  {"F4", R.lFilterAll[3]},  {"F5", R.lFilterAll[4]},
       {"Record_ID", Row->RecordID}});
  return true;
}

bool TSpecialMealsRules::DeleteDate(int32_t RecordID) {
  FModule.RequireRight(rkWrite);
  // Any answer other than Yes keeps the row. A true result says that the user agreed and the
  // statement ran, not that a row with this id was still there.
  if (FModule.Prompt().Ask(pkConfirmation, DeleteDateText, pbYesNo) != paYes) return false;
  TStatement(FModule).Exec("delete from Special_Meals where Record_ID = :Record_ID",
                           {{"Record_ID", RecordID}});
  return true;
}

// ---- The copy dialog

void CopyListPostError(TPromptService& Prompt, cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                       cairn::TDataAction& Action) {
  // Giving up is the default; only the branches that set daRetry make the engine post again.
  Action = cairn::daAbort;
  auto* Engine = dynamic_cast<cairn::ECairnEngineError*>(&E);
  if (!Engine) {
    Prompt.Show(pkError, E.what());
    return;
  }
  switch (Engine->ErrorCode()) {
    case 9729: Prompt.Show(pkError, DuplicateListDateText); break;
    // Both lock codes share one branch and differ only in the wording. Each failed attempt asks
    // again, so the user ends the waiting by not answering Yes.
    case 10258:
    case 10241:
      if (Prompt.Ask(pkWarning,
                     Engine->ErrorCode() == 10258
                         ? "The record you are trying to edit is currently locked, do you want "
                           "to try to edit this record again?"
                         : "The table you are trying to edit is currently locked, do you want to "
                           "try to edit this record again?",
                     pbYesNo) == paYes)
        Action = cairn::daRetry;
      break;
    case 8708:
      Prompt.Show(pkWarning,
                  "The record you are trying to edit has been modified since it was last "
                  "retrieved, the record will now be refreshed");
      // The refresh comes before the retry, so the row is current when it is posted again.
      DataSet.Refresh();
      Action = cairn::daRetry;
      break;
    default:
      Prompt.Show(pkError,
                  std::string("Unable to save this date for an unknown reason. ") + E.what());
  }
}

// Only describes the table and hooks up its error handler; the table itself is not opened until
// Open is called.
TCopySpecialMealsRules::TCopySpecialMealsRules(TDataModule1& Module)
    : FModule(Module), FTable(std::make_unique<cairn::TCairnTable>()) {
  cairn::TCairnTable& T = *FTable;
  T.SetName("MemTableDestinationDates");
  // Uses the session of an existing query of the module, so the list does not get a session name
  // of its own.
  T.SetSessionName(Module.Query("QueryInsertHistory").SessionName());
  T.SetDatabaseName("Memory");
  T.SetTableName("MemTableDestinationDates");
  T.TableFieldDefs().Add("Record_ID", cairn::ftAutoInc, 0, true);
  T.TableFieldDefs().Add("DestinationDate", cairn::ftDate, 0, true);
  T.TableFieldDefs().Add("DeletionCandidate", cairn::ftBoolean);
  T.IndexDefs().Add("", "Record_ID", cairn::TIndexOptions().Include(cairn::ixPrimary));
  // This unique index is what refuses a date listed twice, as AddDate does not search first. Open
  // also selects it by name to get date order.
  T.IndexDefs().Add("DestinationDate", "DestinationDate",
                    cairn::TIndexOptions().Include(cairn::ixUnique));
  // The handler captures this object, which also owns the table, so the two have to live and end
  // together.
  T.SetOnPostError([this](cairn::TDataSet& D, cairn::EDatabaseError& E, cairn::TDataAction& A) {
    CopyListPostError(FModule.Prompt(), D, E, A);
  });
}

TCopySpecialMealsRules::~TCopySpecialMealsRules() {
  // An exception leaving a destructor would end the program, so a failure while closing is
  // swallowed here. Call Close directly where the failure matters.
  try {
    Close();
  } catch (...) {
  }
}

void TCopySpecialMealsRules::SetVariables(cairn::TDateTime OriginalDate) {
  // The comparison catches an unset date: 0 lies before 1900 and becomes today. A real date loses
  // its time of day.
  dOriginalDate =
      OriginalDate >= cairn::EncodeDate(1900, 1, 1) ? std::floor(OriginalDate) : cairn::Today();
}

std::string TCopySpecialMealsRules::Caption() const {
  return "Copy Special Meal Restrictions from " + WeekdayLongDate(dOriginalDate);
}

void TCopySpecialMealsRules::Open() {
  cairn::TCairnTable& T = *FTable;
  // The order matters: an open table is closed, then a leftover one is deleted, so dates from an
  // earlier use do not show up in the new list.
  if (T.Active()) T.Close();
  if (T.Exists()) T.DeleteTable();
  FModule.OpenTable(T, false);
  T.SetIndexName("DestinationDate");
  T.First();
}

void TCopySpecialMealsRules::Close() {
  // An unposted entry is cancelled first, so closing does not have to deal with a half-entered
  // row.
  if (FTable->Active() && (FTable->State() == cairn::dsEdit || FTable->State() == cairn::dsInsert))
    FTable->Cancel();
  FModule.CloseTable(*FTable);
}

bool TCopySpecialMealsRules::AddDate(cairn::TDateTime Date) {
  cairn::TCairnTable& T = *FTable;
  T.Append();
  // Cutting off the time makes two times on one day the same key, so the second is refused as a
  // duplicate.
  T.FieldByName("DestinationDate")->SetAsDateTime(std::floor(Date));
  // Set explicitly, so a new date starts unticked and not null.
  T.FieldByName("DeletionCandidate")->SetAsBoolean(false);
  try {
    T.Post();
  } catch (const std::exception&) {
    // The handler has said why; the entry is dropped.
    if (T.State() == cairn::dsInsert || T.State() == cairn::dsEdit) T.Cancel();
    return false;
  }
  return true;
}

// Returns a copy of the list, empty while the table is closed. The walk leaves the cursor behind
// the last row, so a caller cannot count on the current record afterwards.
std::vector<TCopySpecialMealsRules::TDestination> TCopySpecialMealsRules::Dates() {
  std::vector<TDestination> Dates;
  cairn::TCairnTable& T = *FTable;
  if (!T.Active()) return Dates;
  for (T.First(); !T.Eof(); T.Next())
    Dates.push_back({T.FieldByName("DestinationDate")->AsDateTime(),
                     T.FieldByName("DeletionCandidate")->AsBoolean()});
  return Dates;
}

void TCopySpecialMealsRules::SetDeletionCandidate(cairn::TDateTime Date, bool Ticked) {
  cairn::TCairnTable& T = *FTable;
  // Both sides are whole days, so testing for equality is exact, and the unique index allows
  // stopping at the first match. A date not in the list changes nothing.
  for (T.First(); !T.Eof(); T.Next())
    if (T.FieldByName("DestinationDate")->AsDateTime() == std::floor(Date)) {
      T.Edit();
      T.FieldByName("DeletionCandidate")->SetAsBoolean(Ticked);
      T.Post();
      return;
    }
}

bool TCopySpecialMealsRules::AnyTicked() {
  for (const TDestination& D : Dates())
    if (D.DeletionCandidate) return true;
  return false;
}

void TCopySpecialMealsRules::DeleteChecked() {
  cairn::TCairnTable& T = *FTable;
  T.First();
  // Moves on only past a row that is kept: after a deletion the cursor stands on the following
  // row, and a further Next would skip it unchecked.
  while (!T.Eof()) {
    if (T.FieldByName("DeletionCandidate")->AsBoolean())
      T.Delete();
    else
      T.Next();
  }
}

// A ticked date blocks copying until it is deleted or unticked; CopyToSelectedDates still asks
// about ticked dates itself.
bool TCopySpecialMealsRules::CopyEnabled() {
  return !Dates().empty() && !AnyTicked();
}

int TCopySpecialMealsRules::CopyToSelectedDates(const TSpecialMealResults& R) {
  FModule.RequireRight(rkWrite);
  // Declining returns 0, the same as a run in which each date was skipped.
  if (FModule.Prompt().Ask(pkConfirmation, CopyConfirmText, pbYesNo) != paYes) return 0;
  TSpecialMealsRules Meals(FModule);
  int Inserted = 0;
  // Date by date and outside a transaction: a failure keeps the dates copied before it.
  for (const TDestination& D : Dates()) {
    const std::string Text = cairn::DateToStr(D.Date);
    if (D.DeletionCandidate &&
        FModule.Prompt().Ask(pkConfirmation,
                             "The destination date of " + Text +
                                 " is marked for deletion, but has not yet been deleted. "
                                 "\r\nCreate the record anyway?",
                             pbYesNo) != paYes)
      continue;
    // Looked up per date just before its insert, so existing rules are not overwritten and the
    // remaining dates still get their turn.
    if (Meals.LoadDate(D.Date)) {
      FModule.Prompt().Show(pkWarning, "The Special Meal specifications for " + Text +
                                           " already exist. \r\nThat date will NOT have the "
                                           "current modifications copied to it!");
      continue;
    }
    // The values are bound by name, so their order in the list is free. The five Action columns
    // get empty strings.
    TStatement(FModule).Exec(
        "insert into Special_Meals (Deliv_Date, Selection_Option, Selection_Option2, "
        "Selection_Option3, Selection_Option4, Selection_Option5, Filter_All, Filter_All2, "
        "Filter_All3, Filter_All4, Filter_All5, Special_Restr, Special_Restr2, Special_Restr3, "
        "Special_Restr4, Special_Restr5, Action, Action2, Action3, Action4, Action5) values "
        "(:Deliv_Date, :C1, :C2, :C3, :C4, :C5, :F1, :F2, :F3, :F4, :F5, :D1, :D2, :D3, :D4, "
        ":D5, '', '', '', '', '')",
        {{"Deliv_Date", TDateValue{D.Date}},
         {"C1", R.cLabelLimit[0]}, {"C2", R.cLabelLimit[1]}, {"C3", R.cLabelLimit[2]},
         {"C4", R.cLabelLimit[3]}, {"C5", R.cLabelLimit[4]}, {"D1", R.nDiet[0]},
         {"D2", R.nDiet[1]},       {"D3", R.nDiet[2]},       {"D4", R.nDiet[3]},
         {"D5", R.nDiet[4]},       {"F1", R.lFilterAll[0]},  {"F2", R.lFilterAll[1]},
         {"F3", R.lFilterAll[2]},  {"F4", R.lFilterAll[3]},  {"F5", R.lFilterAll[4]}});
    // Reached only after the insert has run, so skipped dates are not counted.
    ++Inserted;
  }
  return Inserted;
}

}  // namespace bv
