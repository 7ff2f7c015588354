/*
 * Lets a cell of a request grid be edited in place and holds the edit open on the one record
 * behind it. The delegate gives a column its spin box or combo, compares the outcome with the code
 * under Qt::UserRole and reports a change through the Edited callback. TRequestEdit finds the
 * record by its number, puts it into edit and collects values field by field; they are saved by
 * Post or given up by Cancel.
 */
#include "schedules/ui/request_cell_editing.h"

#include <QComboBox>
#include <QDoubleSpinBox>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/rules_support.h"
#include "app/prompt_service.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/custom_items_rules.h"
#include "schedules/alternate_routes_rules.h"
#include "schedules/delivery_requests_rules.h"

namespace bv {

namespace {

// The delivery services a request may name: number and caption.
std::vector<std::pair<int32_t, std::string>> RequestServices(TDataModule1& Module) {
  // A line carries its number in brackets after a gap of seven spaces. "Lunch       [12]" has its
  // bracket at 12 and 16 characters, so two characters from 13 give 12, and the caption ends at 5.
  std::vector<std::pair<int32_t, std::string>> Services;
  for (const std::string& Line : DeliveryServiceLines(Module)) {
    const size_t Open = Line.rfind('[');
    // A line ending in the bracket would make the unsigned length below wrap round, so it is
    // passed over like one without a bracket.
    if (Open == std::string::npos || Line.size() < Open + 2) continue;
    const std::optional<int32_t> ID = WholeNumber(Line.substr(Open + 1, Line.size() - Open - 2));
    if (ID) Services.emplace_back(*ID, Line.substr(0, Line.find("       [")));
  }
  return Services;
}

}  // namespace

TRequestCellDelegate::TRequestCellDelegate(
    TDataModule1& Module, QObject* Parent, std::function<TRequestColumn(int Column)> Column,
    std::function<void(int Row, int Column, const QVariant& Value)> Edited)
    : TFieldCellDelegate(Parent), FColumn(std::move(Column)), FEdited(std::move(Edited)) {
  try {
    // The services are stored before the routes are read, so a failure on the routes leaves the
    // services on offer.
    FServices = RequestServices(Module);
    FRoutes = ReadRoutes(Module);
  } catch (const std::exception& E) {
    LogError("TRequestCellDelegate", E.what());
  }
}

std::string TRequestCellDelegate::ServiceName(int32_t ServiceID) const {
  for (const auto& [ID, Name] : FServices)
    if (ID == ServiceID) return Name;
  return {};
}

TRequestCellDelegate::TChoices TRequestCellDelegate::Choices(TRequestColumn Column) const {
  TChoices List;
  if (Column == TRequestColumn::Type) {
    List = {{"Delivered", "D"}, {"Walk-In", "W"}};
  } else if (Column == TRequestColumn::Service) {
    for (const auto& [ID, Name] : FServices) List.emplace_back(ToQString(Name), ID);
  } else if (Column == TRequestColumn::Route) {
    // The list shows number and description, but the code carried is the route's number alone,
    // which is what the record stores.
    for (const auto& [ID, Desc] : FRoutes) List.emplace_back(ToQString(ID + "  " + Desc), ToQString(ID));
  }
  return List;
}

QWidget* TRequestCellDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                            const QModelIndex& Index) const {
  const TRequestColumn Column = FColumn(Index.column());
  if (Column == TRequestColumn::Stop) {
    auto* Spin = new QDoubleSpinBox(Parent);
    // The maximum is read when an editor opens, so SetStopMaximum affects the editors opened after
    // it.
    Spin->setRange(0, FStopMaximum);
    Spin->setDecimals(1);
    return Spin;
  }
  if (Column != TRequestColumn::Other) {
    auto* Combo = new QComboBox(Parent);
    for (const auto& [Caption, Code] : Choices(Column)) Combo->addItem(Caption, Code);
    return Combo;
  }
  return TFieldCellDelegate::createEditor(Parent, Option, Index);
}

void TRequestCellDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  // A code not on offer is not found and leaves the combo blank; its current data is then invalid,
  // and setModelData reports no change.
  const QVariant Code = Index.data(Qt::UserRole);
  if (auto* Spin = qobject_cast<QDoubleSpinBox*>(Editor))
    Spin->setValue(Code.toDouble());
  else if (auto* Combo = qobject_cast<QComboBox*>(Editor))
    Combo->setCurrentIndex(Combo->findData(Code));
  else
    TFieldCellDelegate::setEditorData(Editor, Index);
}

