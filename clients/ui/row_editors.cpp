/*
 * Lets the user edit one dataset row through editors placed beside or below a grid. A panel lays
 * out captioned editors, while a Post and Cancel pair, the Escape key and a move to another grid
 * row each end the edit. The dataset's own state, read through RowEditing, is what they all share:
 * nothing here keeps a separate flag for unsaved changes. Errors met while posting a row are shown
 * there and come back to the caller as a plain false.
 */
#include "clients/ui/row_editors.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"

namespace bv {

namespace {

// Escape on any of the editors cancels the row; a combo's open list takes its own Escape first.
class TEscapeCancels : public QObject {
 public:
  // The filter is a child of Editors and dies with it, but it holds DataSet by reference, so the
  // dataset must outlive the editors.
  TEscapeCancels(QWidget& Editors, cairn::TDataSet& DataSet, std::function<void()> After)
      : QObject(&Editors), FDataSet(DataSet), FAfter(std::move(After)) {}
  // Key events go to the focused child, so each descendant needs the filter. The children are
  // listed once: an editor added after this call is not watched.
  void Watch(QWidget& Widget) {
    Widget.installEventFilter(this);
    for (QWidget* Child : Widget.findChildren<QWidget*>()) Child->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
      const auto* Key = static_cast<QKeyEvent*>(Event);
      if (Key->key() == Qt::Key_Escape && Key->modifiers() == Qt::NoModifier &&
          RowEditing(FDataSet)) {
        // Accepting the override makes Qt deliver Escape as an ordinary key press instead of
        // firing a shortcut bound to it. The cancel itself waits for that key press. With no row
        // in edit neither event is taken, and Escape keeps its usual effect.
        if (Event->type() == QEvent::ShortcutOverride) {
          Event->accept();
          return true;
        }
        FDataSet.Cancel();
        if (FAfter) FAfter();
        return true;
      }
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  cairn::TDataSet& FDataSet;
  std::function<void()> FAfter;
};

}  // namespace

TRowEditors::TRowEditors(QWidget* Parent, const char* Name, cairn::TDataSource& Source)
    : FSource(Source), FPanel(new QWidget(Parent)), FGrid(new QGridLayout(FPanel)) {
  FPanel->setObjectName(Name);
  FGrid->setContentsMargins(0, 2, 0, 0);
}

// The caption takes Column and the editor the Span columns after it: Column 0 with Span 3 fills
// columns 0 to 3, so the next pair in that row starts at 4.
void TRowEditors::Place(QWidget* Editor, const char* Caption, int Row, int Column, int Span) {
  auto* Label = new QLabel(Caption, FPanel);
  Label->setBuddy(Editor);
  FGrid->addWidget(Label, Row, Column);
  FGrid->addWidget(Editor, Row, Column + 1, 1, Span);
}

bool RowEditing(const cairn::TDataSet& DataSet) {
  return DataSet.Active() &&
         (DataSet.State() == cairn::dsEdit || DataSet.State() == cairn::dsInsert);
}

// The result comes from the dataset's state after the attempt, not from whether Post threw: false
// means the row is still in edit and the caller must not leave it.
bool PostRow(TDataModule1& Module, cairn::TDataSet& DataSet) {
  if (!RowEditing(DataSet)) return true;
  try {
    DataSet.Post();
  } catch (const cairn::EAbort&) {
    // Told already (a field's refusal, the data module's own question).
  } catch (const std::exception& E) {
    LogException("PostRow", std::current_exception());
    Module.Prompt().Show(pkError, E.what());
  }
  return !RowEditing(DataSet);
}

QWidget* NewRowNavigator(QWidget* Parent, const char* Name, TDataModule1& Module,
                         cairn::TDataSet& DataSet, std::function<void()> After,
                         std::function<bool()> Save) {
  auto* Frame = new QWidget(Parent);
  Frame->setObjectName(Name);
  auto* Row = new QHBoxLayout(Frame);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->setSpacing(2);
  auto* Post = new QPushButton("Post", Frame);
  Post->setObjectName(QString(Name) + "Post");
  Post->setToolTip("Save the changes to the selected row");
  auto* Cancel = new QPushButton("Cancel", Frame);
  Cancel->setObjectName(QString(Name) + "Cancel");
  Cancel->setToolTip("Abandon the changes to the selected row (Esc)");
  Row->addWidget(Post);
  Row->addWidget(Cancel);
  // Save replaces PostRow when given, and its result is not used: After runs even when the row was
  // refused, so it must cope with a row still in edit.
  QObject::connect(Post, &QPushButton::clicked, Frame, [&Module, &DataSet, After, Save] {
    if (Save)
      Save();
    else
      PostRow(Module, DataSet);
    if (After) After();
  });
  QObject::connect(Cancel, &QPushButton::clicked, Frame, [&DataSet, After] {
    if (RowEditing(DataSet)) DataSet.Cancel();
    if (After) After();
  });
  return Frame;
}

void CancelOnEscape(QWidget& Editors, cairn::TDataSet& DataSet, std::function<void()> After) {
  (new TEscapeCancels(Editors, DataSet, std::move(After)))->Watch(Editors);
}

// The query must give the code in its first column and the shown text in its second; the code
// becomes the item's data. Signals are blocked so that refilling does not look like a choice by
// the user.
void FillCodeCombo(QComboBox& Combo, TDataModule1& Module, const std::string& SQL) {
  const QSignalBlocker Quiet(Combo);
  Combo.clear();
  try {
    TStatement(Module).ForEach(SQL, {}, [&Combo](cairn::TDataSet& Row) {
      Combo.addItem(ToQString(Row.Fields()[1]->AsString()), ToQString(Row.Fields()[0]->AsString()));
    });
  } catch (const std::exception& E) {
    // Without its table the list stays empty; the stored code is kept.
    LogException("FillCodeCombo", std::current_exception());
  }
}

void SelectCurrentRecord(QTableView& View) {
  auto* Model = dynamic_cast<TDataSetGridModel*>(View.model());
  if (!Model) return;
  const int Row = Model->CurrentRecordRow();
  // Without the block, setting the current index would emit currentRowChanged and re-enter the
  // handler made by FollowGridRow.
  const QSignalBlocker Quiet(View.selectionModel());
  if (Row < 0) {
    View.selectionModel()->clearCurrentIndex();
    View.clearSelection();
    return;
  }
  View.selectionModel()->setCurrentIndex(
      Model->index(Row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The view needs its model beforehand, because setting another model gives it a new selection
// model without this connection.
void FollowGridRow(QTableView& View, TDataModule1& Module, std::function<void()> Moved) {
  // The selected row's titles stay in the font their widths were fitted to.
  View.horizontalHeader()->setHighlightSections(false);
  QObject::connect(View.selectionModel(), &QItemSelectionModel::currentRowChanged, &View,
                   [&View, &Module, Moved](const QModelIndex& Current) {
                     auto* Model = dynamic_cast<TDataSetGridModel*>(View.model());
                     if (!Model || !Current.isValid() || Current.row() == Model->CurrentRecordRow())
                       return;
                     cairn::TDataSet& DataSet = Model->DataSet();
                     // Leaving the row saves it; a refusal keeps the user on it.
                     if (!PostRow(Module, DataSet)) {
                       // With record row 2 refused after a click on row 5, the selection returns
                       // to row 2 and Moved is not called.
                       SelectCurrentRecord(View);
                       return;
                     }
                     try {
                       Model->GotoRow(Current.row());
                     } catch (const cairn::EAbort&) {
                     } catch (const std::exception& E) {
                       Module.Prompt().Show(pkError, E.what());
                     }
                     if (Moved) Moved();
                   });
}

}  // namespace bv
