#pragma once
// The billing window tests' fixture: the billing fixture with the lookup data module beside the
// billing data module, the billing windows registered, and every window a test leaves open
// closed before the modules go.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "billing/dm_look_ups.h"
#include "billing/ui/billing_windows.h"
#include "tests/billing/billing_test.h"

namespace bv::testing {

class TBillingWindowTest : public TBillingTest {
 protected:
  void OpenModules(std::string_view Rights = "A") {
    OpenBilling(Rights);
    LookUps = std::make_unique<TdmLookUps>(Module());
    RegisterBillingWindows();
  }
  void TearDown() override {
    // Parentless windows only: each takes its own windows with it.
    std::vector<QPointer<QWidget>> Windows;
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (Window->parentWidget() == nullptr &&
          (Window->windowType() == Qt::Window || Window->windowType() == Qt::Dialog))
        Windows.emplace_back(Window);
    for (const QPointer<QWidget>& Window : Windows) delete Window.data();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LookUps.reset();
    TBillingTest::TearDown();
  }
  // The top-level window of that name, or null.
  template <class T = QWidget>
  static T* Window(const char* Name) {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (W->objectName() == Name) return qobject_cast<T*>(W);
    return nullptr;
  }
  std::unique_ptr<TdmLookUps> LookUps;
};

}  // namespace bv::testing
