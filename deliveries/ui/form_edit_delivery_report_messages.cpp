/*
 * Edits two rich-text fields of one configuration row through bound editors, with a tool bar whose
 * formatting commands go to the editor that Editing picks. FormShow notes whether the table was
 * open and opens it if not; OK, Cancel, the close box and the destructor all come to
 * CloseConfigIfOpened, which undoes that opening at most once. Text has to be moved from the
 * editors to the record with UpdateRecord before the row's state is tested or the row is posted.
 */
#include "deliveries/ui/form_edit_delivery_report_messages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/rtf_codec.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/table.h"

namespace bv {

TFormEditDeliveryReportMessages::TFormEditDeliveryReportMessages(TDataModule1& Module,
                                                                 QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormEditDeliveryReportMessages");
  setWindowTitle("Delivery Report Messages");
  auto* Layout = new QVBoxLayout(this);
  auto* Prompt = new QLabel(
      "Edit the messages here to be displayed at the top and bottom of the Daily Run report", this);
  Prompt->setObjectName("LabelPrompt");
  Prompt->setToolTip("The messages, if any, will continue to appear until they are removed.");
  Prompt->setWordWrap(true);
  Layout->addWidget(Prompt);

  auto* Bar = new QToolBar(this);
  Bar->setObjectName("ToolBarFormat");
  Layout->addWidget(Bar);
  // Builds a captioned box with one bound editor. Both editors get the same data source and so
  // share one row, which is why a single Post or Cancel settles both texts.
  auto Editor = [this, Layout](const char* Caption, const char* Name, const char* Field) {
    auto* Group = new QGroupBox(Caption, this);
    auto* GroupLayout = new QVBoxLayout(Group);
    auto* Edit = new TDBRichEdit(Group);
    Edit->setObjectName(Name);
    Edit->SetDataSource(&FModule.DataSource("DataSourceConfig"));
    Edit->SetDataField(Field);
    Edit->setToolTip("The messages, if any, will continue to appear until they are removed.");
    GroupLayout->addWidget(Edit);
    Layout->addWidget(Group, 1);
    return Edit;
  };
  FTop = Editor("Top of Report", "DBRichEditTop", "DELIV_REPORT_MSG_TOP");
  FBottom = Editor("Bottom of Report", "DBRichEditBottom", "DELIV_REPORT_MSG_BOT");
  // Starting with the top editor gives Editing an answer before either editor has had the focus.
  FLastFocused = FTop;
  // Remembers the editor when the focus moves on to a button. The pointer is compared with the two
  // editors before the cast, so the cast holds.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
    if (Now == FTop || Now == FBottom) FLastFocused = static_cast<TDBRichEdit*>(Now);
  });

  // Makes one tool bar command. Do is copied into the inner lambda because that lambda lives on
  // after the constructor returns; an empty Key means no shortcut.
  auto Add = [this, Bar](const char* Name, const QString& Text, const char* Key,
                         std::function<void(QTextEdit&)> Do) {
    QAction* A = Bar->addAction(Text);
    A->setObjectName(Name);
    if (*Key) A->setShortcut(QKeySequence(Key));
    A->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(A, &QAction::triggered, this, [this, Do] {
      if (QTextEdit* Edit = Editing()) Do(*Edit);
    });
    return A;
  };
  QAction* Font = Bar->addAction("&Font...");
  Font->setObjectName("ActionSelectFont");
  connect(Font, &QAction::triggered, this,
          &TFormEditDeliveryReportMessages::ActionSelectFontExecute);
  Bar->addSeparator();
  // The format carries only the weight, so merging it leaves the family, size and slant of mixed
  // text alone. Any weight of Bold or more counts as bold and goes back to Normal.
  Add("ActionBold", "&Bold", "Ctrl+B", [](QTextEdit& E) {
    QTextCharFormat F;
    F.setFontWeight(E.currentCharFormat().fontWeight() >= QFont::Bold ? QFont::Normal
                                                                      : QFont::Bold);
    E.mergeCurrentCharFormat(F);
  });
  Add("ActionItalic", "&Italic", "Ctrl+I", [](QTextEdit& E) {
    QTextCharFormat F;
    F.setFontItalic(!E.currentCharFormat().fontItalic());
    E.mergeCurrentCharFormat(F);
  });
  Add("ActionUnderline", "&Underline", "Ctrl+U", [](QTextEdit& E) {
    QTextCharFormat F;
    F.setFontUnderline(!E.currentCharFormat().fontUnderline());
    E.mergeCurrentCharFormat(F);
  });
  Bar->addSeparator();
  Add("ActionAlignLeft", "Align &Left", "", [](QTextEdit& E) { E.setAlignment(Qt::AlignLeft); });
  Add("ActionAlignCenter", "C&enter", "", [](QTextEdit& E) { E.setAlignment(Qt::AlignHCenter); });
  Add("ActionAlignRight", "Align &Right", "", [](QTextEdit& E) { E.setAlignment(Qt::AlignRight); });
  Add("ActionBullets", "Bull&ets", "", [](QTextEdit& E) { RichTextToggleBullets(E); });
  Bar->addSeparator();
  Add("ActionCut", "Cu&t", "Ctrl+X", [](QTextEdit& E) { E.cut(); });
  Add("ActionCopy", "C&opy", "Ctrl+C", [](QTextEdit& E) { E.copy(); });
  Add("ActionPaste", "&Paste", "Ctrl+V", [](QTextEdit& E) { E.paste(); });
  // The editors keep their own bold, italic, underline and clipboard keys: the bar's would
  // clash with them inside an editor.
  for (QAction* A : Bar->actions()) A->setShortcutContext(Qt::WidgetShortcut);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  auto* OK = new QPushButton("&OK", this);
  OK->setObjectName("BitBtnOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("BitBtnCancel");
  Cancel->setAutoDefault(false);
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(OK, &QPushButton::clicked, this, &TFormEditDeliveryReportMessages::BitBtnOKClick);
  connect(Cancel, &QPushButton::clicked, this, &TFormEditDeliveryReportMessages::BitBtnCancelClick);
  // Cancelling the font choice gives up the whole change. Cancelling only the colour choice
  // returns an invalid colour, so the old colour stays and the font is still applied.
  FontDialog = [this](QFont& Chosen, QColor& Colour) {
    bool OK = false;
    Chosen = QFontDialog::getFont(&OK, Chosen, this);
    if (!OK) return false;
    const QColor Picked = QColorDialog::getColor(Colour, this, "Font Colour");
    if (Picked.isValid()) Colour = Picked;
    return true;
  };
  resize(780, 500);
}

