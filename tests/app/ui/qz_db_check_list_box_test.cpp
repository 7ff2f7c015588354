#include "app/ui/qz_db_check_list_box.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::TCairnTable;
using testing::TAppTest;

class CheckListBox : public TAppTest {
 protected:
  void SetUp() override {
    OpenDataModule();
    Clients.SetSessionName("CairnSession1");
    Clients.SetDatabaseName("Brondevalle");
    Clients.SetTableName("Clients");
    Clients.Open();
    Clients.Append();
    Clients.FieldByName("LAST_NAME")->SetAsString("Moreau");
    Clients.Post();
    Source.SetDataSet(&Clients);
  }
  // A control over DIET_RESTR with the translation in DIET_DESC.
  std::unique_ptr<TQzDbCheckListBox> Bound(const QStringList& Items, int32_t TruncateLength) {
    // The length is passed on even when it is 0, which the control treats differently from a
    // length never set, as the truncation test shows.
    auto Box = std::make_unique<TQzDbCheckListBox>();
    Box->SetItems(Items);
    Box->SetTruncateLength(TruncateLength);
    Box->SetDataSource(&Source);
    Box->SetDataField("DIET_RESTR");
    Box->SetTranslationField("DIET_DESC");
    return Box;
  }
  void Store(const cairn::Variant& Value) {
    // A field can be set only in an edit state, and Post brings the table back to browse, so a
    // dsEdit seen later comes from the control.
    Clients.Edit();
    if (Value.IsNull())
      Clients.FieldByName("DIET_RESTR")->Clear();
    else
      Clients.FieldByName("DIET_RESTR")->SetAsInteger(Value.AsInteger());
    Clients.Post();
  }
  std::vector<bool> Checks(const TQzDbCheckListBox& Box) {
    std::vector<bool> Result;
    for (int I = 0; I < Box.count(); ++I) Result.push_back(Box.Checked(I));
    return Result;
  }
  TCairnTable Clients;
  cairn::TDataSource Source;
};

TEST_F(CheckListBox, ShowsTheBitsAndWritesChecksAndTextsOnLeaving) {
  Store(5);
  // 5 is binary 101, bits 0 and 2, so A and C are checked. Taking A away leaves 4 and the text C.
  auto Box = Bound({"A", "B", "C"}, 1);
  EXPECT_EQ(Checks(*Box), (std::vector<bool>{true, false, true}));

  Box->ClickCheck(0);
  EXPECT_EQ(Clients.State(), cairn::dsEdit) << "a click puts the record into edit";
  EXPECT_EQ(Checks(*Box), (std::vector<bool>{false, false, true})) << "the edit keeps the click";
  Box->DoExit();
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 4);
  EXPECT_EQ(Clients.FieldByName("DIET_DESC")->AsString(), "C");
  EXPECT_EQ(Box->SelectionsString(), "C");
  Clients.Post();
  Clients.Refresh();
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 4);

  // A null field shows nothing checked; unchecking everything stores 0, never null.
  Store(cairn::Variant());
  EXPECT_EQ(Checks(*Box), (std::vector<bool>{false, false, false}));
  Store(1);
  // No DoExit follows: Post alone makes the control write its pending checks.
  Box->ClickCheck(0);
  Clients.Post();
  EXPECT_FALSE(Clients.FieldByName("DIET_RESTR")->IsNull());
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 0);
  EXPECT_EQ(Clients.FieldByName("DIET_DESC")->AsString(), "");
}

// Texts are cut one by one and then joined: at length 6 Diabetic gives Diabet and Low Sodium gives
// Low So. The last two cases both read back 0 but differ in their result, so whether a length was
// ever set counts apart from its value.
TEST_F(CheckListBox, TruncateLengthCutsTheJoinedTexts) {
  struct Case {
    bool Set;
    int32_t Length, Reads;
    std::string Expected;
  };
  const std::vector<Case> Cases = {
      {true, 6, 6, "Diabet~Low So"},
      {true, 0, 0, "Diabetic~Low Sodium"},  // 0: whole texts
      {false, 0, 0, "~"},                   // never set: every text cut to nothing
  };
  for (const Case& C : Cases) {
    Store(0);
    TQzDbCheckListBox Box;
    Box.SetItems({"Diabetic", "Renal", "Low Sodium"});
    if (C.Set) Box.SetTruncateLength(C.Length);
    Box.SetDataSource(&Source);
    Box.SetDataField("DIET_RESTR");
    Box.SetTranslationField("DIET_DESC");
    Box.ClickCheck(0);
    Box.ClickCheck(2);
    Clients.Post();
    EXPECT_EQ(Box.TruncateLength(), C.Reads);
    EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 5);
    EXPECT_EQ(Clients.FieldByName("DIET_DESC")->AsString(), C.Expected) << C.Length;
  }
}

