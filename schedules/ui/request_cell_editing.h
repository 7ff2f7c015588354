#pragma once
// Editing a delivery request in place in a grid: the cell editors of the service, delivery type,
// route and stop columns, and the pending edit of one request. The request goes into edit with
// the data module's request rules (a credited one is refused) and stays pending until it is
// saved or dropped; a save runs the module's checks before it.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/delivery_request_rules.h"
#include "app/ui/field_cell_delegate.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;
struct TRequestRow;

// What a column of a request grid holds; the edited ones keep their code under Qt::UserRole.
enum class TRequestColumn : uint8_t { Other, Service, Type, Route, Stop };

// The other columns edit in the shared cell editors.
class TRequestCellDelegate : public TFieldCellDelegate {
 public:
  using TChoices = std::vector<std::pair<QString, QVariant>>;
  // Column: what a grid column holds. Edited: a changed value for the row and column. The
  // services and routes offered are read once here (a failure is logged and offers none).
  TRequestCellDelegate(TDataModule1& Module, QObject* Parent,
                       std::function<TRequestColumn(int Column)> Column,
                       std::function<void(int Row, int Column, const QVariant& Value)> Edited);
  // The stop spin's highest value (9999 unless set).
  void SetStopMaximum(double Value) { FStopMaximum = Value; }
  // The caption of a service ("" for one not offered).
  std::string ServiceName(int32_t ServiceID) const;
  TChoices Choices(TRequestColumn Column) const;

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override;
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;

 private:
  std::function<TRequestColumn(int Column)> FColumn;
  std::function<void(int Row, int Column, const QVariant& Value)> FEdited;
  std::vector<std::pair<int32_t, std::string>> FServices;
  std::vector<std::pair<std::string, std::string>> FRoutes;
  double FStopMaximum = 9999;
};

class TRequestEdit {
 public:
  TRequestEdit(TDataModule1& Module, TDeliveryRequestList List);
  ~TRequestEdit();

  bool Pending() const;
  // The grid row of the pending request (-1 with none).
  int Row() const { return FRow; }
  // Puts the request into edit (when it is not already the pending one) and writes the value,
  // also into Request; false when the request could not go into edit (refused or failed, with
  // the message shown).
  bool Set(int Row, TRequestRow& Request, TRequestColumn Column, const QVariant& Value);
  // Saves the pending request; false when the checks or the engine refused it (it stays pending).
  bool Post();
  void Cancel();

 private:
  TDataModule1& FModule;
  TDeliveryRequestList FList;
  std::unique_ptr<cairn::TCairnQuery> FQuery;
  int FRow = -1;
};


}  // namespace bv
