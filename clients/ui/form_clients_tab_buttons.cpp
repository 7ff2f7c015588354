// The main window's client-tab buttons and field events: consultations, missed meals, e-mail,
// the ZIP lookup, the identities grid, the diet limit, the default stop, the suspensions'
// pop-up, the client-services commands, deleting a person and printing the window. The work is
// the rules'; this file finds the widgets by name and connects them.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include "app/data_module1.h"
#include "app/ui/application.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/db_edit.h"
#include "app/ui/qt_text.h"
#include "app/ui/qz_db_check_list_box.h"
#include "clients/client_tab_button_rules.h"
#include "clients/person_deletion_rules.h"
#include "clients/service_application_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_edit_client_race_ethnicity.h"
#include "clients/ui/form_lookup_dialog.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_ethnicities.h"

namespace bv {

namespace {

// Watches the form's first show and the focus of the fields whose entering and leaving count.
class TTabButtonsFilter : public QObject {
 public:
  // A true result from Handler would swallow the event. While Handler is empty, events pass on
  // untouched.
  std::function<bool(QObject*, QEvent*)> Handler;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    return Handler && Handler(Watched, Event);
  }
};

// The dataset a data-aware edit shows, or none.
cairn::TDataSet* EditDataSet(const TDBEdit& Edit) {
  return Edit.DataSource() ? Edit.DataSource()->DataSet() : nullptr;
}

}  // namespace

// The tab's working state, kept out of the form's header. The form owns it through FTabButtons,
// and the lambdas below refer to it, so it has to live as long as the widgets can still send
// signals.
struct TFormClients::TTabButtons {
  TTabButtons(TFormClients& Form, TDataModule1& Module)
      : Buttons(Module), Applications(Module), Deletion(Module) {
    // Filter is a plain member, not a heap object, although the form becomes its parent. This
    // struct must therefore be destroyed before the form's QObject base deletes its children; its
    // destructor then takes Filter off the form's list.
    Filter.setParent(&Form);
  }
  TClientTabButtonRules Buttons;
  TServiceApplicationRules Applications;
  TPersonDeletionRules Deletion;
  TGrowingGrid EthnicitiesGrid;
  TTabButtonsFilter Filter;
  // Kept between print runs, so the settings accepted in the print dialog are still there the next
  // time.
  QPrinter Printer;
  // Set on the first ConnectTabButtons, so showing the form again does not connect each signal
  // twice.
  bool Connected = false;
  // True from the grab of the window until the page is finished; PrintWindow reads it through a
  // callback.
  bool Printing = false;
  // Set by a click or key on the diet list until the event has been handled.
  bool DietsTouched = false;
};

// The delete stands here because TTabButtons is complete only in this file; elsewhere the
// unique_ptr holds an incomplete type and needs this deleter.
void TFormClients::TTabButtonsDeleter::operator()(TTabButtons* Buttons) const {
  delete Buttons;
}

// Builds the state and gives the form its default ports for printing and mail. It uses
// Form->FDataModule, so that member must be initialized before this is called.
std::unique_ptr<TFormClients::TTabButtons, TFormClients::TTabButtonsDeleter>
TFormClients::MakeTabButtons(TFormClients* Form) {
  std::unique_ptr<TTabButtons, TTabButtonsDeleter> Buttons(
      new TTabButtons(*Form, Form->FDataModule));
  Buttons->Filter.Handler = [Form](QObject* Watched, QEvent* Event) {
    // Connecting waits for the form's Show event because findChild sees only widgets that exist at
    // the moment of the call.
    if (Watched == Form && Event->type() == QEvent::Show) Form->ConnectTabButtons();
    return false;
  };
  Form->installEventFilter(&Buttons->Filter);
  Form->ChoosePrinter = [Form](QPrinter& Printer) {
    QPrintDialog Dialog(&Printer, Form);
    // The print dialog goes through RunDialog like the form's other dialogs; anything but Accepted
    // counts as no printer chosen.
    return Form->RunDialog(Dialog) == QDialog::Accepted;
  };
  Form->MailProgram = [](const TMailMessage& Message) {
    HandToMailProgram(Message, QDir::tempPath().toStdString() + "/Brondevalle-message.eml");
  };
  // The rules object receives only the data module, so it reaches the form's actions through this
  // hook.
  Buttons->Buttons.EnableDisableNutritionCounselingEvents = [Form] {
    Form->EnableDisableActions("EnableDisableNutritionCounselingEvents");
  };
  return Buttons;
}

