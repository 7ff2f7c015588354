/*
 * Combines two sources of items for one client and date: it first picks the dated request that
 * fits the service best, then joins the standing weekday items with that request's items and sorts
 * the result.
 */
#include "schedules/delivery_report_items.h"

#include <algorithm>

#include "app/data_module1.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"
#include "schedules/statement.h"

namespace bv {

TDeliveryReportItems DeliveryReportItems(TDataModule1& Module, int32_t PersonID,
                                         std::string_view ScheduleType, cairn::TDateTime Date,
                                         std::string_view Day, int32_t ServiceID) {
  TDeliveryReportItems R;
  std::optional<int32_t> Request;
  bool SameService = false;
  TStatement(Module).ForEach(
      "select Record_ID, Svcs_Used from EpisodicDeliveries where Person_ID = :Person_ID and "
      "Schedule_Type = :Schedule_Type and Deliv_Date = :Deliv_Date order by Record_ID",
      {{"Person_ID", PersonID},
       {"Schedule_Type", std::string(ScheduleType)},
       {"Deliv_Date", TDateValue{cairn::DateOf(Date)}}},
      [&](cairn::TDataSet& Row) {
        const bool Same = !Row.Fields()[1]->IsNull() && Row.Fields()[1]->AsInteger() == ServiceID;
        // The lowest Record_ID serves as fallback until a request on ServiceID replaces it for
        // good: with service 3, records 10 (service 1), 12 (service 3) and 15 (service 3) give 12.
        if (Request && (SameService || !Same)) return;
        Request = Row.Fields()[0]->AsInteger();
        SameService = Same;
      });
  R.OtherService = Request && !SameService;
  R.Items = WeekdayItems(Module, PersonID, ServiceID, Day);
  if (Request)
    for (TItemRow& I : RequestItems(Module, *Request)) R.Items.push_back(std::move(I));
  // A stable sort keeps weekday items ahead of request items with an equal SortOrder.
  std::stable_sort(R.Items.begin(), R.Items.end(), [](const TItemRow& A, const TItemRow& B) {
    return A.SortOrder < B.SortOrder;
  });
  return R;
}

}  // namespace bv
