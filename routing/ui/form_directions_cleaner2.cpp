/*
 * Shows one client's directions in two bound views and turns them into plain lines on request.
 * Both views hang on FSource over the shared client table, so moving that table's cursor moves
 * what they display. Cleaning passes PlainDirectionsLines to CleanDirections as the converter and
 * then refreshes the stored view. The data links must be gone before FSource is destroyed, which
 * the destructor sees to.
 */
#include "routing/ui/form_directions_cleaner2.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/qt_text.h"
#include "app/ui/rtf_codec.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "routing/directions_cleaner.h"

namespace bv {

// Loads the text into a document and takes back only its characters, which drops the formatting.
// Text of nothing but blanks gives an empty string; otherwise leading and trailing blanks are
// kept, since the trimming serves the test alone.
std::string PlainDirectionsLines(std::string_view Stored) {
  QTextDocument Document;
  LoadRichText(Document, Stored);
  QString Text = Document.toPlainText();
  Text.replace(QChar::ParagraphSeparator, '\n');
  Text.replace(QChar::LineSeparator, '\n');
  if (Text.trimmed().isEmpty()) return {};
  std::string Lines = FromQString(Text);
  std::string Joined;
  for (const char C : Lines) {
    // Dropping each "\r" first keeps an existing pair from growing: "A\r\nB" stays "A\r\nB"
    // instead of becoming "A\r\r\nB", and "A\nB" becomes "A\r\nB" too.
    if (C == '\r') continue;
    if (C == '\n')
      Joined += "\r\n";
    else
      Joined += C;
  }
  return Joined;
}

TFormDirectionsCleaner2::TFormDirectionsCleaner2(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormDirectionsCleaner2");
  setWindowTitle("Directions Cleaner");
  cairn::TCairnTable& Clients = Module.Table("TableClients");
  FSource = std::make_unique<cairn::TDataSource>();
  FSource->SetDataSet(&Clients);

  auto* Layout = new QVBoxLayout(this);
  auto* RichLabel = new QLabel("Directions (visible), before cleaning:", this);
  FRich = new TDBRichEdit(this);
  FRich->setObjectName("DBRichEdit1");
  FRich->setLineWrapMode(QTextEdit::NoWrap);
  FRich->SetReadOnly(true);
  FRich->SetDataSource(FSource.get());
  FRich->SetDataField("Directions");
  auto* StoredLabel = new QLabel("Directions (as stored), after cleaning:", this);
  FStored = new QPlainTextEdit(this);
  FStored->setObjectName("DBMemo1");
  FStored->setReadOnly(true);
  FStored->setLineWrapMode(QPlainTextEdit::NoWrap);
  FStoredLink = std::make_unique<cairn::TFieldDataLink>();
  FStoredLink->SetFieldName("Directions");
  FStoredLink->SetOnDataChange([this](cairn::TFieldDataLink&) { ShowStored(); });
  FStoredLink->SetDataSource(FSource.get());
  Layout->addWidget(RichLabel);
  Layout->addWidget(FRich, 1);
  Layout->addWidget(StoredLabel);
  Layout->addWidget(FStored, 1);

  auto* Buttons = new QHBoxLayout;
  const auto Step = [this, &Clients](const char* Name, const char* Caption, int By) {
    auto* Button = new QPushButton(Caption, this);
    Button->setObjectName(Name);
    Button->setAutoDefault(false);
    // The handler outlives this constructor. Its reference is bound to the module's table itself,
    // and By is copied because the parameter ends with the call to Step.
    connect(Button, &QPushButton::clicked, this, [this, &Clients, By] {
      try {
        if (!Clients.Active()) return;
        // A pending edit is posted before the cursor leaves the record. If Post throws, MoveBy is
        // skipped and the error is logged and shown.
        if (Clients.State() == cairn::dsEdit || Clients.State() == cairn::dsInsert) Clients.Post();
        Clients.MoveBy(By);
      } catch (const std::exception& E) {
        LogError("TFormDirectionsCleaner2.Navigate", E.what());
        FModule.Prompt().Show(pkError, E.what());
      }
    });
    return Button;
  };
  Buttons->addWidget(Step("DBNavigator1Prior", "&Prior", -1));
  Buttons->addWidget(Step("DBNavigator1Next", "&Next", 1));
  Buttons->addStretch(1);
  auto* Clean = new QPushButton("C&lean", this);
  Clean->setObjectName("ButtonConvert");
  // Enter triggers Clean; the other buttons have auto-default off so that focus on one of them
  // does not take this over.
  Clean->setDefault(true);
  connect(Clean, &QPushButton::clicked, this, [this] { ButtonConvertClick(); });
  auto* Close = new QPushButton("&Close", this);
  Close->setObjectName("ButtonClose");
  Close->setAutoDefault(false);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Buttons->addWidget(Clean);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  // Fills the stored view at once, without relying on a change notice from the link.
  ShowStored();
  resize(640, 520);
}

// Child widgets are normally deleted by the QWidget base, after the members and so after FSource.
// Deleting the rich edit here lets it detach while its source still exists, and also removes it
// from the parent's children, so it is not deleted twice.
TFormDirectionsCleaner2::~TFormDirectionsCleaner2() {
  FStoredLink.reset();
  delete FRich;
}

// A missing link, a missing field and a null value all show as empty text. The link test also
// covers a notice arriving while the link is being reset.
void TFormDirectionsCleaner2::ShowStored() {
  const cairn::TField* Field = FStoredLink ? FStoredLink->Field() : nullptr;
  FStored->setPlainText(Field && !Field->IsNull() ? ToQString(Field->AsString()) : QString());
}

void TFormDirectionsCleaner2::ButtonConvertClick() {
  try {
    cairn::TCairnTable& Clients = FModule.Table("TableClients");
    if (!Clients.Active() || Clients.IsEmpty()) return;
    CleanDirections(Clients, FModule.Prompt(), PlainDirectionsLines);
  } catch (const std::exception& E) {
    LogError("TFormDirectionsCleaner2.ButtonConvertClick", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Also runs after a caught error, so the view shows what the field then holds.
  ShowStored();
}

}  // namespace bv
