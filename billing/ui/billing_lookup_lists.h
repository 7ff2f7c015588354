#pragma once
// What the billing edit windows share about their lookup lists: a combo box of a lookup
// table's names keyed by its IDs, and the button beside it that opens the table's own billing
// list, found again by its component name or made once (owned by the billing main window) and
// shown on the row's value (its first row when the value is not there).
//
//   FillLookupCombo(*Currency, *LookUps->tblCurrency, "CurrencyID", "CurrencyName");
//   OpenLookupList(Core(), parentWidget(), "frmCurrencies", "Currencies",
//                  [&](QWidget* Owner) { return new TfrmCurrencies(Core(), Owner); },
//                  Table().FieldByName("CurrencyID"));

#include <functional>
#include <string>

class QAbstractButton;
class QComboBox;
class QString;
class QWidget;

namespace cairn {
class TCairnTable;
class TDataSource;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDBComboBox;
class TDBRichEdit;
class TFormBillingList;

// The combo's items: the lookup table's names with their IDs, read again (the table opened when
// it is closed).
void FillLookupCombo(TDBComboBox& Combo, cairn::TCairnTable& LookUp, const std::string& IDField,
                     const std::string& NameField);

// A filter or find dialog's choice box: an empty first entry (nothing chosen), then the lookup
// table's names keyed by Key; the choice made stays when the names are read again.
void FillChoiceCombo(QComboBox& Combo, cairn::TCairnTable& LookUp, const char* Key,
                     const char* Name);
// Selects the entry of that key (the empty one for "" or a key not there).
void ChooseByKey(QComboBox& Combo, const QString& Key);

// The list window of that component name among Owner's windows or the application's, made by
// Make when there is none; asked of the access check (SecurityName), restored when minimised,
// its show run again when visible, shown and moved to Value's ID.
TFormBillingList* OpenLookupList(TDataModule1& Core, QWidget* Owner, const char* ComponentName,
                                 const char* SecurityName,
                                 const std::function<TFormBillingList*(QWidget* Owner)>& Make,
                                 const cairn::TField* Value);

// A notes memo filling the page, with its pop-up entry "Word Wrap" (action "WordWrap1", ticked
// at first): wrapping shows only the vertical scroll bar, no wrapping both.
TDBRichEdit* AddNotesMemo(QWidget& Page, cairn::TDataSource& Source, const std::string& Field,
                          bool ReadOnly);

// Opens the list (as OpenLookupList) on the field's value when the button is clicked; an error
// is shown, a refusal already told passes.
void ConnectLookupButton(QAbstractButton& Button, TDataModule1& Core, QWidget* Owner,
                         const char* ComponentName, const char* SecurityName,
                         std::function<TFormBillingList*(QWidget* Owner)> Make,
                         std::function<const cairn::TField*()> Value);

// Empties the field (the row put in edit first), as the Delete key in a lookup combo does.
void ClearLookupField(cairn::TField& Field);

}  // namespace bv
