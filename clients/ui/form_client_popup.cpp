/*
 * Shows and edits one client's pop-up note, both through the row of QueryGetClientAlert. The
 * window copies that row into its text and labels when ShowPopUp is called, so it must be called
 * again after the row changes. Its "!" blinks from a timer that runs while the window is shown and
 * that a click on the pane or the text stops or restarts. The editor loads the note each time it
 * is shown and, when accepted, puts the text in the row's edit buffer; it does not post the row
 * itself.
 */
#include "clients/ui/form_client_popup.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/ui/qt_text.h"
#include "clients/alerts_rules.h"
#include "clients/ui/dialog_support.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"

namespace bv {

// Customized window hints with only the title requested give a title bar without the usual close
// button.
TFormClientPopUp::TFormClientPopUp(TDataModule1& Module, QWidget* Parent)
    : QWidget(Parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FModule(Module) {
  setObjectName("FormClientPopUp");
  setWindowTitle(ToQString(PopUpCaption));
  resize(420, 150);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  auto* Body = new QHBoxLayout;
  FBang = new QLabel("!", this);
  FBang->setObjectName("PanelBang");
  FBang->setAlignment(Qt::AlignCenter);
  FBang->setFixedWidth(48);
  FBang->setAutoFillBackground(true);
  QFont Big = FBang->font();
  Big.setPointSize(28);
  Big.setBold(true);
  FBang->setFont(Big);
  FBang->installEventFilter(this);
  FText = new QTextEdit(this);
  FText->setObjectName("DBMemoPopUp");
  FText->setReadOnly(true);
  FText->setAlignment(Qt::AlignCenter);
  // Mouse events inside a text edit go to its viewport, so the filter has to sit there.
  FText->viewport()->installEventFilter(this);
  Body->addWidget(FBang);
  Body->addWidget(FText, 1);
  Layout->addLayout(Body, 1);
  auto* Strip = new QHBoxLayout;
  Strip->setContentsMargins(6, 2, 6, 2);
  FCreatedBy = new QLabel(this);
  FCreatedBy->setObjectName("LabelCreatedBy");
  FLastUpdated = new QLabel(this);
  FLastUpdated->setObjectName("LabelLastUpdated");
  FLastUpdated->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Strip->addWidget(FCreatedBy);
  Strip->addWidget(FLastUpdated);
  Layout->addLayout(Strip);
  FTimer.setInterval(500);
  // Each tick swaps the two looks, white on red and red on the window's colour, so a full blink
  // takes one second.
  connect(&FTimer, &QTimer::timeout, this, [this] {
    FLit = !FLit;
    QPalette P = FBang->palette();
    P.setColor(QPalette::Window, FLit ? QColor(Qt::red) : palette().color(QPalette::Window));
    P.setColor(QPalette::WindowText, FLit ? QColor(Qt::white) : QColor(Qt::red));
    FBang->setPalette(P);
  });
  // The pane starts lit, matching FLit's initial true.
  QPalette P = FBang->palette();
  P.setColor(QPalette::Window, Qt::red);
  P.setColor(QPalette::WindowText, Qt::white);
  FBang->setPalette(P);
}

void TFormClientPopUp::ShowPopUp() {
  cairn::TCairnQuery& PopUp = FModule.Query("QueryGetClientAlert");
  // Without a row the fields are emptied, or the previous client's note would stay in view.
  if (!PopUp.Active() || PopUp.IsEmpty()) {
    FText->clear();
    FCreatedBy->clear();
    FLastUpdated->clear();
    return;
  }
  FText->setPlainText(ToQString(PopUp.FieldByName("Note")->AsString()));
  // Alignment applies to the selected paragraphs, so all are selected first; moving the cursor
  // then drops the selection and scrolls to the top.
  FText->selectAll();
  FText->setAlignment(Qt::AlignCenter);
  FText->moveCursor(QTextCursor::Start);
  // Paragraphs are counted, not wrapped lines: a long note in one paragraph gets a scroll bar only
  // when it needs one.
  FText->setVerticalScrollBarPolicy(FText->document()->blockCount() >= 3 ? Qt::ScrollBarAlwaysOn
                                                                         : Qt::ScrollBarAsNeeded);
  FCreatedBy->setText(ToQString("Created by " + PopUp.FieldByName("User")->AsString()));
  const cairn::TField& Updated = *PopUp.FieldByName("Last_Update");
  FLastUpdated->setText(
      ToQString("Last Updated " +
                (Updated.IsNull() ? std::string() : cairn::DateToStr(Updated.AsDateTime()))));
}

void TFormClientPopUp::ToggleBlinking() {
  if (FTimer.isActive()) {
    FTimer.stop();
    // Stopped lit, so the "!" stays readable.
    QPalette P = FBang->palette();
    P.setColor(QPalette::Window, Qt::red);
    P.setColor(QPalette::WindowText, Qt::white);
    FBang->setPalette(P);
    // FLit must match the lit colours, so that the first tick after a restart turns the pane dark.
    FLit = true;
  } else {
    FTimer.start();
  }
}

QString TFormClientPopUp::Text() const {
  return FText->toPlainText();
}
QString TFormClientPopUp::CreatedBy() const {
  return FCreatedBy->text();
}
QString TFormClientPopUp::LastUpdated() const {
  return FLastUpdated->text();
}

void TFormClientPopUp::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  RestoreDialogPosition(*this, "ClientPopUp", FModule);
  // Blinking starts again at each showing, even if a click had stopped it before the window was
  // hidden.
  FTimer.start();
}

void TFormClientPopUp::hideEvent(QHideEvent* Event) {
  StoreDialogPosition(*this, "ClientPopUp", FModule);
  FTimer.stop();
  QWidget::hideEvent(Event);
}

void TFormClientPopUp::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // Each label gets half the width less 10: 420 / 2 - 10 = 200. The floor of 10 keeps the width
  // positive in a very narrow window.
  const int Half = width() / 2 - 10;
  FCreatedBy->setFixedWidth(std::max(Half, 10));
  FLastUpdated->setFixedWidth(std::max(Half, 10));
}

