#pragma once
// The small pieces the client pages edit their detail rows with: a navigator that posts or
// cancels the selected row, Escape cancelling it anywhere on its editors, the lookup lists of
// codes by name, and a grid whose current row moves its dataset (posting a pending edit first;
// a refused post keeps the row).

#include <QGridLayout>
#include <QString>
#include <functional>
#include <string>

class QComboBox;
class QTableView;
class QWidget;

namespace cairn {
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TDataSetGridModel;

bool RowEditing(const cairn::TDataSet& DataSet);

// A panel of a row's editors: captions and data-aware controls on a grid, each control bound to
// its field of the source.
class TRowEditors {
 public:
  TRowEditors(QWidget* Parent, const char* Name, cairn::TDataSource& Source);
  QWidget& Panel() const { return *FPanel; }
  QGridLayout& Grid() const { return *FGrid; }
  // A control named Name over Field with its caption (a buddy label) at Row, Column; the control
  // spans Span columns after its caption.
  template <class T>
  T* Add(const char* Name, const char* Field, const char* Caption, int Row, int Column,
         int Span = 1) {
    auto* Editor = new T(FPanel);
    Bind(*Editor, Name, Field);
    Place(Editor, Caption, Row, Column, Span);
    return Editor;
  }
  // A check box holds its caption itself.
  template <class T>
  T* AddBox(const char* Name, const char* Field, const char* Text, int Row, int Column) {
    auto* Box = new T(QString(Text), FPanel);
    Bind(*Box, Name, Field);
    FGrid->addWidget(Box, Row, Column);
    return Box;
  }

 private:
  template <class T>
  void Bind(T& Editor, const char* Name, const char* Field) {
    Editor.setObjectName(Name);
    Editor.SetDataSource(&FSource);
    Editor.SetDataField(Field);
  }
  void Place(QWidget* Editor, const char* Caption, int Row, int Column, int Span);
  cairn::TDataSource& FSource;
  QWidget* FPanel;
  QGridLayout* FGrid;
};

// Posts a pending edit of the row: true when none is left. A value a control refused was told
// already; another refusal is shown as its message.
bool PostRow(TDataModule1& Module, cairn::TDataSet& DataSet);

// "Post" and "Cancel" buttons (named Name + "Post", Name + "Cancel") in a frame named Name;
// After runs once either has acted. Save, when given, posts in place of PostRow.
QWidget* NewRowNavigator(QWidget* Parent, const char* Name, TDataModule1& Module,
                         cairn::TDataSet& DataSet, std::function<void()> After,
                         std::function<bool()> Save = {});

// Escape anywhere in Editors cancels the row's edit; After runs then.
void CancelOnEscape(QWidget& Editors, cairn::TDataSet& DataSet, std::function<void()> After);

// Fills the combo with the statement's rows: the second column shown, the first stored (a bound
// combo then shows the stored code's item again).
void FillCodeCombo(QComboBox& Combo, TDataModule1& Module, const std::string& SQL);

// The grid's current row moves the dataset to its record; Moved runs afterwards. A pending edit
// is posted first; when the post is refused the grid goes back to the edited row.
void FollowGridRow(QTableView& View, TDataModule1& Module, std::function<void()> Moved);
// Selects the grid's row of its dataset's current record.
void SelectCurrentRecord(QTableView& View);

}  // namespace bv
