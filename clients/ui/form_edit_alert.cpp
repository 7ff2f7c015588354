/*
 * Edits one alert row through a live query of its own. The first show loads the row and the
 * choices; after that, changes in the category, client and text widgets put the query into edit
 * state, and done posts or cancels the alert first and then settles its recipients. The ID and
 * append mode must be set before the dialog is shown, because showEvent reads them. FLoading keeps
 * the widget handlers quiet while the form is filled, and FTerminated makes done skip all saving
 * when the user's rights refuse the window.
 */
#include "clients/ui/form_edit_alert.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "app/ui/rtf_codec.h"
#include "app/user_rights.h"
#include "clients/alerts_rules.h"
#include "clients/notes_rules.h"
#include "clients/ui/frame_alert_options.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

TFormEditAlert::TFormEditAlert(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent),
      FModule(Module),
      FAlert(std::make_unique<cairn::TCairnQuery>()),
      FAlertSource(std::make_unique<cairn::TDataSource>()) {
  setObjectName("FormEditAlert");
  setWindowTitle(ToQString(EditAlertCaption));
  setMinimumSize(720, 480);
  FAlert->SetName("QueryAlert");
  // The query is created here and not taken from the data module, so it must be tied to the
  // module's session and database by name.
  FAlert->SetSessionName(Module.CairnSession1.SessionName());
  FAlert->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  FAlert->SetSQLText("Select * from Notes where Record_ID = :Record_ID");
  // A live result lets Edit and Post write straight back to the Notes row.
  FAlert->SetRequestLive(true);
  // Stamps the row at every post, whichever widget caused the change.
  FAlert->SetBeforePost(
      [](cairn::TDataSet& Row) { Row.FieldByName("Last_Updated")->SetAsDateTime(cairn::Now()); });
  Module.BindErrorHandlers(*FAlert);
  FAlertSource->SetDataSet(FAlert.get());

  auto* Layout = new QVBoxLayout(this);
  auto* Form = new QFormLayout;
  FClient = new QComboBox(this);
  FClient->setObjectName("wwDBLookupComboDlgClient");
  FCategory = new QComboBox(this);
  FCategory->setObjectName("wwDBComboBoxCategory");
  FCategory->setEditable(true);
  auto* ClientLabel = new QLabel("C&lient (optional):", this);
  ClientLabel->setBuddy(FClient);
  auto* CategoryLabel = new QLabel("Ca&tegory:", this);
  CategoryLabel->setBuddy(FCategory);
  Form->addRow(ClientLabel, FClient);
  Form->addRow(CategoryLabel, FCategory);
  Layout->addLayout(Form);
  FNote = new QTextEdit(this);
  FNote->setObjectName("DBRichEditNote");
  FNote->setMinimumHeight(100);
  Layout->addWidget(FNote, 1);
  FOptions = new TFrameAlertOptions(Module, this);
  // A date change in the options frame decides again whether OK may be pressed.
  FOptions->OnDateChanged = [this] { ApplyDateRule(); };
  Layout->addWidget(FOptions);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FOK = new QPushButton("&OK", this);
  FOK->setObjectName("BitBtnOK");
  FOK->setDefault(true);
  // OK stays off until showEvent ends with ApplyDateRule.
  FOK->setEnabled(false);
  auto* Cancel = new QPushButton("&Cancel", this);
  Cancel->setObjectName("BitBtnCancel");
  Cancel->setAutoDefault(false);
  Buttons->addWidget(FOK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  // cWhichButton is set before accept, because accept leads into done, which reads it.
  connect(FOK, &QPushButton::clicked, this, [this] {
    cWhichButton = "OK";
    accept();
  });
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Also runs for each typed letter, as the combo is editable. The text is cut to 15 chars before
  // it goes into the field: "Follow-up needed soon" is stored as "Follow-up neede".
  connect(FCategory, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
    if (FLoading || !FAlert->Active() || FAlert->IsEmpty()) return;
    if (!Editing(*FAlert)) FAlert->Edit();
    FAlert->FieldByName("Category")->SetAsString(FromQString(Text).substr(0, 15));
  });
  // activated comes only from a choice by the user, not from setCurrentIndex. The item's data is
  // the Person_ID, and the blank first item stores 0.
  connect(FClient, &QComboBox::activated, this, [this](int Index) {
    if (FLoading || !FAlert->Active() || FAlert->IsEmpty()) return;
    if (!Editing(*FAlert)) FAlert->Edit();
    FAlert->FieldByName("Person_ID")->SetAsInteger(FClient->itemData(Index).toInt());
  });
  // Typing only opens the edit; the text itself is converted and stored once, in done.
  connect(FNote, &QTextEdit::textChanged, this, [this] {
    if (FLoading || FNote->isReadOnly() || !FAlert->Active() || FAlert->IsEmpty()) return;
    if (!Editing(*FAlert)) FAlert->Edit();
  });
}

TFormEditAlert::~TFormEditAlert() {
  // FOpened is still true when the dialog is destroyed without a completed done. The options frame
  // is a child widget that outlives the members, so it must let go of the data source before that
  // is released.
  if (FOpened) FOptions->Close();
  FAlertSource.reset();
}

