#pragma once
// The list module's window tests: the lists window opened as the main window opens it (the
// rights letter handed over before it is shown) on the list fixture's data.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "lists/ui/form_lists.h"
#include "tests/lists/lists_test.h"

namespace bv::testing {

class TListsWindowTest : public TListsTest {
 protected:
  void TearDown() override {
    if (FForm) {
      FForm->OnDialogShown = {};
      delete FForm.data();
    }
    TListsTest::TearDown();
  }
  // Shown with the letter and its first-show steps run.
  TFormLists& OpenWindow(const char* Rights) {
    FForm = new TFormLists(Module());
    FForm->setProperty("cSandivoreUserRights", Rights);
    FForm->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(FForm.data()));
    QApplication::processEvents();
    return *FForm;
  }
  QPointer<TFormLists> FForm;
};

}  // namespace bv::testing