// Finds the widgets by name and connects them, once per form. A widget the layout lacks is passed
// over without a message, so a renamed widget loses its command silently.
void TFormClients::ConnectTabButtons() {
  TTabButtons& B = *FTabButtons;
  if (B.Connected) return;
  B.Connected = true;
  // The counseling editor of the notes commands edits the row the consultation commands add.
  if (!CounselingEventDialog) CounselingEventDialog = [this] { return ShowCounselingEvent(); };
  // Handler is copied into the connection, so it outlives this function. Passing this as context
  // ends the connection with the form.
  const auto Click = [this](const char* Name, std::function<void()> Handler) {
    if (auto* Button = findChild<QAbstractButton*>(Name))
      connect(Button, &QAbstractButton::clicked, this, [Handler] { Handler(); });
  };
  Click("ButtonAddConsultation", [this] { ButtonAddConsultationClick(); });
  Click("ButtonEditConsultation", [this] { ButtonEditConsultationClick(); });
  Click("ButtonDeleteConsultation", [this] { ButtonDeleteConsultationClick(); });
  if (auto* Grid = findChild<QTableView*>("wwDBGridEvents"))
    connect(Grid, &QTableView::doubleClicked, this, [this] { ButtonEditConsultationClick(); });
  Click("ButtonMissedMeal", [this] { MissedMealClick(mmRecord); });
  Click("ButtonExcuseMissedMeal", [this] { MissedMealClick(mmExcuse); });
  Click("ButtonDeleteMissedMeal", [this] { MissedMealClick(mmClear); });

  // E-mail: the edit's button.
  if (auto* Email = findChild<QLineEdit*>("RzDBButtonEditEmail")) {
    QAction* Send =
        Email->addAction(style()->standardIcon(QStyle::SP_ArrowRight), QLineEdit::TrailingPosition);
    Send->setObjectName("ActionSendEmail");
    Send->setToolTip("Email Address");
    connect(Send, &QAction::triggered, this, [this] { RzDBButtonEditEmailButtonClick(); });
  }

  // The ZIP lookup: entering positions the list, leaving copies the entry, the ellipsis picks.
  if (auto* Zip = findChild<TDBEdit*>("wwDBLookupComboDlgZIPs")) {
    Zip->setToolTip("Click the elipsis to look up a City or ZIP");
    QAction* Pick = Zip->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                   QLineEdit::TrailingPosition);
    Pick->setObjectName("ActionZipLookup");
    Pick->setText("...");
    connect(Pick, &QAction::triggered, this, [this] { ZipLookupCloseUp(); });
    Zip->installEventFilter(&B.Filter);
  }
  // The identities grid grows while it has the focus; its collapse button shrinks it again.
  auto* Ethnicities = findChild<QTableView*>("RzDBGridEthnicities");
  QPushButton* Collapse = nullptr;
  if (Ethnicities) {
    // The collapse button exists only together with the grid, so a non-null Collapse below also
    // means a non-null Ethnicities.
    Collapse = new QPushButton("^", Ethnicities->parentWidget());
    Collapse->setObjectName("ButtonRacialCollapse");
    Collapse->setToolTip("Collapse");
    Collapse->setFixedWidth(24);
    Collapse->hide();
    if (auto* Layout = Ethnicities->parentWidget()->layout()) Layout->addWidget(Collapse);
    Ethnicities->installEventFilter(&B.Filter);
    connect(Ethnicities, &QTableView::doubleClicked, this, [this] { ClientEthnicitiesClick(); });
  }
  // Leave yields a height only when there is something to shrink. The grid is then capped at that
  // height and its minimum drops to 0, which gives the layout freedom again. B may be captured by
  // reference because it lives in FTabButtons, not on this stack.
  const auto Shrink = [&B, Ethnicities, Collapse] {
    if (auto Height = B.EthnicitiesGrid.Leave(Ethnicities->height())) {
      Ethnicities->setMaximumHeight(*Height);
      Ethnicities->setMinimumHeight(0);
    }
  };
  if (Collapse)
    connect(Collapse, &QPushButton::clicked, this, [Shrink, Collapse] {
      Shrink();
      Collapse->hide();
    });
  auto* ZipEdit = findChild<TDBEdit*>("wwDBLookupComboDlgZIPs");
  auto* Diets = findChild<TQzDbCheckListBox*>("QzDbCheckListBoxDietRestrictions");
  if (Diets) {
    // Both objects are watched because Qt delivers key presses to the list itself but mouse events
    // to its viewport.
    Diets->installEventFilter(&B.Filter);
    Diets->viewport()->installEventFilter(&B.Filter);
  }
  // From here on this handler replaces the one that waited for the form's Show. It serves all
  // watched widgets and tells them apart by Watched; it returns false throughout, so each widget
  // still handles its own event.
  B.Filter.Handler = [this, ZipEdit, Ethnicities, Collapse, Shrink, Diets](QObject* Watched,
                                                                           QEvent* Event) {
    if (Diets && (Watched == Diets || Watched == Diets->viewport()) &&
        (Event->type() == QEvent::MouseButtonRelease || Event->type() == QEvent::KeyPress)) {
      // The filter runs before the list handles the event, so the flag is already up when the
      // resulting itemChanged arrives.
      FTabButtons->DietsTouched = true;
      // A zero timer fires on the next pass of the event loop, after the current event is done. It
      // clears the flag when the click or key checked nothing, so a later record change is not
      // mistaken for the user's check.
      QTimer::singleShot(0, this, [this] { FTabButtons->DietsTouched = false; });
      return false;
    }
    const bool In = Event->type() == QEvent::FocusIn, Out = Event->type() == QEvent::FocusOut;
    if (!In && !Out) return false;
    if (ZipEdit && Watched == ZipEdit) {
      // With no dataset, or a closed one, entering and leaving the ZIP field does nothing.
      if (cairn::TDataSet* Row = EditDataSet(*ZipEdit); Row && Row->Active()) {
        try {
          if (In)
            FTabButtons->Buttons.ZipEnter(*Row);
          else
            FTabButtons->Buttons.ZipExit(*Row);
        } catch (const std::exception& E) {
          // The error is shown here because an exception must not travel out through Qt's event
          // delivery.
          FDataModule.Prompt().Show(pkError, E.what());
        }
      }
    } else if (Ethnicities && Watched == Ethnicities) {
      if (In) {
        // A grid without a model counts as having 0 rows.
        const int Rows = Ethnicities->model() ? Ethnicities->model()->rowCount() : 0;
        if (auto Height = FTabButtons->EthnicitiesGrid.Enter(Rows, Ethnicities->height())) {
          // Both bounds get the same value, which pins the grid at the grown height whatever the
          // layout would prefer. Without a height from Enter, the grid and the collapse button
          // stay as they are.
          Ethnicities->setMaximumHeight(*Height);
          Ethnicities->setMinimumHeight(*Height);
          Collapse->show();
        }
      } else {
        Shrink();
      }
    }
    return false;
  };

  // The diet list: no more than the configured number of modifications.
  if (Diets)
    connect(Diets, &QListWidget::itemChanged, this, [this, Diets](QListWidgetItem* Item) {
      // Only a check by the user's click or key counts, not the checks a record shows.
      if (!FTabButtons->DietsTouched || Item->checkState() != Qt::Checked) return;
      // Cleared before ClickCheck below, which changes the item again; that second itemChanged
      // then returns at the first test.
      FTabButtons->DietsTouched = false;
      int Checked = 0;
      // The signal comes after the change, so the count includes the new check: with 3 diets
      // checked before, the rule is asked about 4. If that exceeds the limit, the same item is
      // clicked back off.
      for (int I = 0; I < Diets->count(); ++I) Checked += Diets->Checked(I) ? 1 : 0;
      try {
        if (FTabButtons->Buttons.DietLimitExceeded(Checked)) Diets->ClickCheck(Diets->row(Item));
      } catch (const std::exception& E) {
        FDataModule.Prompt().Show(pkError, E.what());
      }
    });
  // The default stop: never below 0.
  if (auto* Stop = findChild<QAbstractSpinBox*>("wwDBSpinEditDefStop"))
    connect(Stop, &QAbstractSpinBox::editingFinished, this, [Stop] {
      // The text is tested when editing ends, by Enter or loss of focus, so a half-typed number is
      // left in peace. An entry such as -2 is then replaced by 0.
      if (CorrectedDefaultStop(FromQString(Stop->text())))
        if (auto* Spin = qobject_cast<QDoubleSpinBox*>(Stop)) Spin->setValue(0);
    });

  // The client-services tab: its buttons where the layout has none, and the lists' pop-up.
  QWidget* Services = Page(11);
  // One button stands for both: if the layout has ButtonAddApplication, neither is created here.
  if (Services && !findChild<QPushButton*>("ButtonAddApplication")) {
    auto* Row = new QHBoxLayout;
    for (const auto& [Name, Caption] :
         {std::pair{"ButtonAddApplication", "Add Application"},
          std::pair{"ButtonDeleteApplication", "Delete Application"}}) {
      auto* Button = new QPushButton(Caption, Services);
      Button->setObjectName(Name);
      Row->addWidget(Button);
    }
    Row->addStretch(1);
    // Below the applications and their lists: after the layout that holds the grids.
    QWidget* Apps = findChild<QWidget*>("wwDBGridServiceApps");
    if (auto* Grid = qobject_cast<QGridLayout*>(Services->layout())) {
      // Rows count from 0, so rowCount() is the first row below the existing ones: in a grid of 3
      // rows the buttons go to row 3, spanning 4 columns.
      Grid->addLayout(Row, Grid->rowCount(), 0, 1, 4);
    } else if (auto* Box = qobject_cast<QBoxLayout*>(Services->layout())) {
      // The end of the box is the fallback. If the child layout at index 1 of 4 holds the
      // applications grid, At becomes 2 and the buttons come directly after it.
      int At = Box->count();
      for (int I = 0; I < Box->count(); ++I)
        if (QLayout* Child = Box->itemAt(I)->layout(); Child && Apps && Child->indexOf(Apps) >= 0)
          At = I + 1;
      Box->insertLayout(At, Row);
    }
  }
  // These lookups must follow the block above, so that they find the buttons whether the layout
  // supplied them or they were just created.
  Click("ButtonAddApplication", [this] { ActionAddApplicationExecute(); });
  Click("ButtonDeleteApplication", [this] { ButtonDeleteApplicationClick(); });
  // Deleting the person, printing the window and the identities list are menu commands
  // (form_clients_menus.cpp).
  if (auto* Label = findChild<QLabel*>("LabelMultiEthnicities")) {
    // The anchor is what makes the label emit linkActivated; its target is not used. The text is
    // wrapped once only, thanks to the Connected guard.
    Label->setText("<a href=\"#\">" + Label->text() + "</a>");
    connect(Label, &QLabel::linkActivated, this, [this] { ClientEthnicitiesClick(); });
  }
}

