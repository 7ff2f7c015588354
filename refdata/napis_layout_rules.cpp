/*
 * Plans the edit controls for the visible fields of a dataset, giving each a kind, name, caption,
 * place and size, without creating a control. PlanNAPISLayout drives the work in field order: the
 * field's name decides the kind, a tag decides the place, and a row counter for each place stacks
 * the controls downwards. NAPISChoices stands apart and reads a field's choices from the database.
 */
#include "refdata/napis_layout_rules.h"

#include <array>
#include <cmath>

#include "app/data_module1.h"
#include "app/text_routines.h"
#include "clients/module_query.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/scope_exit.h"
#include "refdata/visible_fields_rules.h"

namespace bv {

namespace {

// The planner puts this in front of the field name to form the control's name, so an edit for
// "Height" becomes "DBEditHeight".
const char* Prefix(TNAPISControlKind Kind) {
  switch (Kind) {
    case nkComboBox:
      return "wwDBComboBox";
    case nkEdit:
      return "DBEdit";
    case nkCurrency:
      return "DBCalculator";
    case nkMemo:
      return "DBMemo";
    case nkDate:
      return "RzDBDateTimeEdit";
    case nkCheckBox:
      return "DBCheckBox";
    case nkNone:
      break;
  }
  return "";
}

}  // namespace

const std::vector<std::string>& NAPISPageCaptions() {
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid. The ampersand marks the access key.
  static const std::vector<std::string> Captions = {"&Demographics", "&NSI",    "&ADL",
                                                    "&IADL",         "&Health", "&Other Factors"};
  return Captions;
}

int NAPISRowHeight(double DotsPerInch) {
  // A row is 24 pixels at 96 dots per inch, which makes 30 at 120 and 36 at 144; fractions are
  // rounded to the nearest pixel.
  return static_cast<int>(std::lround(24.0 * DotsPerInch / 96.0));
}

std::string NAPISControlType(std::string_view FieldName) {
  const std::string Name = AsciiUpperCase(FieldName);
  // Two names are settled here, ahead of the general naming rule. Name is already in upper case,
  // so the field's own letter case does not matter.
  if (Name == "CREATE_DATE") return "DATE_";
  if (Name == "CASE_MANAGER") return "COMBO";
  return ControlTypeOfName(Name);
}

TNAPISControlKind NAPISControlKind(std::string_view FieldName) {
  const std::string Type = NAPISControlType(FieldName);
  if (Type == "COMBO") return nkComboBox;
  if (Type == "STRNG" || Type == "FLOAT") return nkEdit;
  if (Type == "CRNCY") return nkCurrency;
  if (Type == "MEMO_") return nkMemo;
  if (Type == "DATE_") return nkDate;
  if (Type == "CHBOX") return nkCheckBox;
  // A type without a control ends here, and the planner then leaves the field out.
  return nkNone;
}

std::string NAPISFieldCaption(const cairn::TField& Field) {
  if (Field.DisplayLabel() != Field.FieldName()) return Field.DisplayLabel();
  // Without a label of its own, a field is captioned by its name from the twelfth character on:
  // "ABCDEFGHIJ_Home_Phone" gives "Home Phone". A name of 11 characters or fewer gives an empty
  // caption; the size test also keeps substr from throwing on it.
  std::string Caption = Field.FieldName().size() > 11 ? Field.FieldName().substr(11) : "";
  for (char& C : Caption)
    if (C == '_') C = ' ';
  return Caption;
}

std::vector<TNAPISControlPlan> PlanNAPISLayout(const cairn::TDataSet& NAPIS,
                                               const std::map<std::string, int32_t>& Tags,
                                               int RowHeight) {
  std::vector<TNAPISControlPlan> Plan;
  std::array<int, NAPISPlaceCount> Rows{};
  for (int32_t I = 0; I < NAPIS.Fields().Count(); ++I) {
    const cairn::TField& Field = *NAPIS.Fields()[I];
    if (!Field.Visible()) continue;
    TNAPISControlPlan Control;
    Control.FieldName = Field.FieldName();
    Control.Kind = NAPISControlKind(Field.FieldName());
    if (Control.Kind == nkNone) continue;
    const std::string Upper_ = AsciiUpperCase(Field.FieldName());
    int Tag = 0;
    // CASE_MANAGER stays at place 0 whatever Tags says, as does a field Tags does not list. The
    // lookup needs upper-case keys in Tags.
    if (Upper_ != "CASE_MANAGER") {
      const auto Found = Tags.find(Upper_);
      if (Found != Tags.end()) Tag = Found->second;
    }
    // A tag out of range becomes -1. The control stays in the plan but gets no row or top, and the
    // index into Rows below stays within bounds.
    Control.Place = Tag >= 0 && Tag < NAPISPlaceCount ? Tag : -1;
    Control.Name = Prefix(Control.Kind) + Field.FieldName();
    Control.Caption = NAPISFieldCaption(Field);
    switch (Control.Kind) {
      case nkComboBox:
      case nkCurrency:
        Control.Width = 145;
        break;
      case nkEdit: {
        const int32_t Display = Field.DisplayWidth();
        // A display width of 10 gives 40 pixels, 11 gives 66 and 20 gives 120.
        Control.Width = Display <= 10 ? 40 : 6 * Display;
        break;
      }
      case nkMemo:
        Control.Width = 600;
        Control.Height = 55;
        break;
      case nkDate:
        Control.Width = 150;
        break;
      case nkCheckBox:
      case nkNone:
        break;
    }
    if (Control.Place >= 0) {
      // A reference, so the increments below move the place's own counter.
      int& Row = Rows[static_cast<size_t>(Control.Place)];
      Control.Row = ++Row;
      Control.Top = RowHeight * Row;
      // A memo takes three rows. With a row height of 24, a memo in row 2 has its top at 48 and
      // ends at 103; the counter moves to 4, and the next control lands in row 5 at 120.
      if (Control.Kind == nkMemo) Row += 2;
    }
    Plan.push_back(std::move(Control));
  }
  return Plan;
}

std::vector<std::pair<std::string, std::string>> NAPISChoices(TDataModule1& Module,
                                                              std::string_view FieldName) {
  std::vector<std::pair<std::string, std::string>> Choices;
  auto Query = NewModuleQuery(Module, "QueryLookupChoices", NAPISChoicesSQL);
  // Declared after Query, so it runs before the query is destroyed, also when opening or reading
  // throws.
  cairn::TScopeExit Closed([&Query] { Query->Close(); });
  Query->ParamByName("Field_Name").SetAsString(AsciiUpperCase(FieldName));
  Module.OpenQuery(*Query);
  for (Query->First(); !Query->Eof(); Query->Next())
    Choices.emplace_back(Query->FieldByName("Field_Choice")->AsString(),
                         Query->FieldByName("Field_Code")->AsString());
  return Choices;
}

}  // namespace bv
