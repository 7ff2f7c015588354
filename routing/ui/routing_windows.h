#pragma once
// The routing windows in the window catalogue, registered once at start-up: the stop-ordering
// window "TFormOrderRoutes" and the directions cleaner "TFormDirectionsCleaner2".

namespace bv {

void RegisterRoutingWindows();

}  // namespace bv