// ---- Consultations and missed meals

void TFormClients::ButtonAddConsultationClick() {
  // The port is looked up when the rules call it, not when the button is connected, so a later
  // replacement takes effect. An empty port answers false.
  FTabButtons->Buttons.AddConsultation(
      [this] { return CounselingEventDialog && CounselingEventDialog(); });
}

void TFormClients::ButtonEditConsultationClick() {
  FTabButtons->Buttons.EditConsultation(
      [this] { return CounselingEventDialog && CounselingEventDialog(); });
}

void TFormClients::ButtonDeleteConsultationClick() {
  FTabButtons->Buttons.DeleteConsultation();
}

void TFormClients::MissedMealClick(int Command) {
  // Command is one of the mm values given in ConnectTabButtons. The rules get it as the enum and
  // the dialog port as the plain number, so both act on the same command.
  FTabButtons->Buttons.RunMissedMealDialog(TMissedMealCommand(Command), [this, Command] {
    return MissedMealDialog && MissedMealDialog(Command);
  });
}

// ---- E-mail and the ZIP lookup

void TFormClients::RzDBButtonEditEmailButtonClick() {
  auto* Email = findChild<QLineEdit*>("RzDBButtonEditEmail");
  if (!Email) return;
  // The address is taken from the edit, not from the dataset, so it is the text the user sees,
  // including typing not yet stored.
  FTabButtons->Buttons.SendEmail(FromQString(Email->text()), MailProgram);
}

