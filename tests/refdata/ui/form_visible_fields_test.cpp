// The visible-fields dialogs: the two lists, moving and ordering fields, relabelling one, the
// field information, restoring the shipped list, and storing and applying the list on OK.
#include "refdata/ui/form_visible_fields.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/data_module1.h"
#include "app/report_template.h"
#include "clients/module_query.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/visible_fields_rules.h"
#include "tests/app/sql_app_test.h"
#include "tests/refdata/ui/recording_opener.h"

namespace bv {
namespace {

// These tests exercise the dialog that divides a data set's fields between an available and a
// visible list. The fixture opens its own query on Assessments with three fields showing, hands it
// to the dialog together with the name of the Config field that keeps the list, and records what
// the dialog asks of the main window. Moving and relabelling change the dialog's lists; accepting
// stores the visible list in Config and applies it to the query, while rejecting stores nothing.
class VisibleFieldsDialog : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Module().SetOpener(&Opener);
    Data = NewModuleQuery(Module(), "QueryAssessments", "select * from Assessments");
    Module().OpenQuery(*Data);
    // Every field is hidden first, so the visible list starts with exactly the three named below,
    // whatever else the table holds.
    for (int I = 0; I < Data->FieldCount(); ++I) Data->Fields()[I]->SetVisible(false);
    for (const char* Name : {"ASSESSMENT_DATE", "SUMMARY", "PLAN"})
      Data->FieldByName(Name)->SetVisible(true);
  }
  // The order matters: the dialog holds a plain pointer to the query and goes first, and the
  // module must let go of the opener, a member of this fixture, before the fixture is destroyed.
  void TearDown() override {
    Dialog.reset();
    Data->Close();
    Module().SetOpener(nullptr);
    TSqlAppTest::TearDown();
  }
  // Makes a fresh dialog, replacing the previous one, so a test can call it again after accepting
  // or rejecting. The data set and the Config field are set before show, and the tests read the
  // filled lists right after it.
  TVisibleFieldsDlg& Open() {
    Dialog = std::make_unique<TFormNutrVisibleFields>(Module());
    Dialog->CurDataSet = Data.get();
    Dialog->CurMemoField = "ASSESSMENT_VISIBLE_FIELDS";
    Dialog->show();
    return *Dialog;
  }
  // Column 1 of a list item holds the field name, which stays the same when the field is
  // relabelled.
  static QStringList Names(const TFieldListBox& List) {
    QStringList Result;
    for (int I = 0; I < List.Count(); ++I) Result << List.topLevelItem(I)->text(1);
    return Result;
  }
  static void Select(TFieldListBox& List, std::initializer_list<int> Rows) {
    List.clearSelection();
    for (int Row : Rows) List.topLevelItem(Row)->setSelected(true);
  }
  // Config is refreshed before reading, so the comparison is with what was stored and not with a
  // record read earlier.
  std::string Stored() {
    cairn::TCairnTable& Config = *Module().TableConfig;
    Config.Refresh();
    return Config.FieldByName("ASSESSMENT_VISIBLE_FIELDS")->AsString();
  }
  testing::TRecordingOpener Opener;
  std::unique_ptr<cairn::TCairnQuery> Data;
  std::unique_ptr<TVisibleFieldsDlg> Dialog;
};