void TFormEditAlert::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A dialog can be shown again, for example after being minimized; loading then would overwrite
  // what the user has entered.
  if (FOpened) return;
  FOpened = true;
  if (const QScreen* Screen = screen())
    move(Screen->availableGeometry().center() - rect().center());
  FLoading = true;
  const TAlertWindowRights Rights = AlertWindowRights(FModule.cUserRights);
  if (Rights.Terminate) {
    // Set before reject, which calls done: with it done touches neither the query nor the options,
    // which were not opened.
    FTerminated = true;
    FModule.Prompt().Show(pkError, PermissionsErrorText);
    if (FModule.Hooks().Terminate) FModule.Hooks().Terminate();
    FLoading = false;
    reject();
    return;
  }
  try {
    TNotesRules Notes(FModule);
    for (const std::string& Category : Notes.NoteCategories())
      FCategory->addItem(ToQString(Category));
    // The query is closed before its parameter changes, so that opening it reads the row of the
    // new ID.
    FAlert->Close();
    FAlert->ParamByName("Record_ID").SetAsInteger(nAlertID);
    FModule.OpenQuery(*FAlert);
    // As the combo is editable, a stored category that is not in the list still shows.
    FCategory->setCurrentText(ToQString(FAlert->FieldByName("Category")->AsString()));
    // The clients to choose from, by last and first name.
    cairn::TCairnQuery& Clients = FModule.Query("QueryGeneric");
    // QueryGeneric belongs to the data module, so it is closed before its SQL is replaced and
    // again once the list is copied.
    Clients.Close();
    Clients.SetSQLText(
        "Select Person_ID, Last_Name, First_Name, City, Client_ID, Upper(Last_Name) as L, "
        "Upper(First_Name) as F from Clients order by L, F");
    Clients.Open();
    FClient->addItem(QString(), 0);
    for (Clients.First(); !Clients.Eof(); Clients.Next())
      FClient->addItem(ToQString(Clients.FieldByName("Last_Name")->AsString() + ", " +
                                 Clients.FieldByName("First_Name")->AsString() + "  (" +
                                 Clients.FieldByName("Client_ID")->AsString() + ")"),
                       Clients.FieldByName("Person_ID")->AsInteger());
    Clients.Close();
    const int At = FClient->findData(FAlert->FieldByName("Person_ID")->AsInteger());
    // A Person_ID not in the list falls back to item 0, the blank one.
    FClient->setCurrentIndex(At < 0 ? 0 : At);
    FClient->setEnabled(lAppendMode && !Rights.ReadOnly);
    LoadRichText(*FNote->document(), FAlert->FieldByName("Note")->AsString());
    // Only an alert whose row has a note date obeys ALLOW_NOTES_EDITING: with "N" its text is
    // read-only, while an alert without that date can still be changed.
    const bool NoteOfNote = !FAlert->FieldByName("Note_Date")->IsNull();
    cairn::TDataSet& Config = FModule.DataSet("TableConfig");
    FNote->setReadOnly(
        Rights.ReadOnly ||
        (NoteOfNote && Config.FieldByName("ALLOW_NOTES_EDITING")->AsString() == "N"));
    FCategory->setEnabled(!Rights.ReadOnly);
    FOptions->Open(*FAlertSource, false, Rights.ReadOnly);
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
  // Outside the try block, so a failed load does not leave the handlers switched off.
  FLoading = false;
  ApplyDateRule();
}

void TFormEditAlert::ApplyDateRule() {
  FOK->setEnabled(FOptions->DateAllowsOK());
}

// Every way of closing the dialog by OK, Cancel or Escape passes here. Returning before
// QDialog::done keeps it open, which happens when the recipients refuse to close or when saving
// fails.
void TFormEditAlert::done(int Result) {
  if (!FTerminated) {
    if (!FOptions->Recipients().CanClose(cWhichButton == "OK")) return;
    FOptions->SaveDepartmentHistory();
    try {
      const bool OK = Result == Accepted;
      // The text is written back only if the user changed it, so opening and accepting an alert
      // does not rewrite its stored formatting.
      if (OK && FAlert->Active() && !FNote->isReadOnly() && FNote->document()->isModified()) {
        if (!Editing(*FAlert)) FAlert->Edit();
        FAlert->FieldByName("Note")->SetAsString(StoredRichText(*FNote->document()));
      }
      if (FAlert->Active() && Editing(*FAlert)) {
        if (OK)
          FAlert->Post();
        else
          FAlert->Cancel();
      }
      // Comes after the alert's own post, so a failed post leaves the recipients unsettled and the
      // dialog open for another try. An EAbort also keeps it open, but without a message.
      FOptions->Recipients().Settle(OK);
    } catch (const cairn::EAbort&) {
      return;
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkError, E.what());
      return;
    }
    FOptions->Close();
    // Tells the destructor that the options frame is already closed.
    FOpened = false;
    FAlert->Close();
  }
  QDialog::done(Result);
}

}  // namespace bv