void TFormClients::ZipLookupCloseUp() {
  auto* Zip = findChild<TDBEdit*>("wwDBLookupComboDlgZIPs");
  cairn::TDataSet* Row = Zip ? EditDataSet(*Zip) : nullptr;
  if (!Row || !Row->Active()) return;
  try {
    // The same entry step as on focus, since the lookup can be started by its action without
    // relying on a focus event.
    FTabButtons->Buttons.ZipEnter(*Row);
    cairn::TCairnQuery& Zips = FDataModule.Query("QueryZIPs");
    if (!Zips.Active()) FDataModule.OpenQuery(Zips);
    TFormLookupDialog Dialog(Zips, ZipLookupRequest(true), this);
    // Cancelling leaves before the row is put into edit state or its ZIP is touched.
    if (RunDialog(Dialog) != QDialog::Accepted) return;
    // A field can be set only while the row is being edited or inserted; an edit already under way
    // is continued rather than started anew.
    if (Row->State() != cairn::dsEdit && Row->State() != cairn::dsInsert) Row->Edit();
    // The value comes from the query's current row, so the dialog has to leave the cursor on the
    // picked entry. ZipCloseUp follows because it works on a row that already carries the new ZIP.
    Row->FieldByName("ZIP")->SetAsString(Zips.FieldByName("ZIP")->AsString());
    FTabButtons->Buttons.ZipCloseUp(*Row);
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

// ---- Client services

void TFormClients::ActionAddApplicationExecute() {
  try {
    FTabButtons->Applications.AddApplication();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  // Placed after the handlers, so the grid is reloaded even when adding was aborted or failed.
  ReloadGrid("wwDBGridServiceApps");
}

void TFormClients::ButtonDeleteApplicationClick() {
  FTabButtons->Applications.DeleteApplication();
  // The document and condition lists are reloaded along with the applications, because another
  // application may be current after a deletion.
  for (const char* Grid : {"wwDBGridServiceApps", "wwDBGridDocUses", "wwDBGridConditionUses"})
    ReloadGrid(Grid);
}

void TFormClients::ActionAddDocumentExecute() {
  // The rules open the lookup through this port. The empty std::function gives both branches of
  // the conditional a common type, and the port gets it when no OnDialogShown hook is set. The
  // list is reloaded only if a document was added.
  if (FTabButtons->Applications.AddDocument(TFormLookupDialog::Port(
          this, OnDialogShown ? [this](TFormLookupDialog& D) { OnDialogShown(D); }
                              : std::function<void(TFormLookupDialog&)>())))
    ReloadGrid("wwDBGridDocUses");
}

void TFormClients::ActionDeleteDocumentExecute() {
  if (FTabButtons->Applications.DeleteDocument()) ReloadGrid("wwDBGridDocUses");
}

void TFormClients::ActionAddConditionExecute() {
  if (FTabButtons->Applications.AddCondition(TFormLookupDialog::Port(
          this, OnDialogShown ? [this](TFormLookupDialog& D) { OnDialogShown(D); }
                              : std::function<void(TFormLookupDialog&)>())))
    ReloadGrid("wwDBGridConditionUses");
}

void TFormClients::ActionDeleteConditionExecute() {
  if (FTabButtons->Applications.DeleteCondition()) ReloadGrid("wwDBGridConditionUses");
}

void TFormClients::ActionShowApplicationColumnHeadingsExecute(bool Show) {
  for (const char* Grid : {"wwDBGridDocUses", "wwDBGridConditionUses"})
    if (auto* View = findChild<QTableView*>(Grid)) View->horizontalHeader()->setVisible(Show);
  // Only hiding the headings saves the grids' settings; showing them changes the view alone.
  if (!Show) SaveAllwwDBGridINIFiles();
}

// ---- Deleting the person, printing, the identities

void TFormClients::DeleteCurrentPerson1Click() {
  try {
    FTabButtons->Deletion.DeleteCurrentPerson();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
  // Runs after success, abort and error alike, so the controls are set again in each case.
  SetControlsState(nullptr, true);
}

void TFormClients::Screen1Click() {
  TTabButtons& B = *FTabButtons;
  // PrintWindow gets three callbacks: whether a print is running, the choice of printer, and the
  // painting itself. An empty ChoosePrinter counts as a cancelled choice.
  B.Buttons.PrintWindow(
      [&B] { return B.Printing; }, [this, &B] { return ChoosePrinter && ChoosePrinter(B.Printer); },
      [this, &B] {
        B.Printing = true;
        const QPixmap Picture = grab();
        QPainter Painter;
        bool Printed = false;
        if (Painter.begin(&B.Printer)) {
          const QRect Page = Painter.viewport();
          // The picture is fitted to the page without distortion: 1600 x 900 on a page of 4800 x
          // 6400 grows by the smaller factor, 3, to 4800 x 2700.
          const QSize Size = Picture.size().scaled(Page.size(), Qt::KeepAspectRatio);
          Painter.drawPixmap(QRect(QPoint(0, 0), Size), Picture);
          Printed = Painter.end();
        }
        // Reached with Printed false when the painter could not begin or could not end properly;
        // the job is then dropped instead of leaving a partial page.
        if (!Printed) B.Printer.abort();
        B.Printing = false;
        return Printed;
      });
}

void TFormClients::EthnicIdentitiesClick() {
  try {
    // The right is required before the editor is built; an exception here skips both the editor
    // and BookmarkClients.
    FDataModule.RequireRight(rkTableMaintenance);
    TFormEditEthnicities Editor(FDataModule, this);
    RunDialog(Editor);
    BookmarkClients();
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FDataModule.Prompt().Show(pkError, E.what());
  }
}

void TFormClients::ClientEthnicitiesClick() {
  // Its errors go to the application's handler, not to a message box.
  LeavingErrorsToApplication([this] {
    cairn::TCairnTable& Clients = FDataModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return;
    TFormEditClientRaceEthnicity Dialog(FDataModule, this);
    // The dialog's result is not looked at, so the grid is reloaded after Cancel as well.
    RunDialog(Dialog);
    // The grid shows the client's identities when the layout gave it a model.
    if (auto* Grid = findChild<QTableView*>("RzDBGridEthnicities"))
      if (auto* Model = dynamic_cast<TDataSetGridModel*>(Grid->model())) Model->Reload();
  });
}

}  // namespace bv
