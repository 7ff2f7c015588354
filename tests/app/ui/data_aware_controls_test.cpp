// The data-aware rich edit, radio group and free-text pick list against a real client row.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>
#include <string>

#include "app/ui/db_combo_box.h"
#include "app/ui/db_radio_group.h"
#include "app/ui/db_rich_edit.h"
#include "app/ui/rtf_codec.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::TCairnTable;
using testing::TAppTest;

class DataAwareControls : public TAppTest {
 protected:
  void SetUp() override {
    OpenDataModule();
    Clients.SetSessionName("CairnSession1");
    Clients.SetDatabaseName("Brondevalle");
    Clients.SetTableName("Clients");
    Clients.Open();
    for (const char* Name : {"Moreau", "Lindqvist"}) {
      Clients.Append();
      Clients.FieldByName("LAST_NAME")->SetAsString(Name);
      Clients.Post();
    }
    Source.SetDataSet(&Clients);
  }
  void Store(const char* Name, const char* Field, const std::string& Value) {
    ASSERT_TRUE(Clients.Locate("LAST_NAME", cairn::Variant(std::string(Name)), {}));
    Clients.Edit();
    Clients.FieldByName(Field)->SetAsString(Value);
    Clients.Post();
  }
  void Go(const char* Name) { ASSERT_TRUE(Clients.Locate("LAST_NAME", cairn::Variant(std::string(Name)), {})); }
  TCairnTable Clients;
  cairn::TDataSource Source;
};

