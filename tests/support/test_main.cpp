// The program tests' main: a QApplication with the program's style before any test runs.
#include <gtest/gtest.h>

#include "app/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bv::TBrondevalleApplication Application(argc, argv);
  bv::InitializeApplication(Application);
  return RUN_ALL_TESTS();
}
