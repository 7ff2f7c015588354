#include "admin/ui/admin_windows.h"

#include "admin/ui/merge_windows.h"
#include "app/ui/window_catalogue.h"

namespace bv {

void RegisterAdminWindows() {
  [[maybe_unused]] TWindowCatalogue& Catalogue = TWindowCatalogue::Instance();
  RegisterMergeWindows();
}

}  // namespace bv
