#pragma once
// The list module's windows in the window catalogue: the lists window as the module window
// "FormLists". The program calls it once at start-up.

namespace bv {

void RegisterListsWindows();

}  // namespace bv
