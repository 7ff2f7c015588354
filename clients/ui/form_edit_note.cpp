/*
 * Edits the current row of the notes query without posting or cancelling it. The constructor
 * builds the widgets, showEvent copies the row into them while FLoading is set, and from then on a
 * change by the user puts the query into edit mode. The category goes to its field as it changes,
 * while the note text is written only in done, when the dialog is accepted. FAlertOpen records
 * that the alert part was opened, so that done settles it and the destructor closes it only in
 * that case.
 */
#include "clients/ui/form_edit_note.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "app/ui/rtf_codec.h"
#include "clients/alerts_rules.h"
#include "clients/notes_rules.h"
#include "clients/ui/dialog_support.h"
#include "clients/ui/frame_alert_options.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"

namespace bv {

TFormEditNote::TFormEditNote(TDataModule1& Module, TNotesRules& Rules,
                             QWidget* Parent)
    : QDialog(Parent), FModule(Module), FRules(Rules) {
  setObjectName("FormEditNote");
  setMinimumSize(640, 300);
  resize(760, 300);
  auto* Layout = new QVBoxLayout(this);
  auto* Top = new QGridLayout;
  auto* CategoryLabel = new QLabel("Ca&tegory:", this);
  FCategory = new QComboBox(this);
  FCategory->setObjectName("wwDBComboBoxCategory");
  FCategory->setEditable(true);
  FCategory->setMinimumWidth(180);
  CategoryLabel->setBuddy(FCategory);
  FUser = new QLabel(this);
  FUser->setObjectName("DBTextUser");
  FCreated = new QLabel(this);
  FCreated->setObjectName("LabelCreated");
  Top->addWidget(CategoryLabel, 0, 0);
  Top->addWidget(FCategory, 0, 1);
  Top->setColumnStretch(2, 1);
  Top->addWidget(FUser, 0, 3);
  Top->addWidget(FCreated, 0, 4);
  Layout->addLayout(Top);
  FNote = new QTextEdit(this);
  FNote->setObjectName("DBRichEditNote");
  FNote->setAcceptRichText(true);
  FNote->setMinimumHeight(120);
  Layout->addWidget(FNote, 1);
  FAlert = new TFrameAlertOptions(Module, this);
  FAlert->hide();
  FAlert->OnDateChanged = [this] { ApplyDateRule(); };
  Layout->addWidget(FAlert);

  auto* Buttons = new QHBoxLayout;
  const auto Button = [&](const char* Name, const char* Text) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    // With auto-default off, a focused button does not become the default one, so Enter keeps
    // meaning OK.
    B->setAutoDefault(false);
    Buttons->addWidget(B);
    return B;
  };
  FAttach = Button("BitBtnAttachFile", "A&ttach File");
  FView = Button("BitBtnViewFile", "&View File");
  FSetAlert = Button("BitBtnSetAlert", "Set &Alert");
  FPrint = Button("BitBtnPrintCurrentNote", "Print");
  Buttons->addStretch(1);
  FOK = Button("BitBtnOK", "&OK");
  FOK->setDefault(true);
  FCancel = Button("BitBtnCancel", "&Cancel");
  Layout->addLayout(Buttons);

  connect(FAttach, &QPushButton::clicked, this, [this] {
    if (OnAttachFile) OnAttachFile();
    // The handler may have added or removed an attachment, so the View button is set again after
    // it.
    FView->setEnabled(FRules.HasAttachment());
  });
  connect(FView, &QPushButton::clicked, this, [this] {
    if (OnViewFile) OnViewFile();
  });
  connect(FSetAlert, &QPushButton::clicked, this, [this] { BitBtnSetAlertClick(); });
  connect(FPrint, &QPushButton::clicked, this, [this] { BitBtnPrintCurrentNoteClick(); });
  connect(FOK, &QPushButton::clicked, this, [this] {
    cWhichButton = "OK";
    accept();
  });
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(FCategory, &QComboBox::currentTextChanged, this, [this](const QString& Text) {
    // Filling the box in showEvent emits this signal too; without the test, merely showing a note
    // would start an edit.
    if (FLoading) return;
    cairn::TCairnQuery& Notes = FRules.Notes();
    if (!Editing(Notes)) Notes.Edit();
    // Only the first 15 bytes are stored: "Follow-up needed" has 16 and is kept as "Follow-up
    // neede".
    Notes.FieldByName("Category")->SetAsString(FromQString(Text).substr(0, 15));
  });
  // This only starts the edit; the text itself is encoded and stored once, in done.
  connect(FNote, &QTextEdit::textChanged, this, [this] {
    if (FLoading) return;
    cairn::TCairnQuery& Notes = FRules.Notes();
    if (!Editing(Notes)) Notes.Edit();
  });
  setTabOrder(FCategory, FNote);
}

