#pragma once
// What the list module's windows share: the OK and Cancel row of a dialog, a pick list filled
// from a query's rows, and the hourglass for a scope.

#include <QString>
#include <string_view>

class QBoxLayout;
class QComboBox;
class QDialog;
class QPushButton;

namespace cairn {
class TDataSet;
}

namespace bv {

// OK (the default button) and Cancel at the bottom of the layout; answers OK.
QPushButton* AddOKCancel(QDialog& Dialog, QBoxLayout& Layout);

// Fills a pick list with a row's text and code per record of the dataset (from its first row;
// the dataset's position is kept); a closed dataset gives an empty list.
void FillPickList(QComboBox& Combo, cairn::TDataSet& DataSet, std::string_view TextField,
                  std::string_view CodeField);

// The wait cursor while it lives.
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace bv
