/*
 * Fills combo boxes from lookup tables and opens the list windows that belong to them. The two
 * fill functions reread the table and store each row's ID, as text, beside its name, which is what
 * ChooseByKey later searches for. ConnectLookupButton defers to OpenLookupList at each click, and
 * that function reuses a window already made before it asks for a new one. The notes memo and the
 * clearing of a field are separate helpers for the same edit windows.
 */
#include "billing/ui/billing_lookup_lists.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/multi_select_grid.h"
#include "app/ui/qt_text.h"
#include "billing/ar_system_routines.h"
#include "billing/dm_look_ups.h"
#include "billing/ui/form_billing_list.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"

namespace bv {

using namespace cairn;

void FillLookupCombo(TDBComboBox& Combo, TCairnTable& LookUp, const std::string& IDField,
                     const std::string& NameField) {
  TdmLookUps::OpenLookUp(LookUp);
  LookUp.Refresh();
  // Emptying and refilling would otherwise signal index changes, which connected code could take
  // for a choice by the user.
  QSignalBlocker Quiet(&Combo);
  Combo.clear();
  for (LookUp.First(); !LookUp.Eof(); LookUp.Next())
    Combo.addItem(ToQString(LookUp.FieldByName(NameField)->AsString()),
                  ToQString(LookUp.FieldByName(IDField)->AsString()));
}

void FillChoiceCombo(QComboBox& Combo, TCairnTable& LookUp, const char* Key, const char* Name) {
  TdmLookUps::OpenLookUp(LookUp);
  LookUp.Refresh();
  // Read before the clear, which would lose it.
  const QVariant Kept = Combo.currentData();
  QSignalBlocker Quiet(&Combo);
  Combo.clear();
  Combo.addItem(QString(), QVariant());
  for (LookUp.First(); !LookUp.Eof(); LookUp.Next())
    Combo.addItem(ToQString(LookUp.FieldByName(Name)->AsString()),
                  ToQString(LookUp.FieldByName(Key)->AsString()));
  // findData gives -1 for a key that has gone from the table, and max turns that into 0, the empty
  // entry.
  Combo.setCurrentIndex(std::max(0, Combo.findData(Kept)));
}

void ChooseByKey(QComboBox& Combo, const QString& Key) {
  Combo.setCurrentIndex(Key.isEmpty() ? 0 : std::max(0, Combo.findData(Key)));
}

TFormBillingList* OpenLookupList(TDataModule1& Core, QWidget* Owner, const char* ComponentName,
                                 const char* SecurityName,
                                 const std::function<TFormBillingList*(QWidget* Owner)>& Make,
                                 const TField* Value) {
  // Checked before anything else, so a refusal that throws leaves neither a new window nor a wait
  // cursor behind.
  SecurityCheck(Core, SecurityName, "", rkRead);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Puts the cursor back on every way out, also when Make or a table call below throws.
  struct TRestore {
    ~TRestore() { QApplication::restoreOverrideCursor(); }
  } Restore;
  TFormBillingList* List = nullptr;
  if (Owner) List = Owner->findChild<TFormBillingList*>(ComponentName, Qt::FindDirectChildrenOnly);
  // Owner's direct children come first, then the application's top-level windows. A window with
  // the right name but another type casts to null, so the search goes on past it.
  for (QWidget* Window : QApplication::topLevelWidgets())
    if (!List && Window->objectName() == ComponentName)
      List = qobject_cast<TFormBillingList*>(Window);
  if (!List) List = Make(Owner);
  if (List->isMinimized()) List->showNormal();
  // Qt sends no show event to a window that is already visible, so its show run is called
  // directly; for a hidden one, show() below brings the event.
  if (List->isVisible()) List->FormShow();
  List->show();
  List->raise();
  List->activateWindow();
  // No field, an empty field and an ID that is not in the list all end on the first row.
  if (Value == nullptr || Value->IsNull() || !List->GotoID(Value->AsInteger())) {
    List->Table1().First();
    List->DBGrid1()->Reload();
  }
  return List;
}

TDBRichEdit* AddNotesMemo(QWidget& Page, TDataSource& Source, const std::string& Field,
                          bool ReadOnly) {
  auto* Layout = new QVBoxLayout(&Page);
  auto* Memo = new TDBRichEdit(&Page);
  Memo->setObjectName("DBMemoNotes");
  Memo->SetDataSource(&Source);
  Memo->SetDataField(Field);
  Memo->SetReadOnly(ReadOnly);
  Layout->addWidget(Memo);
  auto* WordWrap = new QAction("Word Wrap", Memo);
  WordWrap->setObjectName("WordWrap1");
  WordWrap->setCheckable(true);
  const auto Wrap = [Memo](bool On) {
    Memo->setLineWrapMode(On ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    Memo->setHorizontalScrollBarPolicy(On ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  };
  QObject::connect(WordWrap, &QAction::toggled, Memo, Wrap);
  WordWrap->setChecked(true);
  Wrap(true);
  Memo->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(Memo, &QWidget::customContextMenuRequested, Memo,
                   [Memo, WordWrap](const QPoint& At) {
                     // The menu lives only for this request. The action belongs to the memo, so
                     // its tick survives from one menu to the next.
                     QMenu Menu(Memo);
                     Menu.addAction(WordWrap);
                     Menu.exec(Memo->mapToGlobal(At));
                   });
  return Memo;
}

void ConnectLookupButton(QAbstractButton& Button, TDataModule1& Core, QWidget* Owner,
                         const char* ComponentName, const char* SecurityName,
                         std::function<TFormBillingList*(QWidget* Owner)> Make,
                         std::function<const TField*()> Value) {
  // The button is the connection's context, so the connection ends with it. The two names are kept
  // as bare pointers and must outlive the button, as string literals do; Core and Owner must still
  // exist at a click too.
  QObject::connect(&Button, &QAbstractButton::clicked, &Button,
                   [&Core, Owner, ComponentName, SecurityName, Make, Value] {
                     try {
                       // Value() is called at the click, not at connection, so the list opens on
                       // the value the row has then.
                       OpenLookupList(Core, Owner, ComponentName, SecurityName, Make, Value());
                     } catch (const EAbort&) {
                     } catch (const std::exception& E) {
                       Core.Prompt().Show(pkError, E.what());
                     }
                   });
}

void ClearLookupField(TField& Field) {
  TDataSet& Row = *Field.DataSet();
  // A row already in edit or insert keeps its state and its other pending changes. Nothing is
  // posted here, so the emptied value remains part of the unsaved row.
  if (Row.State() != dsEdit && Row.State() != dsInsert) Row.Edit();
  Field.Clear();
}

}  // namespace bv