TEST_F(DataAwareControls, TheRichEditKeepsFormattingAndPlainTextAsStored) {
  QTextDocument Bold;
  QTextCursor Cursor(&Bold);
  QTextCharFormat Format;
  Format.setFontWeight(QFont::Bold);
  Cursor.insertText("Ring twice", Format);
  const std::string Rtf = DocumentToRtf(Bold);
  Store("Moreau", "DIRECTIONS", Rtf);
  Store("Lindqvist", "DIRECTIONS", "Side door");
  TDBRichEdit Edit;
  Edit.SetDataSource(&Source);
  Edit.SetDataField("DIRECTIONS");
  Go("Moreau");
  EXPECT_EQ(Edit.toPlainText(), "Ring twice");
  EXPECT_EQ(Edit.textCursor().charFormat().fontWeight(), QFont::Bold);
  Go("Lindqvist");
  EXPECT_EQ(Edit.toPlainText(), "Side door");
  EXPECT_EQ(Clients.State(), cairn::dsBrowse) << "showing edits nothing";
  // Typing into the formatted text edits the row; posting keeps the formatting.
  Go("Moreau");
  QTest::keyClick(&Edit, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClicks(&Edit, "!");
  ASSERT_EQ(Clients.State(), cairn::dsEdit);
  Clients.Post();
  const std::string Stored = Clients.FieldByName("DIRECTIONS")->AsString();
  EXPECT_TRUE(IsRichText(Stored)) << Stored;
  QTextDocument Again;
  LoadRichText(Again, Stored);
  EXPECT_EQ(Again.toPlainText(), "Ring twice!");
  // Escape drops what was typed and shows the stored text again.
  QTest::keyClicks(&Edit, "?");
  QTest::keyClick(&Edit, Qt::Key_Escape);
  EXPECT_EQ(Edit.toPlainText(), "Ring twice!");
  Clients.Cancel();
  // Text put into the document while the row is shown (a command's or a window's own load) edits
  // the row and stays as loaded: the edit is entered without rebuilding the document while its
  // change is still under way.
  Go("Lindqvist");
  LoadRichText(*Edit.document(), Rtf);
  EXPECT_EQ(Clients.State(), cairn::dsEdit);
  EXPECT_EQ(Edit.toPlainText(), "Ring twice");
  QTextCursor Loaded(Edit.document());
  Loaded.setPosition(2);
  EXPECT_EQ(Loaded.charFormat().fontWeight(), QFont::Bold);
  Clients.Post();
  EXPECT_EQ(Clients.FieldByName("DIRECTIONS")->AsString(), Rtf);
  Go("Moreau");
  // A read-only edit takes no typing.
  Edit.SetReadOnly(true);
  QTest::keyClicks(&Edit, "x");
  EXPECT_EQ(Clients.State(), cairn::dsBrowse);
  EXPECT_EQ(Edit.toPlainText(), "Ring twice!");
}

TEST_F(DataAwareControls, TheRadioGroupChecksTheStoredCodeAndWritesAClick) {
  Store("Moreau", "SVCS_USED", "8");
  Store("Lindqvist", "SVCS_USED", "99");
  TDBRadioGroup Group("Delivery Service");
  Group.SetDataSource(&Source);
  Group.SetDataField("SVCS_USED");
  QRadioButton* Hot = Group.AddButton("Hot Meals", "7");
  QRadioButton* Frozen = Group.AddButton("Frozen Meals", "8");
  const struct {
    const char* Name;
    bool Hot, Frozen;
  } Cases[] = {{"Moreau", false, true}, {"Lindqvist", false, false}, {"Moreau", false, true}};
  for (const auto& Case : Cases) {
    Go(Case.Name);
    EXPECT_EQ(Hot->isChecked(), Case.Hot) << Case.Name;
    EXPECT_EQ(Frozen->isChecked(), Case.Frozen) << Case.Name << ": a code not in the group checks none";
  }
  EXPECT_EQ(Clients.State(), cairn::dsBrowse);
  Go("Lindqvist");
  Hot->click();
  EXPECT_TRUE(Hot->isChecked());
  EXPECT_FALSE(Frozen->isChecked());
  EXPECT_EQ(Clients.FieldByName("SVCS_USED")->AsInteger(), 7);
  Clients.Post();
  // Refilled, the group checks the stored one again; read-only, a click changes nothing.
  Group.ClearButtons();
  QRadioButton* Again = Group.AddButton("Hot Meals", "7");
  EXPECT_TRUE(Again->isChecked());
  Group.SetReadOnly(true);
  QRadioButton* Other = Group.AddButton("Frozen Meals", "8");
  Other->click();
  EXPECT_FALSE(Other->isChecked());
  EXPECT_EQ(Clients.State(), cairn::dsBrowse);
}

TEST_F(DataAwareControls, AFreeTextPickListShowsAndWritesTheTextItself) {
  Store("Moreau", "INSURANCE_CARRIER", "Not In The List");
  TDBComboBox Combo;
  Combo.SetFreeText();
  Combo.addItems({"Acme Health", "Medicare"});
  Combo.SetDataSource(&Source);
  Combo.SetDataField("INSURANCE_CARRIER");
  Go("Moreau");
  EXPECT_EQ(Combo.currentText(), "Not In The List");
  Go("Lindqvist");
  EXPECT_EQ(Combo.currentText(), "");
  // A suggestion chosen is written at once.
  emit Combo.activated(1);
  EXPECT_EQ(Clients.FieldByName("INSURANCE_CARRIER")->AsString(), "Medicare");
  Clients.Post();
  // Typed text is written when the record is updated; refilling the list keeps it meanwhile.
  Combo.lineEdit()->selectAll();
  QTest::keyClicks(Combo.lineEdit(), "O'Hare Mutual");
  ASSERT_EQ(Clients.State(), cairn::dsEdit);
  Combo.clear();
  Combo.addItems({"Acme Health"});
  EXPECT_EQ(Combo.currentText(), "O'Hare Mutual");
  Clients.Post();
  EXPECT_EQ(Clients.FieldByName("INSURANCE_CARRIER")->AsString(), "O'Hare Mutual");
  EXPECT_EQ(Combo.currentText(), "O'Hare Mutual");
}

// An Alt+letter that no command takes never types its letter into the edit that has the focus
// (a selected ZIP code was replaced by "p" for an Alt+P meant for a menu); a command's own Alt
// letter still runs it, and the letter without Alt still types.
TEST(AltLetters, AnAltLetterNoCommandTakesLeavesEveryKindOfEditAsItWas) {
  QWidget Window;
  auto* Line = new QLineEdit("10001", &Window);
  auto* Combo = new QComboBox(&Window);
  Combo->setEditable(true);
  Combo->setEditText("10001");
  auto* Plain = new QPlainTextEdit("10001", &Window);
  int Runs = 0;
  auto* Command = new QAction("&Edit", &Window);
  Command->setShortcut(QKeySequence("Alt+E"));
  QObject::connect(Command, &QAction::triggered, [&] { ++Runs; });
  Window.addAction(Command);
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  const auto Text = [&](QWidget* Edit) {
    if (auto* L = qobject_cast<QLineEdit*>(Edit)) return L->text();
    if (auto* C = qobject_cast<QComboBox*>(Edit)) return C->currentText();
    return static_cast<QPlainTextEdit*>(Edit)->toPlainText();
  };
  for (QWidget* Edit : std::initializer_list<QWidget*>{Line, Combo, Plain}) {
    Edit->setFocus();
    if (auto* L = qobject_cast<QLineEdit*>(Edit)) L->selectAll();
    if (auto* C = qobject_cast<QComboBox*>(Edit)) C->lineEdit()->selectAll();
    if (auto* P = qobject_cast<QPlainTextEdit*>(Edit)) P->selectAll();
    QWidget* Target = QApplication::focusWidget();
    ASSERT_NE(Target, nullptr);
    QTest::keyClick(Target, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(Text(Edit), "10001") << Edit->metaObject()->className();
    const int Before = Runs;
    QTest::keyClick(Target, Qt::Key_E, Qt::AltModifier);
    EXPECT_EQ(Runs, Before + 1) << Edit->metaObject()->className();
    EXPECT_EQ(Text(Edit), "10001") << Edit->metaObject()->className();
    QTest::keyClick(Target, Qt::Key_P);
    EXPECT_EQ(Text(Edit), "p") << Edit->metaObject()->className();
  }
}

}  // namespace
}  // namespace bv
