/*
 * Shows an attachment held in memory as a PDF, with paging, zoom, search and printing.
 * LoadAttachment copies the bytes and checks how they begin; FViewable then decides whether the
 * pages or a plain notice is shown, and paging, search and printing do nothing without it. The
 * document reads from a buffer over the copied bytes, so both must last as long as the document is
 * open. Window placement is restored on showing and saved on closing, under the user's own
 * settings file.
 */
#include "clients/ui/form_pdf_viewer.h"

#include <QAction>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/ui/positioned_widget.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

TFormPDFViewer::TFormPDFViewer(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormPDFViewer");
  setWindowTitle("Attachment");
  resize(800, 900);
  auto* Layout = new QVBoxLayout(this);
  FTools = new QToolBar("Home", this);
  FTools->setObjectName("RibbonHome");
  Layout->addWidget(FTools);
  FDocument = new QPdfDocument(this);
  FView = new QPdfView(this);
  FView->setObjectName("PdfViewer");
  FView->setDocument(FDocument);
  FView->setPageMode(QPdfView::PageMode::MultiPage);
  FView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  Layout->addWidget(FView, 1);
  FNotViewable = new QLabel(NotViewableText, this);
  FNotViewable->setObjectName("LabelNotViewable");
  FNotViewable->setAlignment(Qt::AlignCenter);
  FNotViewable->hide();
  Layout->addWidget(FNotViewable, 1);

  // Makes one toolbar action. The object name matters beyond lookup: LoadAttachment picks out
  // ActionClose by it. An empty key leaves the action without a shortcut.
  const auto Add = [this](const char* Name, const QString& Text, QKeySequence Key, auto Slot) {
    auto* Action = new QAction(Text, this);
    Action->setObjectName(Name);
    if (!Key.isEmpty()) Action->setShortcut(Key);
    connect(Action, &QAction::triggered, this, Slot);
    FTools->addAction(Action);
    return Action;
  };
  Add("ActionPrint", "&Print", QKeySequence::Print, [this] { Print(); });
  Add("ActionClose", "Close", QKeySequence(), [this] { reject(); });
  FTools->addSeparator();
  QPdfPageNavigator* Navigator = FView->pageNavigator();
  Add("ActionFirstPage", "First", QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { Jump(0); });
  // The neighbouring page is passed on unchecked, as Jump brings it into range.
  Add("ActionPriorPage", "Previous", QKeySequence(Qt::Key_PageUp),
      [this, Navigator] { Jump(Navigator->currentPage() - 1); });
  Add("ActionNextPage", "Next", QKeySequence(Qt::Key_PageDown),
      [this, Navigator] { Jump(Navigator->currentPage() + 1); });
  Add("ActionLastPage", "Last", QKeySequence(Qt::CTRL | Qt::Key_End),
      [this] { Jump(FDocument->pageCount() - 1); });
  Add("ActionPriorView", "Back", QKeySequence::Back, [Navigator] { Navigator->back(); });
  Add("ActionNextView", "Forward", QKeySequence::Forward, [Navigator] { Navigator->forward(); });
  FTools->addSeparator();
  // The factor counts only in Custom mode, so the mode is switched along with it. Zoom Out divides
  // by the same step: 1.0 goes to 1.25 and back to 1.0.
  Add("ActionZoomIn", "Zoom In", QKeySequence::ZoomIn, [this] {
    FView->setZoomMode(QPdfView::ZoomMode::Custom);
    FView->setZoomFactor(FView->zoomFactor() * 1.25);
  });
  Add("ActionZoomOut", "Zoom Out", QKeySequence::ZoomOut, [this] {
    FView->setZoomMode(QPdfView::ZoomMode::Custom);
    FView->setZoomFactor(FView->zoomFactor() / 1.25);
  });
  Add("ActionFitWidth", "Fit Width", QKeySequence(),
      [this] { FView->setZoomMode(QPdfView::ZoomMode::FitToWidth); });
  Add("ActionFitPage", "Whole Page", QKeySequence(),
      [this] { FView->setZoomMode(QPdfView::ZoomMode::FitInView); });
  FTools->addSeparator();
  FFind = new QLineEdit(this);
  FFind->setObjectName("EditFind");
  FFind->setPlaceholderText("Find");
  FFind->setMaximumWidth(180);
  FTools->addWidget(FFind);
  FSearch = new QPdfSearchModel(this);
  FSearch->setDocument(FDocument);
  connect(FFind, &QLineEdit::returnPressed, this, [this] { Find(FFind->text()); });
  auto* FindAction = new QAction(this);
  FindAction->setShortcut(QKeySequence::Find);
  connect(FindAction, &QAction::triggered, this, [this] {
    FFind->setFocus();
    FFind->selectAll();
  });
  // The action has no button, so it is added to the dialog itself; a shortcut works only for an
  // action that belongs to a widget.
  addAction(FindAction);
  // The matches come in page by page; the first one found is shown.
  connect(FSearch, &QAbstractItemModel::rowsInserted, this, [this] {
    // FJumpToMatch is set by Find for a new text and cleared by the first match, so that matches
    // arriving later do not pull the view away from where the user is reading.
    if (!FJumpToMatch || FSearch->rowCount({}) == 0) return;
    FJumpToMatch = false;
    FMatch = 0;
    const QPdfLink Link = FSearch->resultAtIndex(0);
    FView->pageNavigator()->jump(Link.page(), Link.location(),
                                 FView->pageNavigator()->currentZoom());
  });

  auto* Buttons = new QDialogButtonBox(this);
  QPushButton* Close = Buttons->addButton("&Close", QDialogButtonBox::RejectRole);
  Close->setObjectName("ButtonClose");
  Close->setDefault(true);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Layout->addWidget(Buttons);
}