TFormEditNote::~TFormEditNote() {
  // FAlert is a child widget, which the base class deletes after this body, so it can still be
  // closed here.
  if (FAlertOpen) FAlert->Close();
}

void TFormEditNote::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  RestoreDialogPosition(*this, "FormEditNote", FModule);
  FLoading = true;
  cairn::TCairnQuery& Notes = FRules.Notes();
  try {
    FCategory->clear();
    for (const std::string& Category : FRules.NoteCategories())
      FCategory->addItem(ToQString(Category));
    FCategory->model()->sort(0);
    // The box is editable, so a category that is missing from the list is shown all the same.
    FCategory->setCurrentText(ToQString(Notes.FieldByName("Category")->AsString()));
    const cairn::TCairnTable& Client = FModule.Table("TableClients");
    setWindowTitle(ToQString("Editing note on " + Client.FieldByName("FIRST_NAME")->AsString() +
                             " " + Client.FieldByName("LAST_NAME")->AsString()));
    FUser->setText(ToQString(Notes.FieldByName("User")->AsString()));
    const cairn::TField& Date = *Notes.FieldByName("Note_Date");
    FCreated->setText(ToQString(
        "Created " + (Date.IsNull() ? std::string() : cairn::DateToStr(Date.AsDateTime()))));
    LoadRichText(*FNote->document(), Notes.FieldByName("Note")->AsString());
  } catch (const std::exception& E) {
    LogError("FormEditNote", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Cleared after the catch block, so that the change handlers work again even when loading
  // failed.
  FLoading = false;
  FView->setEnabled(FRules.HasAttachment());
  if (!Notes.FieldByName("Alert_DateTime")->IsNull()) {
    ShowAlertPart(true);
    FSetAlert->hide();
  } else {
    ShowAlertPart(false);
    FSetAlert->setVisible(FRules.CanSetAlert());
  }
  // An earlier showing may have left OK disabled through BitBtnSetAlertClick or ApplyDateRule.
  FOK->setEnabled(true);
  FCategory->setFocus();
}

// Opens the alert part on the first visible call only, since FAlertOpen is never cleared; later
// calls just change the visibility and the height, 545 with the part and 300 without it.
void TFormEditNote::ShowAlertPart(bool Visible) {
  if (Visible && !FAlertOpen) {
    FAlert->Open(FModule.DataSource("DataSourceNotes"), true, false);
    FAlertOpen = true;
  }
  FAlert->setVisible(Visible);
  resize(width(), Visible ? 545 : 245 + 55);
}

void TFormEditNote::ApplyDateRule() {
  FOK->setEnabled(FAlert->DateAllowsOK());
}

void TFormEditNote::BitBtnSetAlertClick() {
  // OK goes off before the alert is set up, so that a date change raised by the steps below, or
  // made later by the user, decides through ApplyDateRule when it comes on again.
  FOK->setEnabled(false);
  FRules.SetAlert();
  ShowAlertPart(true);
  FSetAlert->hide();
}

void TFormEditNote::BitBtnPrintCurrentNoteClick() {
  try {
    if (OnPrintCurrentNote) OnPrintCurrentNote();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
  }
}

// Both accept and reject end here. Returning before QDialog::done keeps the dialog open, which
// happens when the recipients refuse an accepted close or when Settle throws EAbort.
void TFormEditNote::done(int Result) {
  if (Result == Accepted) {
    if (!FAlert->Recipients().CanClose(cWhichButton == "OK")) return;
    cairn::TCairnQuery& Notes = FRules.Notes();
    if (FNote->document()->isModified() || Editing(Notes)) {
      const std::string Stored = StoredRichText(*FNote->document());
      // Text equal to the stored one is not written, so a row that is not being edited stays that
      // way.
      if (Stored != Notes.FieldByName("Note")->AsString()) {
        if (!Editing(Notes)) Notes.Edit();
        Notes.FieldByName("Note")->SetAsString(Stored);
      }
    }
  }
  if (FAlertOpen) {
    FAlert->SaveDepartmentHistory();
    try {
      FAlert->Recipients().Settle(Result == Accepted);
    } catch (const cairn::EAbort&) {
      return;
    } catch (const std::exception& E) {
      FModule.Prompt().Show(pkError, E.what());
    }
  }
  StoreDialogPosition(*this, "FormEditNote", FModule);
  QDialog::done(Result);
}

}  // namespace bv
