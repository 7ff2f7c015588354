#pragma once
// The reference-data windows other folders open by class name through the window catalogue:
// every code-table editor, the configuration form and the requirement-list and lookup-choice
// editors it opens. The program calls this once at start-up.

namespace bv {

void RegisterRefdataWindows();

}  // namespace bv