TEST_F(VisibleFieldsDialog, MovingFieldsBetweenTheListsAndWithinTheVisibleOne) {
  TVisibleFieldsDlg& D = Open();
  EXPECT_EQ(D.windowTitle(), "Set Assessment Visible Fields");
  TFieldListBox& Available = *D.AvailableListBox();
  TFieldListBox& Visible = *D.VisibleListBox();
  EXPECT_EQ(Names(Visible), (QStringList{"ASSESSMENT_DATE", "SUMMARY", "PLAN"}));
  // The two lists together hold each field once, so the available one has all but the three
  // visible fields.
  EXPECT_EQ(Available.Count(), Data->FieldCount() - 3);
  // Three selected fields go, in their order, to the end of the visible list; the field that
  // followed them becomes the selection.
  const QStringList Before = Names(Available);
  Select(Available, {1, 2, 4});
  QTest::mouseClick(D.findChild<QPushButton*>("IncludeBtn"), Qt::LeftButton);
  EXPECT_EQ(Names(Visible).mid(3), (QStringList{Before[1], Before[2], Before[4]}));
  // With rows 1, 2 and 4 gone, the old row 3 moves up to row 1, and that is the row now selected.
  ASSERT_EQ(Available.SelectedRows(), std::vector<int>{1});
  EXPECT_EQ(Available.topLevelItem(1)->text(1), Before[3]);
  // The arrows exchange the current field with its neighbour; nothing at the ends.
  Visible.setCurrentItem(Visible.topLevelItem(0));
  // The first field is current, so Up has no neighbour to exchange with and the order stays.
  D.ButtonUpClick();
  EXPECT_EQ(Names(Visible).mid(0, 2), (QStringList{"ASSESSMENT_DATE", "SUMMARY"}));
  D.ButtonDownClick();
  EXPECT_EQ(Names(Visible).mid(0, 2), (QStringList{"SUMMARY", "ASSESSMENT_DATE"}));
  // The current item moves with the field, so pressing the same arrow again would carry the same
  // field further.
  EXPECT_EQ(Visible.currentItem(), Visible.topLevelItem(1));
  // A drop within the visible list puts the selected fields before the field under it.
  const QStringList Order = Names(Visible);
  Select(Visible, {4});
  // The visible list holds six fields by now, and its fifth is dropped on the first. The unchanged
  // size afterwards shows that the field was moved and not copied.
  D.MoveSelected(Visible, Visible, 0);
  EXPECT_EQ(Names(Visible)[0], Order[4]);
  EXPECT_EQ(Names(Visible).size(), Order.size());
  // ">>" and "<<" move everything; the buttons follow the lists.
  D.ExcAllBtnClick();
  EXPECT_EQ(Visible.Count(), 0);
  EXPECT_FALSE(D.findChild<QPushButton*>("ExcludeBtn")->isEnabled());
  EXPECT_FALSE(D.findChild<QPushButton*>("ButtonEditVisible")->isEnabled());
  D.IncAllBtnClick();
  EXPECT_EQ(Available.Count(), 0);
  EXPECT_FALSE(D.findChild<QPushButton*>("IncludeBtn")->isEnabled());
  EXPECT_FALSE(D.findChild<QPushButton*>("IncAllBtn")->isEnabled());
  EXPECT_EQ(Visible.Count(), Data->FieldCount());
}

TEST_F(VisibleFieldsDialog, RelabellingAndTheFieldInformation) {
  TVisibleFieldsDlg& D = Open();
  TFieldListBox& Visible = *D.VisibleListBox();
  Select(Visible, {1});  // SUMMARY
  // Answers the label dialog in place of a user; the checks inside run while that dialog exists,
  // as it cannot be reached once the call returns.
  D.RunDialog = [](QDialog& Dialog) {
    auto& Label = dynamic_cast<TFormEditFieldLabel&>(Dialog);
    EXPECT_EQ(Label.windowTitle(), "Edit Field Metadata");
    EXPECT_EQ(Label.FieldNameShown(), "SUMMARY");
    EXPECT_EQ(Label.ControlTypeShown(), "");
    EXPECT_EQ(Label.ComboBoxTag()->count(), 7);
    EXPECT_EQ(Label.ComboBoxTag()->itemText(4), "Summary/Recommendation (Tab 4)");
    // An empty label is not stored as such: the field name SUMMARY supplies "Summary" in its
    // place.
    Label.EditFieldLabel()->clear();
    Label.ComboBoxTag()->setCurrentIndex(4);
    return int(QDialog::Accepted);
  };
  D.ModifyFieldMetadata(Visible);
  // A line is label, field name and tag, separated by tabs. The 4 is the index chosen in the tag
  // drop-down.
  EXPECT_EQ(Visible.Line(1), "Summary\tSUMMARY\t4");
  // Cancel changes nothing.
  D.RunDialog = [](QDialog& Dialog) {
    dynamic_cast<TFormEditFieldLabel&>(Dialog).EditFieldLabel()->setText("Ignored");
    return int(QDialog::Rejected);
  };
  D.ModifyFieldMetadata(Visible);
  EXPECT_EQ(Visible.Line(1), "Summary\tSUMMARY\t4");

  TFieldListBox& Available = *D.AvailableListBox();
  // The field is searched for by name because its position in the available list depends on the
  // table's field order.
  for (int I = 0; I < Available.Count(); ++I)
    if (Available.topLevelItem(I)->text(1) == "ALBUMIN") Select(Available, {I});
  Prompt.Expect(pkInformation,
                "Field Name: ALBUMIN\r\nField type: Integer Number\r\nField size: 10\r\n"
                "Display label: ALBUMIN\r\nTag: 0");
  QTest::mouseClick(D.findChild<QPushButton*>("ButtonShowInfoAvailable"), Qt::LeftButton);
}

