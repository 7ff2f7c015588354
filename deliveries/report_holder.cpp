#include "deliveries/report_holder.h"

namespace bv {

// The other stored settings are those every report port starts with.
TFormReportHolder::TFormReportHolder() {
  ReportHolder.AllowEmail = true;
}

}  // namespace bv
