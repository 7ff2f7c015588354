/*
 * Edits one row of a billing table through a private table object, so the list's position and
 * other open windows are not disturbed. The constructor wires table, rules, data source and
 * buttons, a derived constructor adds controls, and the list then calls StartNew or StartEdit
 * before showing the window. Controls are registered by field name, which lets a refusal raised
 * while posting find its way back to the right control. OK, Cancel and the window's close button
 * all end in closeEvent, where FClosing tells whether the row has already been dealt with.
 */
#include "billing/ui/form_billing_edit.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "billing/ui/form_billing_list.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/table.h"
#include "lists/data_module_lists.h"

namespace bv {

using namespace cairn;

TFormBillingEdit::TFormBillingEdit(TDataModule1& Core, const TBillingListMember& Member,
                                   QWidget* Parent)
    : QWidget(Parent, Qt::Window), FCore(Core) {
  // The window frees itself once closed, so whoever made it must not delete it after that or keep
  // a plain pointer to it.
  setAttribute(Qt::WA_DeleteOnClose);
  FRules = std::make_unique<TBillingListRules>(Core, Member);
  FTable = NewModuleTable(Core, "Table1", Member.TableName);
  // The rules run inside every Post of this table, whichever path leads there, and refuse a row by
  // throwing before it is written.
  FTable->SetBeforePost([this](TDataSet& Row) { FRules->BeforePost(Row); });
  FDataSource = std::make_unique<TDataSource>();
  FDataSource->SetName("DataSource1");
  FDataSource->SetDataSet(FTable.get());
  FDataSource->SetOnDataChange([this](TDataSource&, TField*) { UpdateCaption(); });
  FDataSource->SetOnStateChange([this](TDataSource&) { UpdateCaption(); });

  auto* Layout = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName("PageControl1");
  FGeneral = new QWidget(FPages);
  FGeneral->setObjectName("TabGeneral");
  FFields = new QFormLayout(FGeneral);
  FFields->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  FPages->addTab(FGeneral, "General");
  Layout->addWidget(FPages, 1);

  FPanel2 = new QWidget(this);
  FPanel2->setObjectName("Panel2");
  auto* Buttons = new QHBoxLayout(FPanel2);
  Buttons->setContentsMargins(0, 0, 0, 0);
  Buttons->addStretch(1);
  FOK = new QPushButton("&OK", FPanel2);
  FOK->setObjectName("btnOK");
  FOK->setDefault(true);
  FCancel = new QPushButton("&Cancel", FPanel2);
  FCancel->setObjectName("btnCancel");
  Buttons->addWidget(FOK);
  Buttons->addWidget(FCancel);
  Layout->addWidget(FPanel2);
  FPanel2->installEventFilter(this);
  connect(FOK, &QPushButton::clicked, this, [this] { OK(); });
  connect(FCancel, &QPushButton::clicked, this, [this] { CancelRow(); });
  auto* Escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(Escape, &QShortcut::activated, this, [this] { CancelRow(); });
  // Only those who may change data save.
  FOK->setEnabled(Core.Allows(rkWrite));

  setWindowTitle(ToQString(Member.EditCaption));
  // The table opens after its handlers are in place but before a derived constructor has run, so a
  // caption update raised here reaches this class's UpdateCaption, not an override.
  FTable->Open();
  resize(sizeHint().expandedTo(QSize(380, 160)));
  FClientSize = size();
}

TFormBillingEdit::~TFormBillingEdit() {
  // The controls go before the data source they read.
  for (QWidget* Child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete Child;
  // A row still being edited is given up before the table goes. The window can be destroyed
  // without closeEvent, for example together with its parent.
  if (FTable->Active() && Editing(*FTable)) FTable->Cancel();
}

namespace {

TDBEdit* NewFieldEdit(QWidget* Parent, TDataSource& Source, const std::string& Field,
                      const QString& Hint, bool ReadOnly) {
  auto* Edit = new TDBEdit(Parent);
  // The name is built from the field, so "BankName" gives "DBEditBankName".
  Edit->setObjectName(ToQString("DBEdit" + Field));
  Edit->SetDataSource(&Source);
  Edit->SetDataField(Field);
  if (!Hint.isEmpty()) Edit->setToolTip(Hint);
  if (ReadOnly) Edit->SetReadOnly(true);
  return Edit;
}

}  // namespace

TDBEdit* TFormBillingEdit::AddEdit(const QString& Label, const std::string& Field,
                                   const QString& Hint) {
  TDBEdit* Edit = NewFieldEdit(FGeneral, *FDataSource, Field, Hint, !FCore.Allows(rkWrite));
  AddControl(Label, Edit, Field);
  return Edit;
}

TDBEdit* TFormBillingEdit::AddEditWithButton(const QString& Label, const std::string& Field,
                                             const char* ButtonName, const QString& ButtonHint,
                                             std::function<void()> Command) {
  auto* Row = new QWidget(FGeneral);
  auto* Line = new QHBoxLayout(Row);
  Line->setContentsMargins(0, 0, 0, 0);
  TDBEdit* Edit = NewFieldEdit(Row, *FDataSource, Field, {}, !FCore.Allows(rkWrite));
  auto* Button = new QToolButton(Row);
  Button->setObjectName(ButtonName);
  Button->setText("...");
  Button->setToolTip(ButtonHint);
  Line->addWidget(Edit, 1);
  Line->addWidget(Button);
  AddControl(Label, Edit, Field, Row);
  const auto Follow = [Edit, Button] { Button->setEnabled(!Edit->text().isEmpty()); };
  // Button is the context object, so the connection ends with it and Follow cannot reach a deleted
  // button.
  connect(Edit, &QLineEdit::textChanged, Button, Follow);
  // The signal reports changes only, so the first state is set by hand; an edit that starts empty
  // starts with its button disabled.
  Follow();
  connect(Button, &QToolButton::clicked, this, [this, Command = std::move(Command)] {
    try {
      Command();
    } catch (const std::exception& E) {
      FCore.Prompt().Show(pkError, E.what());
    }
  });
  return Edit;
}

void TFormBillingEdit::AddControl(const QString& Label, QWidget* Control, const std::string& Field,
                                  QWidget* Row) {
  auto* Caption = new QLabel(Label, FGeneral);
  Caption->setBuddy(Control);
  // Without a Row the control itself is laid out. With one, the layout gets the wrapper while
  // label, focus and key filter still belong to the control.
  FFields->addRow(Caption, Row ? Row : Control);
  FControls[Field] = Control;
  Control->installEventFilter(this);
}

void TFormBillingEdit::SetControlOf(const std::string& Field, QWidget* Control) {
  // Only the focus target changes; unlike AddControl this installs no key filter, so Enter is
  // handled here only if the control was also added there.
  FControls[Field] = Control;
}

QWidget* TFormBillingEdit::ControlOf(const std::string& Field) const {
  const auto It = FControls.find(Field);
  return It == FControls.end() ? nullptr : It->second;
}

void TFormBillingEdit::StartNew() {
  FTable->Append();
  UpdateCaption();
}

bool TFormBillingEdit::StartEdit(int32_t ID) {
  // The row is found but not put into edit mode, so a window that is only looked at closes without
  // a question. False means that the row is no longer in the table.
  const bool Found = FTable->Locate(FRules->Member().IDField, Variant(ID), {});
  UpdateCaption();
  return Found;
}

void TFormBillingEdit::UpdateCaption() {
  // The data source's events can arrive while the table is closed, when there is no row to name.
  if (!FTable->Active()) return;
  setWindowTitle(ToQString(FRules->Caption(*FTable)));
}

void TFormBillingEdit::Refuse(const std::string& Field, std::string_view Message) {
  // The General page is the fallback for a field without a control. The loop then switches to the
  // page holding the control, because a control on a hidden page cannot take the focus at once.
  FPages->setCurrentWidget(FGeneral);
  if (QWidget* Control = ControlOf(Field)) {
    // The page that holds the control, where a window has more than one.
    for (int Page = 0; Page < FPages->count(); ++Page)
      if (FPages->widget(Page)->isAncestorOf(Control)) FPages->setCurrentIndex(Page);
    Control->show();
    Control->setFocus(Qt::OtherFocusReason);
  }
  FCore.Prompt().Show(pkError, Message);
}

bool TFormBillingEdit::OK() {
  TCairnTable& Row = *FTable;
  // A row that was only browsed skips posting and goes straight on to closing.
  if (Editing(Row)) {
    try {
      Row.Post();
      Row.FlushBuffers();
    } catch (const EBillingFieldRefused& E) {
      Refuse(E.FieldName(), E.what());
      return false;
    } catch (const EAbort&) {
      return false;  // a value its field refused, told at its control
    } catch (const std::exception& E) {
      // A member without a text of its own passes the engine's on.
      if (IsDuplicateKeyError(E) && !FRules->Member().DuplicateText.empty())
        Refuse(FRules->Member().NameField, FRules->Member().DuplicateText);
      else
        FCore.Prompt().Show(pkError, E.what());
      return false;
    }
  }
  // FList becomes null when the list is destroyed, so this window may outlive it. GotoID also
  // refreshes the list, which has a table of its own and has to read the posted row.
  if (FList && !Row.IsEmpty()) {
    try {
      FList->GotoID(Row.FieldByName(FRules->Member().IDField)->AsInteger());
    } catch (const std::exception&) {
      // The list finds its row again when it is next refreshed.
    }
  }
  // Set before close(), so that closeEvent does not ask about a row already posted. The window is
  // deleted later by the event loop, which is why returning a value after close() still works.
  FClosing = true;
  close();
  return true;
}

void TFormBillingEdit::CancelRow() {
  if (FTable->Active() && Editing(*FTable)) FTable->Cancel();
  FClosing = true;
  close();
}

bool TFormBillingEdit::MayClose() {
  TCairnTable& Row = *FTable;
  if (!Row.Active() || !Editing(Row)) return true;
  // What the controls hold belongs to the row before it is judged changed.
  try {
    // A control may hold typed text that has not reached its field yet; without this step Modified
    // could miss it and a new row would be dropped silently. A refused value keeps the window
    // open.
    Row.UpdateRecord();
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& E) {
    FCore.Prompt().Show(pkError, E.what());
    return false;
  }
  if (Row.State() == dsInsert && !Row.Modified()) {
    Row.Cancel();
    return true;
  }
  switch (FCore.Prompt().Ask(pkConfirmation, SaveChangesText,
                             static_cast<TPromptButtons>(pbYes | pbNo | pbCancel))) {
    case paYes:
      // OK closes the window itself. If posting fails it has already shown why, and false keeps
      // the window open with the row still in hand.
      if (!OK()) return false;
      return true;
    case paNo:
      Row.Cancel();
      return true;
    default:
      return false;
  }
}

void TFormBillingEdit::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  // Restoring a minimized window also sends a show event, but a spontaneous one; page and focus
  // then stay where the user left them.
  if (Event->spontaneous()) return;
  FPages->setCurrentWidget(FGeneral);
  if (QWidget* Name = NameControl()) Name->setFocus(Qt::OtherFocusReason);
}

void TFormBillingEdit::closeEvent(QCloseEvent* Event) {
  if (!FClosing && !MayClose()) {
    Event->ignore();
    return;
  }
  // OK may have closed the window already inside the question.
  FClosing = true;
  Event->accept();
}

bool TFormBillingEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FPanel2 && Event->type() == QEvent::MouseButtonDblClick) {
    resize(FClientSize);
    return true;
  }
  if (Event->type() != QEvent::KeyPress) return QWidget::eventFilter(Watched, Event);
  const auto* Key = static_cast<QKeyEvent*>(Event);
  if (Key->key() != Qt::Key_Return && Key->key() != Qt::Key_Enter)
    return QWidget::eventFilter(Watched, Event);
  // Enter moves on, as staff type a row through; a memo and an open list keep it.
  if (qobject_cast<QPlainTextEdit*>(Watched) || qobject_cast<QTextEdit*>(Watched)) return false;
  if (auto* Combo = qobject_cast<QComboBox*>(Watched); Combo && Combo->view()->isVisible())
    return false;
  focusNextChild();
  // True consumes the key, so the control does not act on Enter as well.
  return true;
}

}  // namespace bv