TEST_F(VisibleFieldsDialog, OKStoresTheListAndAppliesItIdentifiersKeptHidden) {
  TVisibleFieldsDlg& D = Open();
  TFieldListBox& Available = *D.AvailableListBox();
  for (int I = 0; I < Available.Count(); ++I)
    if (Available.topLevelItem(I)->text(1) == "PERSON_ID") Select(Available, {I});
  D.IncludeBtnClick();
  QTest::mouseClick(D.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  EXPECT_FALSE(D.isVisible());
  // The included field goes to the end. Lines are separated by a carriage return and line feed,
  // with none after the last.
  EXPECT_EQ(Stored(),
            "ASSESSMENT_DATE\tASSESSMENT_DATE\t0\r\nSUMMARY\tSUMMARY\t0\r\nPLAN\tPLAN\t0\r\n"
            "PERSON_ID\tPERSON_ID\t0");
  // PERSON_ID is in the stored list and still stays hidden in the query, while PLAN from the same
  // list shows.
  EXPECT_FALSE(Data->FieldByName("PERSON_ID")->Visible());
  EXPECT_TRUE(Data->FieldByName("PLAN")->Visible());
  EXPECT_EQ(Data->Fields()[0]->FieldName(), "ASSESSMENT_DATE");
  // Accepting calls the opener exactly once, with the data set's name.
  EXPECT_EQ(Opener.Calls, std::vector<std::string>{"fields QueryAssessments"});

  // An empty list is stored as one blank line.
  Open();
  Dialog->ExcAllBtnClick();
  Dialog->accept();
  // The single space keeps a list emptied on purpose distinct from an empty Config value.
  EXPECT_EQ(Stored(), " ");
  // A line naming no field shows the count's error after storing it.
  Open();
  // Position -1 appends the line, which has neither a label nor a field name. The remaining fields
  // are then included too, so the bad line is stored among good ones.
  Dialog->VisibleListBox()->InsertLine(-1, "\t\t0");
  Dialog->IncAllBtnClick();
  Prompt.Expect(pkError, VisibleFieldCountErrorText);
  Dialog->accept();
  EXPECT_NE(Stored().find("\t\t0"), std::string::npos);
  // Cancel stores nothing.
  Open();
  Dialog->ExcAllBtnClick();
  Dialog->reject();
  // The earlier text is still there. Had Cancel stored the emptied list, the field would hold a
  // single space.
  EXPECT_NE(Stored().find("\t\t0"), std::string::npos);
}

TEST_F(VisibleFieldsDialog, RestoringReadsTheShippedFieldList) {
  TVisibleFieldsDlg& D = Open();
  const int Visible = D.VisibleListBox()->Count();
  // Without the file the list to fill is emptied and the other kept.
  Prompt.Expect(pkError, "Cannot open file \"" + DataDirectory + "/NAPISFields.txt\".");
  D.RestoreAvailableSettings();
  // The list is emptied even though the file could not be opened, so a failed restore is not
  // without effect on the dialog.
  EXPECT_EQ(D.AvailableListBox()->Count(), 0);
  EXPECT_EQ(D.VisibleListBox()->Count(), Visible);
  InstallReportTemplates(DataDirectory);
  D.RestoreDefaultVisibleSettings();
  // The expected count is read from the installed file by the same reader, so the test holds when
  // the shipped list grows or shrinks.
  EXPECT_EQ(D.VisibleListBox()->Count(),
            static_cast<int>(ReadNAPISFieldsFile(DataDirectory).size()));
  EXPECT_EQ(D.AvailableListBox()->Count(), 0);
  EXPECT_EQ(D.VisibleListBox()->topLevelItem(0)->text(1), "CASE_MANAGER");
}

}  // namespace
}  // namespace bv
