#pragma once
// The administrator's windows in the window catalogue, by the form class names the main window's
// commands open them by. Called once at start-up.

namespace bv {

void RegisterAdminWindows();

}  // namespace bv