// The child editors outlive this body, as the base destructor deletes them. They are detached
// first so that closing the table no longer concerns them; the close does nothing if done has
// already made it.
TFormEditDeliveryReportMessages::~TFormEditDeliveryReportMessages() {
  FTop->SetDataSource(nullptr);
  FBottom->SetDataSource(nullptr);
  CloseConfigIfOpened();
}

QAction* TFormEditDeliveryReportMessages::Action(const char* Name) const {
  return findChild<QAction*>(Name);
}

// The result is one of the two editors: the one with the focus in this dialog, or else the last
// that had it.
QTextEdit* TFormEditDeliveryReportMessages::Editing() const {
  QWidget* Focus = focusWidget();
  if (Focus == FTop || Focus == FBottom) return static_cast<QTextEdit*>(Focus);
  return FLastFocused;
}

// Spontaneous events come from the window system, for example when a minimised window returns.
// FShown limits FormShow to once: a second run would find the table open, set lConfigOpen and so
// keep the table from being closed at the end.
void TFormEditDeliveryReportMessages::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Event->spontaneous() || FShown) return;
  FShown = true;
  FormShow();
}

void TFormEditDeliveryReportMessages::FormShow() {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  // Noted before the table is opened, since afterwards the answer would be true in either case.
  lConfigOpen = Config.Active();
  try {
    if (!lConfigOpen) FModule.OpenTable(Config, false);
  } catch (const std::exception& E) {
    LogError("TFormEditDeliveryReportMessages.FormShow", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  FTop->setFocus();
}

// Both editors are written to the record before the state is tested, and a row not in edit is left
// unposted. Any failure leaves the dialog open with the text in it; EAbort does so without a
// message. Post must come before accept, because accept leads to done, which cancels what is still
// pending when it closes the table.
void TFormEditDeliveryReportMessages::BitBtnOKClick() {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  try {
    FTop->UpdateRecord();
    FBottom->UpdateRecord();
    if (Config.Active() && Config.State() == cairn::dsEdit) Config.Post();
  } catch (const cairn::EAbort&) {
    return;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  accept();
}

void TFormEditDeliveryReportMessages::BitBtnCancelClick() {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  // If the table was open before the dialog, CloseConfigIfOpened leaves it alone, so the edit has
  // to be dropped here.
  if (Config.Active() && Config.State() == cairn::dsEdit) Config.Cancel();
  reject();
}

void TFormEditDeliveryReportMessages::closeEvent(QCloseEvent* Event) {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  // Moves the typed text into the record first, so that the question below depends on the row's
  // state with that text included.
  FTop->UpdateRecord();
  FBottom->UpdateRecord();
  if (Config.Active() && Config.State() == cairn::dsEdit) {
    switch (FModule.Prompt().Ask(pkConfirmation, SaveDriverMessagesText,
                                 static_cast<TPromptButtons>(pbYes | pbNo | pbCancel))) {
      case paYes:
        try {
          Config.Post();
        } catch (const std::exception& E) {
          FModule.Prompt().Show(pkError, E.what());
          Event->ignore();
          return;
        }
        break;
      case paNo:
        Config.Cancel();
        break;
      // Cancel, or any answer but Yes and No, keeps the window open with the edit still pending,
      // as does a failed Post above.
      default:
        Event->ignore();
        return;
    }
  }
  CloseConfigIfOpened();
  QDialog::closeEvent(Event);
}

void TFormEditDeliveryReportMessages::done(int Result) {
  CloseConfigIfOpened();
  QDialog::done(Result);
}

void TFormEditDeliveryReportMessages::CloseConfigIfOpened() {
  // Nothing to do if the dialog was not shown and so opened nothing, if the table was open
  // beforehand and others may be using it, or if this has run already.
  if (!FShown || lConfigOpen || FConfigClosed) return;
  // Set before the attempt, so a close that fails is logged once and not repeated by done or the
  // destructor.
  FConfigClosed = true;
  try {
    cairn::TCairnTable& Config = *FModule.TableConfig;
    // A pending edit is dropped before closing, so ending the dialog does not save what the user
    // has not confirmed.
    if (Config.Active() && Config.State() != cairn::dsBrowse) Config.Cancel();
    FModule.CloseTable(Config);
  } catch (const std::exception& E) {
    LogError("TFormEditDeliveryReportMessages.FormClose", E.what());
  }
}

void TFormEditDeliveryReportMessages::ActionSelectFontExecute() {
  // The top editor's selection when it has one, else the bottom editor's.
  TDBRichEdit* Edit = FTop->textCursor().hasSelection() ? FTop : FBottom;
  QFont Font = Edit->currentFont();
  QColor Colour = Edit->textColor();
  if (FontDialog && FontDialog(Font, Colour)) RichTextApplyFont(*Edit, Font, Colour);
}

}  // namespace bv