void TRequestCellDelegate::setModelData(QWidget* Editor, QAbstractItemModel*,
                                        const QModelIndex& Index) const {
  QVariant Value;
  if (auto* Spin = qobject_cast<QDoubleSpinBox*>(Editor)) Value = Spin->value();
  else if (auto* Combo = qobject_cast<QComboBox*>(Editor)) Value = Combo->currentData();
  // The model itself is not written here. Editors other than the spin and the combo leave Value
  // invalid, so nothing is reported for them.
  if (Value.isValid() && Value != Index.data(Qt::UserRole)) FEdited(Index.row(), Index.column(), Value);
}

TRequestEdit::TRequestEdit(TDataModule1& Module, TDeliveryRequestList List)
    : FModule(Module), FList(List), FQuery(std::make_unique<cairn::TCairnQuery>()) {
  const cairn::TCairnQuery& Any = Module.Query("QueryAddDelivery");
  FQuery->SetName(List == rlEpisodic ? "QueryEditEpisodicDelivery" : "QueryEditScheduledDelivery");
  // Session and database are taken from a query of the module, so the edit runs on the same
  // connection as the module's own work.
  FQuery->SetSessionName(Any.SessionName());
  FQuery->SetDatabaseName(Any.DatabaseName());
  FQuery->SetRequestLive(true);
  FQuery->SetSQLText("select * from EpisodicDeliveries where Record_ID = :Record_ID");
  // The rules run inside Edit and Post below; an exception they raise surfaces in Set or in
  // TRequestEdit::Post.
  FQuery->SetBeforeEdit(
      [this](cairn::TDataSet& D) { FModule.DeliveryRequestRules().RequestsBeforeEdit(D, FList); });
  FQuery->SetBeforePost(
      [this](cairn::TDataSet& D) { FModule.DeliveryRequestRules().RequestsBeforePost(D, FList); });
  FQuery->SetOnPostError([this](cairn::TDataSet& D, cairn::EDatabaseError& E,
                                cairn::TDataAction& Action) { FModule.TablePostError(D, E, Action); });
}

TRequestEdit::~TRequestEdit() { FQuery->Close(); }

bool TRequestEdit::Pending() const { return FQuery->Active() && FQuery->State() == cairn::dsEdit; }

bool TRequestEdit::Set(int Row, TRequestRow& Request, TRequestColumn Column, const QVariant& Value) {
  try {
    // Further values for the same row join the edit already open. Another row closes it without a
    // Post, so a caller that wants it kept must post first.
    if (!Pending() || FRow != Row) {
      FQuery->Close();
      FRow = -1;
      FQuery->ParamByName("Record_ID").SetAsInteger(Request.RecordID);
      FQuery->Open();
      // The record may be gone since the grid was read. This ends without a message and with
      // Request unchanged.
      if (FQuery->IsEmpty()) {
        FQuery->Close();
        return false;
      }
      FQuery->Edit();
      // Set only after Edit has succeeded, so Row does not name a refused request.
      FRow = Row;
    }
    const std::string Text = FromQString(Value.toString());
    switch (Column) {
      case TRequestColumn::Service:
        // The field is written before the copy in Request, so a value the field rejects does not
        // show in the grid's row.
        FQuery->FieldByName("Svcs_Used")->SetAsInteger(Value.toInt());
        Request.SvcsUsed = Value.toInt();
        break;
      case TRequestColumn::Type:
        FQuery->FieldByName("Delivery_Type")->SetAsString(Text);
        Request.DeliveryType = Text;
        break;
      case TRequestColumn::Route:
        FQuery->FieldByName("Route")->SetAsString(Text);
        Request.Route = Text;
        break;
      case TRequestColumn::Stop:
        FQuery->FieldByName("Stop")->SetAsFloat(Value.toDouble());
        Request.Stop = Value.toDouble();
        break;
      case TRequestColumn::Other:
        break;
    }
    return true;
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    LogError("TRequestEdit", E.what());
    FModule.Prompt().Show(pkError, E.what());
  }
  // Both failures end here, EAbort without a message. Closing also gives up the values earlier
  // calls had set in this edit.
  FQuery->Close();
  FRow = -1;
  return false;
}

bool TRequestEdit::Post() {
  if (!Pending()) return true;
  try {
    FQuery->Post();
  } catch (const cairn::EAbort&) {
    // EAbort shows nothing here. The query stays open, so the values can be corrected and posted
    // again.
    return false;
  } catch (const std::exception& E) {
    LogError("TRequestEdit", E.what());
    FModule.Prompt().Show(pkError, E.what());
    return false;
  }
  FQuery->Close();
  FRow = -1;
  return true;
}

void TRequestEdit::Cancel() {
  if (Pending()) FQuery->Cancel();
  FQuery->Close();
  FRow = -1;
}

}  // namespace bv
