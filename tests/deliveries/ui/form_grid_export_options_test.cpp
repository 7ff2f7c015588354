/*
 * Walks the export dialog's type list by index and checks the caption and the letter given back at
 * each position, then reads back a file name put in its edit box and the caption of a check box.
 */
#include "deliveries/ui/form_grid_export_options.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace bv {
namespace {

TEST(FormGridExportOptions, EachChoiceGivesItsTypeLetter) {
  TFormGridExportOptions Dialog;
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Grid Export Options");
  auto* Type = Dialog.findChild<QComboBox*>("ComboExportType");
  ASSERT_NE(Type, nullptr);
  const std::pair<const char*, const char*> Choices[] = {
      {"CSV Delimited Text", "T"},
      {"Tab-Delimited Text", "B"},
      {"SYLK (for export to Excel)", "S"},
      {"HTML", "H"},
  };
  ASSERT_EQ(Type->count(), 4);
  for (int I = 0; I < 4; ++I) {
    Type->setCurrentIndex(I);
    EXPECT_EQ(Type->currentText(), Choices[I].first);
    EXPECT_EQ(Dialog.GetExportType(), Choices[I].second);
  }
  // In Qt index -1 means that no entry is selected, so the letter must become empty and not stay
  // at "H" from the loop's last round.
  Type->setCurrentIndex(-1);
  EXPECT_EQ(Dialog.GetExportType(), "");
  Dialog.findChild<QLineEdit*>("EditFileName")->setText("/tmp/clients.csv");
  EXPECT_EQ(Dialog.GetFileName(), "/tmp/clients.csv");
  EXPECT_EQ(Dialog.RzCheckBoxSelectedRecordsOnly()->text(), "&Selected Records Only");
}

}  // namespace
}  // namespace bv
