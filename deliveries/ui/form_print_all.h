#pragma once
// The one-client report holder: what the client receives on a date, for the directions
// printout, and the report's template and device.

#include <QObject>
#include <string>
#include <string_view>

#include "schedules/delivery_report_items.h"

namespace bv {

class TDataModule1;

class TFormPrintAll : public QObject {
  Q_OBJECT
 public:
  TFormPrintAll(TDataModule1& Module, QObject* Parent = nullptr);

  // Fills the items of the delivery (schedule type "S" or "E", weekday "SUN" .. "SAT"); a
  // request of that date on another service is pointed out.
  void GetItemsForDeliveryReport(int32_t PersonID, std::string_view ScheduleType,
                                 cairn::TDateTime Date, std::string_view Day, int32_t ServiceID);
  const std::vector<TItemRow>& QueryDeliveryDirectionsItems() const { return FItems; }
  void CloseItems() { FItems.clear(); }

  std::string TemplateFileName;
  std::string DeviceType = "Screen";

 private:
  TDataModule1& FModule;
  std::vector<TItemRow> FItems;
};

}  // namespace bv
