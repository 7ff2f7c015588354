// The program tests' main: a QApplication with the program's style before any test runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ui/application.h"
#include "engine/support/os_layer.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) and runs outside CTest have no display of their own.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Every test makes and saves a data directory of its own; no test cuts the power.
  cairn::SetOSFileFlushReachesDisk(false);
  bv::TBrondevalleApplication Application(argc, argv);
  bv::InitializeApplication(Application);
  return RUN_ALL_TESTS();
}
