#pragma once
// The stored-query runner, the query builder and the delivery statistics charts in the window
// catalogue, by their form classes.

namespace bv {

void RegisterQueryAndChartWindows();

}  // namespace bv