// The type is checked when the field is bound to an open dataset, or else when the dataset opens.
// In that second case SetDataField goes through and Open throws.
TEST_F(CheckListBox, DataFieldMustBeAnIntegerField) {
  for (const char* Field : {"STOP_CODE", "LAST_NAME"}) {
    TQzDbCheckListBox Box;
    Box.SetDataSource(&Source);
    try {
      Box.SetDataField(Field);
      ADD_FAILURE() << Field << " was accepted";
    } catch (const cairn::EDatabaseError& E) {
      EXPECT_EQ(std::string(E.what()), "TQzDbCheckListBox.DataField must be of type ftInteger");
    }
  }
  // Bound while closed, checked when the dataset opens.
  Clients.Close();
  TQzDbCheckListBox Box;
  Box.SetDataSource(&Source);
  Box.SetDataField("STOP_CODE");
  EXPECT_THROW(Clients.Open(), cairn::EDatabaseError);
  TQzDbCheckListBox Good;
  Good.SetDataSource(&Source);
  EXPECT_NO_THROW(Good.SetDataField("DIET_RESTR"));
}

TEST_F(CheckListBox, EscapeDropsUnsavedChecksAndReadOnlyIgnoresClicks) {
  Store(2);
  auto Box = Bound({"A", "B", "C"}, 5);
  Box->show();
  Box->setCurrentRow(0);
  Box->setFocus();
  QTest::keyClick(Box.get(), Qt::Key_Space);
  EXPECT_EQ(Checks(*Box), (std::vector<bool>{true, true, false})) << "space ticks like a click";
  EXPECT_EQ(Clients.State(), cairn::dsEdit);
  // Escape returns to the field's 2, which is B alone, and drops the pending check on A, so the
  // Post below has nothing of it to write.
  QTest::keyClick(Box.get(), Qt::Key_Escape);
  EXPECT_EQ(Checks(*Box), (std::vector<bool>{false, true, false}));
  Clients.Post();
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 2) << "nothing written after Escape";

  Box->SetReadOnly(true);
  EXPECT_TRUE(Box->ReadOnly());
  Box->ClickCheck(2);
  EXPECT_EQ(Clients.State(), cairn::dsBrowse);
}

TEST_F(CheckListBox, HoldsAtMostThirtyOneItems) {
  QStringList Items;
  for (int I = 0; I < 31; ++I) Items << QString("Item %1").arg(I);
  auto Box = Bound(Items, 0);
  Box->ClickCheck(30);
  Clients.Post();
  // Item 30 is bit 30, 1073741824, the highest bit below the sign of a 32-bit integer; a 32nd item
  // would need the sign bit.
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 1 << 30);
  EXPECT_EQ(Clients.FieldByName("DIET_DESC")->AsString(), "Item 30");

  try {
    Box->AddItem("Item 31");
    ADD_FAILURE() << "a 32nd item was accepted";
  } catch (const cairn::EDatabaseError& E) {
    EXPECT_EQ(std::string(E.what()), "A check list holds at most 31 items; this one was given 32");
  }
  EXPECT_EQ(Box->count(), 31);
  EXPECT_TRUE(Box->Checked(30)) << "a refused list leaves the control as it was";
}

TEST_F(CheckListBox, ForgetsADataSourceThatGoesAway) {
  TQzDbCheckListBox Box;
  {
    cairn::TDataSource Other;
    Other.SetDataSet(&Clients);
    Box.SetDataSource(&Other);
    Box.SetDataField("DIET_RESTR");
    EXPECT_EQ(Box.DataSource(), &Other);
  }
  // The data source is destroyed before the control, so the control has to drop its pointer, or
  // the click below would go through a dead object.
  EXPECT_EQ(Box.DataSource(), nullptr);
  Box.SetItems({"A"});
  Box.ClickCheck(0);
  EXPECT_EQ(Clients.State(), cairn::dsBrowse);
}

TEST_F(CheckListBox, LeavingTheControlInAWindowWritesTheChecks) {
  Store(0);
  QWidget Window;
  auto* Layout = new QVBoxLayout(&Window);
  auto* Box = new TQzDbCheckListBox(&Window);
  auto* Next = new QLineEdit(&Window);
  Layout->addWidget(Box);
  Layout->addWidget(Next);
  Box->SetItems({"Diabetic", "Renal"});
  Box->SetTruncateLength(3);
  Box->SetDataSource(&Source);
  Box->SetDataField("DIET_RESTR");
  Box->SetTranslationField("DIET_DESC");
  Window.show();
  Window.activateWindow();
  // Focus events reach the widgets only in an active window, and the write hangs on the focus
  // leaving Box.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
  Box->setFocus();
  Box->setCurrentRow(1);
  QTest::keyClick(Box, Qt::Key_Space);
  Next->setFocus();
  // Read without a Post: the move of focus has already put 2, bit 1 for Renal, and the text cut to
  // three letters into the record.
  EXPECT_EQ(Clients.FieldByName("DIET_RESTR")->AsInteger(), 2);
  EXPECT_EQ(Clients.FieldByName("DIET_DESC")->AsString(), "Ren");
}

}  // namespace
}  // namespace bv
