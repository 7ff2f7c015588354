#pragma once
// What the list module's windows share: the OK and Cancel row of a dialog, a pick list filled
// from a query's rows, and the hourglass for a scope.

#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

class QBoxLayout;
class QComboBox;
class QDialog;
class QGroupBox;
class QPushButton;
class QWidget;

namespace cairn {
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDBComboBox;
class TDBEdit;
class TDBRadioGroup;

// The group "Default Fulfillment Options" over a list row: the Confirmed setting, the service
// method with its service picker, and the items method with the quantity and item picker, side
// by side.
struct TFulfilmentOptionCaptions {
  const char* ServiceGroup;      // "Service to Use for Fulfillment" or "Service to Use"
  const char* SpecifiedService;  // "Specified Service:" or "Selected Service:"
  int MaxQuantity;               // 99 or 999
};
struct TFulfilmentOptionWidgets {
  QGroupBox* Group = nullptr;
  TDBRadioGroup* Confirmed = nullptr;
  TDBRadioGroup* ServiceMethod = nullptr;
  TDBComboBox* ServicePicker = nullptr;
  TDBRadioGroup* ItemMethod = nullptr;
  TDBEdit* Quantity = nullptr;
  TDBComboBox* ItemPicker = nullptr;
};
// The pickers are filled from the open services and items.
TFulfilmentOptionWidgets BuildFulfilmentOptions(QWidget* Parent, cairn::TDataSource& Source,
                                                cairn::TDataSet& Services, cairn::TDataSet& Items,
                                                const TFulfilmentOptionCaptions& Captions);

// The record navigator "DBNavigator1": a compact button per name of "First", "Prior", "Next",
// "Last", "Insert", "Post", "Cancel" (named "Navigator" + the name), each click handing its
// name to OnClick.
QWidget* BuildNavigator(QWidget* Parent, std::initializer_list<const char*> Buttons,
                        std::function<void(const std::string& Button)> OnClick);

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
