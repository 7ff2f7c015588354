#pragma once
// What the report designer's window tests share: the deliveries fixture with the shared report
// printing to a PDF in a folder of the test's own, the delivery windows registered, and the
// designer opened through the window catalogue as the program opens it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/report_port.h"
#include "app/ui/report_printer.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/data_module3.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "tests/deliveries/deliveries_test.h"
#include "tests/support/report_text.h"

namespace bv::testing {

class TReportDesignerTest : public TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    Data = std::make_unique<TDataModule3>(Module());
    Port.SetPrinter([this](TReportPort& Report) {
      RenderReportToPdf(Report, &Module().ReportPipelines(), PdfFile);
    });
    RegisterDeliveriesWindows();
    SetChoiceReportModules(Data.get(), &Port);
  }
  void TearDown() override {
    SetChoiceReportModules(nullptr, nullptr);
    Data.reset();
    TDeliveriesTest::TearDown();
  }
  // The designer made by the window catalogue and shown; null (and a failure) when it is not.
  std::unique_ptr<TmyEndUserSolution> OpenDesigner() {
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog("TmyEndUserSolution", Module(), nullptr);
    std::unique_ptr<TmyEndUserSolution> Form(dynamic_cast<TmyEndUserSolution*>(Dialog.get()));
    EXPECT_NE(Form, nullptr);
    if (Form) {
      Dialog.release();
      Form->show();
    }
    return Form;
  }

  // Runs Steps in the modal dialog of that class once it is shown; Answered tells it ran.
  template <class TDialog>
  void WhenDialogShown(std::function<void(TDialog&)> Steps) {
    auto* Timer = new QTimer(QApplication::instance());
    QObject::connect(Timer, &QTimer::timeout, [=, this] {
      auto* Dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
      if (!Dialog) return;
      Timer->stop();
      Timer->deleteLater();
      Steps(*Dialog);
      Answered = true;
    });
    Timer->start(10);
  }

  bool Answered = false;
  QTemporaryDir Folder;
  std::string PdfFile = Folder.path().toStdString() + "/report.pdf";
  std::unique_ptr<TDataModule3> Data;
  TReportPort Port;
};

}  // namespace bv::testing
