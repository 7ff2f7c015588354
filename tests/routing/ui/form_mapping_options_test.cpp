// The stop-ordering window's mapping options as staff set them: the first showing, the option,
// label and location rules, the stored choices and the export's missing file name.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/file_dialog_port.h"
#include "engine/access/table.h"
#include "routing/mapping_options.h"
#include "routing/ui/form_mapping_options_for_order_routes.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Drives the mapping options dialog through its widgets and checks how it starts, reacts and
// remembers. The fixture stores an organization and one distribution centre first, because both
// supply addresses the dialog offers. The long test is one continuous sequence: each step starts
// from the widget state the step before it left, and a second dialog then reads what the first one
// stored on OK. The rule functions for captions and enabled states are checked on their own,
// without a window or database.
class MappingOptionsDialog : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Run("update Config set ORGANIZATN = 'Meals Inc', ORG_ADDR = '1 Main St', ORG_CITY = "
        "'Salem', ORG_STATE = 'OR', ORG_ZIP = '97301', POSTAL_FORMAT = 'UK'");
    Run("insert into Locations (LOCATION_ID, LOCATION_CD, LOCATION, LOCATION_ADDRESS, "
        "LOCATION_CITY, LOCATION_STATE, LOCATION_ZIP, DISTRIBUTION_CENTER) values (1, 'DC1', "
        "'North Kitchen', '9 Depot Rd', 'Keizer', 'OR', '97303', True)");
    // Run writes by SQL, so TableConfig has to reread its row before it can show the new
    // organization values.
    Module().TableConfig->Refresh();
  }
};