bool TFormClientPopUp::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease &&
      (Watched == FBang || Watched == FText->viewport()))
    ToggleBlinking();
  // The event is passed on, so the text can still be selected and scrolled.
  return QWidget::eventFilter(Watched, Event);
}

// ---- The editor

TFormEditAlertPopUp::TFormEditAlertPopUp(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormEditAlertPopUp");
  resize(420, 200);
  auto* Layout = new QVBoxLayout(this);
  FMemo = new QPlainTextEdit(this);
  FMemo->setObjectName("DBMemoPopUp");
  Layout->addWidget(FMemo, 1);
  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* OK = Buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  Buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("ButtonCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

// The title and note are read here and not in the constructor, so they belong to the client who is
// current when the editor appears.
void TFormEditAlertPopUp::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  const cairn::TCairnTable& Client = FModule.Table("TableClients");
  setWindowTitle(ToQString("Pop-Up Alert for " + Client.FieldByName("FIRST_NAME")->AsString() +
                           " " + Client.FieldByName("LAST_NAME")->AsString()));
  cairn::TCairnQuery& PopUp = FModule.Query("QueryGetClientAlert");
  FMemo->setPlainText(PopUp.Active() ? ToQString(PopUp.FieldByName("Note")->AsString())
                                     : QString());
  FMemo->setFocus();
}

// OK, Cancel and Escape all end in done, which makes it the one place to store the text.
void TFormEditAlertPopUp::done(int Result) {
  cairn::TCairnQuery& PopUp = FModule.Query("QueryGetClientAlert");
  if (Result == Accepted && PopUp.Active()) {
    // The note is cut to 250 bytes of the converted text: 300 bytes lose the last 50.
    const std::string Text = FromQString(FMemo->toPlainText()).substr(0, 250);
    // An unchanged note does not put the row into editing.
    if (Text != PopUp.FieldByName("Note")->AsString()) {
      // A row already being edited is used as it is.
      if (!Editing(PopUp)) PopUp.Edit();
      PopUp.FieldByName("Note")->SetAsString(Text);
    }
  }
  QDialog::done(Result);
}

}  // namespace bv