// The order matters: the view lets go of the document, the document closes, and only then do the
// buffer and the bytes under it go. These two have no Qt parent and are deleted by hand; the
// widgets are left to the dialog.
TFormPDFViewer::~TFormPDFViewer() {
  FView->setDocument(nullptr);
  FDocument->close();
  delete FBuffer;
  delete FBytes;
}

// Can be called again for another attachment: the old document is closed before its buffer and
// bytes are deleted. The bytes are copied, so the caller's vector need not be kept.
void TFormPDFViewer::LoadAttachment(const std::vector<uint8_t>& Bytes) {
  FDocument->close();
  delete FBuffer;
  delete FBytes;
  FBuffer = nullptr;
  FBytes = new QByteArray(reinterpret_cast<const char*>(Bytes.data()), qsizetype(Bytes.size()));
  // An empty attachment fails this test as well and gets the notice instead of the pages.
  FViewable = FBytes->startsWith("%PDF");
  FView->setVisible(FViewable);
  FNotViewable->setVisible(!FViewable);
  // The find box sits in the toolbar through an action of its own, so this loop disables it too.
  // Close stays usable for a file that cannot be shown.
  for (QAction* Action : FTools->actions())
    if (Action->objectName() != "ActionClose") Action->setEnabled(FViewable);
  if (!FViewable) return;
  FBuffer = new QBuffer(FBytes);
  FBuffer->open(QIODevice::ReadOnly);
  FBuffer->seek(0);
  FDocument->load(FBuffer);
  // The first bytes prove little, so a file that begins like a PDF can still fail here, and the
  // caller gets the exception.
  if (FDocument->status() == QPdfDocument::Status::Error || FDocument->pageCount() <= 0)
    throw cairn::Exception("The attached PDF file could not be read.");
  FView->setFocus();
}

// A new text starts a search and leaves the first jump to the rowsInserted handler, since no match
// is known yet. The same text again steps on through the matches found so far and wraps around:
// with 3 matches, FMatch goes 0, 1, 2, 0.
void TFormPDFViewer::Find(const QString& Text) {
  if (!FViewable || Text.isEmpty()) return;
  if (FSearch->searchString() == Text && FSearch->rowCount({}) > 0) {
    FMatch = (FMatch + 1) % FSearch->rowCount({});
    const QPdfLink Link = FSearch->resultAtIndex(FMatch);
    FView->pageNavigator()->jump(Link.page(), Link.location(),
                                 FView->pageNavigator()->currentZoom());
    return;
  }
  FMatch = -1;
  FJumpToMatch = true;
  FSearch->setSearchString(Text);
}

int TFormPDFViewer::PageCount() const {
  return FViewable ? FDocument->pageCount() : 0;
}

void TFormPDFViewer::Jump(int Page) {
  // FViewable tells only how the bytes begin, so the page count is checked too; with no pages the
  // upper bound of the clamp would be -1, below its lower one.
  if (!FViewable || FDocument->pageCount() == 0) return;
  // Pages count from 0: in a document of 5 pages, Next on page 4 asks for 5 and stays on 4.
  Page = std::clamp(Page, 0, FDocument->pageCount() - 1);
  FView->pageNavigator()->jump(Page, {}, FView->pageNavigator()->currentZoom());
}

void TFormPDFViewer::Print() {
  if (!FViewable) return;
  QPrinter Printer(QPrinter::HighResolution);
  QPrintDialog Dialog(&Printer, this);
  if (Dialog.exec() != QDialog::Accepted) return;
  QPainter Painter(&Printer);
  for (int Page = 0; Page < FDocument->pageCount(); ++Page) {
    // The printer already starts on a fresh page, so a new one is begun only from the second page
    // on.
    if (Page > 0) Printer.newPage();
    const QRect Area = Painter.viewport();
    // The page is rendered at the size of the paper's drawing area in printer dots, so it fills
    // that area without further scaling.
    const QImage Image = FDocument->render(Page, Area.size());
    Painter.drawImage(Area.topLeft(), Image);
  }
}

void TFormPDFViewer::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  TPositionedWidget Window(*this);
  SetFormPos(Window, "PDFViewer", FModule.UserIniFileName());
  // The focus goes to the pages, not to the find box.
  if (FViewable) FView->setFocus();
}

// Close button and toolbar action both end here through reject, so the placement is saved
// whichever is used.
void TFormPDFViewer::done(int Result) {
  TPositionedWidget Window(*this);
  SaveFormPos(Window, "PDFViewer", FModule.UserIniFileName());
  QDialog::done(Result);
}

}  // namespace bv