TEST_F(MappingOptionsDialog, FirstShowingTheRulesAndTheStoredChoices) {
  {
    TFormMappingOptionsForOrderRoutes Form(Module());
    Form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    EXPECT_EQ(Form.windowTitle(), "Mapping Options");
    EXPECT_EQ(Form.RzComboBoxMappingOption()->currentText(), "Integrate with Google Maps");
    EXPECT_EQ(Form.RzComboBoxLabelOptions()->currentIndex(), 0);
    EXPECT_EQ(Form.RzComboBoxDistCenters()->currentText(), "Organization Address");
    // The organization's own address and the one centre inserted in SetUp make two entries.
    EXPECT_EQ(Form.RzComboBoxDistCenters()->count(), 2);
    EXPECT_EQ(Form.Edit("EditName")->text(), "Meals Inc");
    EXPECT_TRUE(Form.RzCheckBoxIncludeStartingLocation()->isChecked());
    EXPECT_FALSE(Form.RzCheckBoxIncludeEndingLocation()->isChecked());
    // The UK postal format changes the city caption to Town and leaves the state caption empty.
    EXPECT_EQ(Form.Label("LabelCity")->text(), "Town:");
    EXPECT_EQ(Form.Label("LabelState")->text(), "");
    EXPECT_EQ(Form.GroupBoxFileName()->title(), "Optimize Route");
    EXPECT_FALSE(Form.RzButtonEditFileName()->isVisible());
    EXPECT_TRUE(Form.ButtonOK()->isEnabled());
    // Label 0 carries no Client ID: no optimising.
    EXPECT_FALSE(Form.CheckBoxOptimizeAndRetrieve()->isEnabled());

    // The expected message is queued first, because it comes up while the index is being changed.
    Prompt.Expect(pkInformation, NotYetImplementedText);
    Form.RzComboBoxMappingOption()->setCurrentIndex(1);
    EXPECT_FALSE(Form.ButtonOK()->isEnabled());

    Form.RzComboBoxMappingOption()->setCurrentIndex(0);
    Form.RzComboBoxLabelOptions()->setCurrentIndex(5);
    EXPECT_TRUE(Form.CheckBoxOptimizeAndRetrieve()->isEnabled());
    Form.CheckBoxOptimizeAndRetrieve()->setChecked(true);
    // Label 5 allows optimising and label 4 does not, so this change must clear the tick as well
    // as disable the box. A tick left behind would still ask for optimising.
    Form.RzComboBoxLabelOptions()->setCurrentIndex(4);
    EXPECT_FALSE(Form.CheckBoxOptimizeAndRetrieve()->isChecked());
    EXPECT_FALSE(Form.CheckBoxOptimizeAndRetrieve()->isEnabled());
    Form.RzComboBoxLabelOptions()->setCurrentIndex(6);
    Form.CheckBoxOptimizeAndRetrieve()->setChecked(true);

    // A centre's address; both boxes off disable the location.
    Form.RzComboBoxDistCenters()->setCurrentIndex(1);
    EXPECT_EQ(Form.Edit("EditAddress")->text(), "9 Depot Rd");
    // The ending box has been off since the start, so this one click leaves both off.
    QTest::mouseClick(Form.RzCheckBoxIncludeStartingLocation(), Qt::LeftButton);
    EXPECT_FALSE(Form.RzCheckBoxIncludeEndingLocation()->isChecked());
    EXPECT_FALSE(Form.Edit("EditCity")->isEnabled());
    // Ticking the start from the state with both off ticks the ending box too, which is why the
    // request below carries both flags.
    QTest::mouseClick(Form.RzCheckBoxIncludeStartingLocation(), Qt::LeftButton);
    EXPECT_TRUE(Form.RzCheckBoxIncludeEndingLocation()->isChecked());
    EXPECT_TRUE(Form.Edit("EditCity")->isEnabled());

    // The export needs a file name, browsed for here.
    Form.RzComboBoxMappingOption()->setCurrentIndex(3);
    EXPECT_EQ(Form.GroupBoxFileName()->title(), "Export File Name");
    EXPECT_FALSE(Form.ButtonOK()->isEnabled());
    TScriptedFileDialogs Dialogs;
    // The scripted port answers the browse button with this path, so no real file dialog opens.
    Dialogs.Answer(DataDirectory + "/route.txt");
    Form.SetFileDialogs(Dialogs);
    QTest::mouseClick(Form.findChild<QPushButton*>("RzButtonEditFileNameButton"), Qt::LeftButton);
    EXPECT_TRUE(Form.ButtonOK()->isEnabled());
    QTest::mouseClick(Form.ButtonOK(), Qt::LeftButton);
    EXPECT_EQ(Form.cWhichButton, "ButtonOK");
    const TMappingRequest R = Form.Request();
    EXPECT_EQ(R.Option, 3);
    EXPECT_EQ(R.LabelIndex, 6);
    EXPECT_TRUE(R.IncludeStarting && R.IncludeEnding);
    EXPECT_EQ(R.City, "Keizer");
  }
  // The next showing starts from the stored choices.
  TFormMappingOptionsForOrderRoutes Again(Module());
  // Option 3, centre 1 and the ticked ending box all differ from a first showing, so plain
  // defaults would fail here.
  EXPECT_EQ(Again.RzComboBoxMappingOption()->currentIndex(), 3);
  EXPECT_EQ(Again.RzButtonEditFileName()->text().toStdString(), DataDirectory + "/route.txt");
  EXPECT_EQ(Again.RzComboBoxDistCenters()->currentIndex(), 1);
  EXPECT_TRUE(Again.CheckBoxOptimizeAndRetrieve()->isChecked());
  EXPECT_TRUE(Again.RzCheckBoxIncludeEndingLocation()->isChecked());
  Again.RzButtonEditFileName()->clear();
  Again.show();
  Prompt.Expect(pkWarning, ExportFileMissingText);
  // Calling accept() directly goes past the OK button, so the missing name has to be caught in
  // accept() itself, and the window stays open.
  Again.accept();
  EXPECT_TRUE(Again.isVisible());
}

TEST(MappingOptionsRules, PostalCaptionsAndOptionStates) {
  EXPECT_EQ(PostalCaptionsFor("CAN")->State, "Province:");
  EXPECT_EQ(PostalCaptionsFor("OTH")->City, "City:");
  // An unknown postal code gives an empty result, so callers must test it before dereferencing.
  EXPECT_FALSE(PostalCaptionsFor("XX"));
  for (const int Label : {2, 5, 6, 7, 8}) EXPECT_TRUE(LabelAllowsOptimize(Label));
  for (const int Label : {-1, 0, 1, 3, 4, 9}) EXPECT_FALSE(LabelAllowsOptimize(Label));
  // The option decides here even though the second argument is true in each call.
  EXPECT_FALSE(MappingOptionState(2, true).OptimizeEnabled);
  EXPECT_TRUE(MappingOptionState(-1, true).NotImplemented);
  EXPECT_FALSE(MappingOptionState(4, true).OKEnabled);
}

}  // namespace
}  // namespace bv
