#pragma once
// The routes editor's own rules: a route needs its code, a changed code reaches the clients'
// eight route fields, the episodic requests and the delivery records (asked only when a client
// or a request uses it; delivery records alone do not count), a route in use cannot be deleted,
// and the routes' copies of their distribution centres' codes are brought up to date when the
// editor closes.

#include "refdata/code_editor_rules.h"

namespace bv {

inline constexpr std::string_view RouteCodeRequiredText =
    "You must enter a value for the Route Code.";
inline constexpr std::string_view RouteUsedByClientsText =
    "The Route you are deleting is in use by at least one Client.\r\nAs long as any Clients are "
    "assigned to this Route you can not delete it.";
inline constexpr std::string_view RouteUsedByRequestsText =
    "The Route you are deleting is in use by at least one Scheduled or Episodic Delivery.\r\nAs "
    "long as any Deliveries are assigned to this Route you can not delete it.";
inline constexpr std::string_view RouteUsedByBothText =
    "The Route you are deleting is in use by at least one Client and one or more "
    "Scheduled/Episodic Deliveries.\r\nAs long as any Clients and Deliveries are assigned to "
    "this Route you can not delete it.";
inline constexpr std::string_view RouteHasDeliveriesText =
    "The Route you are deleting has Deliveries which use it. If you \r\ndelete it then the route "
    "for the deliveries using it will be \r\nunidentified. Proceed with the deletion anyway?";

class TRouteRules : public TCodeEditorRules {
 public:
  using TCodeEditorRules::TCodeEditorRules;
  void AfterInsert(cairn::TDataSet& DataSet) override;
  void BeforePost(cairn::TDataSet& DataSet) override;
  void BeforeDelete(cairn::TDataSet& DataSet) override;
  // Every route takes its centre's code, and a route without a centre an empty one; a route
  // whose centre no longer exists keeps the code it has.
  void RefreshDistributionCenterCodes();
};

}  // namespace bv
