/*
 * Drives a client's items wizard page by page against a seeded database and compares the lists it
 * holds and the Default_Items rows it stores. Tests open the wizard, page to the typical day or
 * set its lists directly, then read a list back as text or call Finish and query the rows. The
 * typical list stands for the whole week, and the adjusted list can replace it for one day.
 * Expected prompts are scripted before the call that raises them, because the wizard asks in the
 * middle of a step.
 */
#include "schedules/items_wizard_rules.h"

#include <gtest/gtest.h>

#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

// Item 10 with quantity 3 and sort order 2 gives "10x3@2 ". The trailing space belongs to the
// entry, so an expected text ends with one, and an empty list gives an empty text.
std::string Text(const TWizardList& List) {
  std::string T;
  for (const TWizardItem& I : List)
    T += std::to_string(I.ItemID) + "x" + std::to_string(I.Quantity) + "@" +
         std::to_string(I.SortOrder) + " ";
  return T;
}

// Rows of person 0 are the service's defaults and rows of person 7 are the client's own. The
// weekdays start with the same two defaults, so a test changes or deletes a day's rows to tell the
// days apart.
class ItemsWizard : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED) values (7, 'C-7', 1)");
    // Service 1's defaults on every weekday: soup and bread.
    for (const char* Day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"}) {
      Item(0, 1, Day, 10, 1, 1);
      Item(0, 1, Day, 11, 2, 2);
    }
  }
  // Replaces the wizard the fixture holds, so a reference from an earlier call dangles afterwards.
  // Tests insert the client's own rows before calling it.
  TItemsWizardRules& Open() {
    Wizard = std::make_unique<TItemsWizardRules>(Module(), 7, 1);
    Wizard->FormShow();
    return *Wizard;
  }
  // Through the pages to Completion with a starting option.
  void ToTypicalDay(TItemsWizardRules& W, TStartOption Option) {
    // The first Next leads from page 0 to page 1. The second loads the typical list by the chosen
    // option, so the option has to be set between the two.
    W.Next();  // the Start button
    W.StartOption = Option;
    W.Next();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(W.Page, 2);
  }
  std::unique_ptr<TItemsWizardRules> Wizard;
};

TEST(WizardPages, ButtonsPerPage) {
  // One letter per button, in the order Start, Prior, Next, Finish, indexed by page. Page 5 has
  // Finish in place of Next.
  const std::string Expected[] = {"S", "PN", "PN", "PN", "PN", "PF"};
  for (int Page = 0; Page < 6; ++Page) {
    const TWizardButtons B = WizardButtons(Page);
    std::string Got = std::string(B.Start ? "S" : "") + (B.Prior ? "P" : "") +
                      (B.Next ? "N" : "") + (B.Finish ? "F" : "");
    EXPECT_EQ(Got, Expected[Page]) << Page;
  }
}

TEST_F(ItemsWizard, NoSkipsTheSpecialDayBothWays) {
  TItemsWizardRules& W = Open();
  ToTypicalDay(W, soScratch);
  W.Next();
  EXPECT_EQ(W.Page, 3);
  // Page 4 belongs to the special day. Without AdjustOneDay the wizard steps from 3 to 5 and back;
  // with it, both directions stop at 4.
  W.Next();
  EXPECT_EQ(W.Page, 5);
  W.Prior();
  EXPECT_EQ(W.Page, 3);
  W.AdjustOneDay = true;
  W.Next();
  EXPECT_EQ(W.Page, 4);
  W.Next();
  W.Prior();
  EXPECT_EQ(W.Page, 4);
}

TEST_F(ItemsWizard, TheTypicalDayIsTheFirstWeekdayWithRowsAndEmptyQuantitiesBecomeOne) {
  // Written as plain SQL because Item always supplies a quantity and this row needs an empty one.
  Run("insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, SORT_ORDER) values "
      "(7, 1, 'FRI', 12, 1)");
  Item(7, 1, "FRI", 10, 3, 2);
  Item(7, 1, "SUN", 11, 5, 1);
  TItemsWizardRules& W = Open();
  EXPECT_TRUE(W.HasCurrentItems());
  EXPECT_EQ(W.MethodEntries().front(), "Modify the existing items for this day");
  Prompt.Expect(pkWarning,
                "On FRI, Item ID 12 does not have a quantity assigned.\r\nIts quantity has been "
                "set to 1 for this wizard.");
  ToTypicalDay(W, soModifyExisting);
  // Friday precedes Sunday, so Friday's two rows form the list, ordered by sort order: item 12
  // first although item 10 has the larger quantity.
  EXPECT_EQ(Text(W.Typical), "12x1@1 10x3@2 ");
  // The streamed message is evaluated only when the check fails, so element 0 is read only if
  // there is a failure to show.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(ItemsWizard, DefaultsStartFromMondayElseTheNextDayThatHasAny) {
  Run("delete from Default_Items where DEL_DAY = 'MON'");
  // The quantity of 4 marks Tuesday's rows. Finding it in the list shows that the search went from
  // the empty Monday to Tuesday and not to a later day.
  Run("update Default_Items set QUANTITY = 4 where DEL_DAY = 'TUE' and ITEM_ID = 10");
  TItemsWizardRules& W = Open();
  EXPECT_FALSE(W.HasCurrentItems());
  EXPECT_EQ(W.MethodEntries().size(), 3u);
  ToTypicalDay(W, soDefaults);
  EXPECT_EQ(Text(W.Typical), "10x4@1 11x2@2 ");
  Run("delete from Default_Items");
  // Going back to the option page and forward again reloads the list. With no defaults left, that
  // step warns and also clears the two rows loaded before.
  W.Prior();
  Prompt.Expect(pkWarning, "There do not appear to be any default items \r\nfor this client's "
                           "service!");
  W.Next();
  EXPECT_EQ(Text(W.Typical), "");
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(ItemsWizard, EditingTheTypicalDayNeedsItemAndQuantity) {
  TItemsWizardRules& W = Open();
  Prompt.Expect(pkError, "Both the item and quantity must be completed.");
  EXPECT_FALSE(W.AddItem(W.Typical, 0, 1));
  EXPECT_TRUE(W.AddItem(W.Typical, 10, 1));
  EXPECT_TRUE(W.AddItem(W.Typical, 11, 3));
  // The refused row used up no sort order: the first accepted item has 1, the second 2.
  EXPECT_EQ(Text(W.Typical), "10x1@1 11x3@2 ");
  Prompt.Expect(pkError, "Both the item and quantity must be completed.");
  EXPECT_FALSE(W.EditItem(W.Typical, 1, 11, 0));
  EXPECT_TRUE(W.AddItem(W.Adjusted, 0, 0)) << "the adjusted day has no row check";
  Prompt.Expect(pkConfirmation, "Delete the selected delivery item?", paYes);
  EXPECT_TRUE(W.DeleteItem(W.Typical, 0));
  // Deleting does not renumber, so the remaining row keeps sort order 2.
  EXPECT_EQ(Text(W.Typical), "11x3@2 ");
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(ItemsWizard, MovesExchangeSortOrdersAndWarnOnEqualOnes) {
  TItemsWizardRules& W = Open();
  // Each entry is item, quantity, sort order. Items 11 and 12 share sort order 2, the case in
  // which an exchange would change nothing.
  W.Typical = {{10, 1, 1}, {11, 1, 2}, {12, 1, 2}};
  // A move returns the row's index afterwards. The first row cannot go up, so it stays at 0
  // without a prompt being scripted.
  EXPECT_EQ(W.MoveUp(W.Typical, 0), 0u);
  EXPECT_EQ(W.MoveUp(W.Typical, 1), 0u);
  // The items change places while the sort orders stay with the positions: 10@1, 11@2 became 11@1,
  // 10@2.
  EXPECT_EQ(Text(W.Typical), "11x1@1 10x1@2 12x1@2 ");
  Prompt.Expect(pkWarning, MoveUpSameSortText);
  EXPECT_EQ(W.MoveUp(W.Typical, 2), 2u);
  // Row 1 is now item 10, whose sort order 2 equals that of item 12. No prompt is scripted here,
  // unlike for the move up.
  EXPECT_EQ(W.MoveDown(W.Typical, 1), 1u) << "its sort order is the last one's";
  EXPECT_EQ(W.MoveDown(W.Typical, 0), 1u);
  EXPECT_EQ(Text(W.Typical), "10x1@1 11x1@2 12x1@2 ");
  EXPECT_EQ(W.MoveDown(W.Typical, 2), 2u);
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(ItemsWizard, ComparisonIgnoresSortOrder) {
  TItemsWizardRules& W = Open();
  struct TCase {
    TWizardList List;
    bool Differs;
  };
  // Monday's defaults are 10x1 and 11x2. Other row orders and sort orders count as equal; a
  // missing item, another quantity, another item and a repeated row each count as different.
  const TCase Cases[] = {
      {{{11, 2, 1}, {10, 1, 2}}, false},
      {{{10, 1, 5}, {11, 2, 9}}, false},
      {{{10, 1, 1}}, true},
      {{{10, 1, 1}, {11, 3, 2}}, true},
      {{{10, 1, 1}, {12, 2, 2}}, true},
      {{{10, 1, 1}, {11, 2, 2}, {11, 2, 3}}, true},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(W.CheckForAssignedBeingDifferentThanDefault(C.List, "MON"), C.Differs)
        << Text(C.List);
}

TEST_F(ItemsWizard, FinishStoresOnlyTheDaysThatDifferFromTheirDefaults) {
  Item(7, 1, "TUE", 12, 1, 1);          // replaced
  Item(7, 1, "TUE", 12, 1, 1, "55");    // a request's row stays
  Item(7, 2, "TUE", 12, 1, 1);          // another service stays
  Run("delete from Default_Items where PERSON_ID = 0 and DEL_DAY = 'SAT'");
  TItemsWizardRules& W = Open();
  ToTypicalDay(W, soClearToDefaults);
  // Reordered defaults: equal by items and quantities, so no weekday is written...
  EXPECT_EQ(W.MoveDown(W.Typical, 0), 1u);
  W.Next();
  W.AdjustOneDay = true;
  // Days count from Monday as 0, so 2 is Wednesday.
  W.AdjustDay = 2;
  // This index holds because the client has rows for the service: modifying the existing items is
  // then the first entry and moves this one to 1.
  W.MethodIndex = 1;  // "Use what is defined in the current wizard"
  W.Next();
  ASSERT_EQ(W.Page, 4);
  // The method filled the adjusted list from the reordered typical one, so item 12 becomes its
  // third row, with sort order 3.
  W.AddItem(W.Adjusted, 12, 2);
  W.Next();
  ASSERT_TRUE(W.Finish());
  // ...but Saturday has no defaults, and Wednesday has its own list.
  EXPECT_EQ(ClientRows("DELIV_ID is null and SERVICE_ID = 1"),
            (Rows{"SAT|11|2|1", "SAT|10|1|2", "WED|11|2|1", "WED|10|1|2", "WED|12|2|3"}));
  // Of Tuesday's three rows, only the one for service 1 without a DELIV_ID is gone. A null reads
  // back as empty text, hence "2|".
  EXPECT_EQ(Column("select SERVICE_ID, DELIV_ID from Default_Items where PERSON_ID = 7 and "
                   "DEL_DAY = 'TUE' order by SERVICE_ID"),
            (Rows{"1|55", "2|"}));
  EXPECT_EQ(HistoryCount(), 0);
}

TEST_F(ItemsWizard, ScratchThenFinishRemovesTheClientsWeekdayRows) {
  Item(7, 1, "MON", 12, 1, 1);
  TItemsWizardRules& W = Open();
  ToTypicalDay(W, soClearToScratch);
  W.Next();
  // No day is adjusted, so two steps lead from page 2 to page 5. The list is empty, so Finish has
  // nothing to insert and only Monday's old row to remove.
  W.Next();
  ASSERT_TRUE(W.Finish());
  EXPECT_EQ(ClientRows(), Rows{});
}

TEST_F(ItemsWizard, AFailedFinishLeavesTheRowsAsTheyWere) {
  Item(7, 1, "MON", 12, 1, 1);
  Item(7, 1, "FRI", 12, 3, 1);
  TItemsWizardRules& W = Open();
  ToTypicalDay(W, soScratch);
  // Item 12 with quantity 4 differs from the defaults of each weekday, so every day is due for
  // writing and the hook gets as far as Friday.
  W.AddItem(W.Typical, 12, 4);
  // Friday cannot be written: Monday to Thursday already were.
  W.OnWriteDay = [](std::string_view Day) {
    if (Day == "FRI") throw cairn::Exception("The disk is full");
  };
  // Holds the client's Monday and Friday rows. Finding them unchanged afterwards shows that the
  // days written before the exception were undone as well.
  const std::vector<std::string> Before = ClientRows();
  Prompt.Expect(pkError, "The disk is full");
  EXPECT_FALSE(W.Finish());
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
  EXPECT_EQ(ClientRows(), Before);
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(ItemsWizard, TheActivationVariantAcceptsFinishOnceAnOptionWasChosen) {
  TItemsWizardRules& W = Open();
  std::vector<std::string> Reported;
  W.SetItemsCloseButton = [&](const std::string& B) { Reported.push_back(B); };
  W.cWhichButton = "Exit";
  EXPECT_TRUE(W.ActivationCloseQuery());
  W.cWhichButton = "Finish";
  Prompt.Expect(pkWarning, "You did not specify any items to be assigned.");
  EXPECT_FALSE(W.ActivationCloseQuery());
  // The button is still "Finish" here, and only the starting option changes. Even starting from
  // scratch is enough to be accepted.
  for (TStartOption Option : {soDefaults, soScratch}) {
    W.StartOption = Option;
    EXPECT_TRUE(W.ActivationCloseQuery()) << int(Option);
  }
  // Four close queries give three reports: the refused Finish is followed by the two accepted
  // ones, and no "Exit" appears.
  EXPECT_EQ(Reported, (Rows{"Finish", "Finish", "Finish"}));
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST_F(ItemsWizard, AnEditedClientIsSavedOrCancelledBeforeTheWizardAndCancelStops) {
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Module().OpenTable(Clients, false);
  ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  EXPECT_TRUE(SaveClientBeforeItemsWizard(Module())) << "nothing to ask while browsing";
  struct TCase {
    TPromptAnswer Answer;
    bool GoesOn;
    const char* Stored;
    bool StillEditing;
  };
  // The order matters. Cancel leaves the edit open for the next pass, No discards it, and Yes
  // comes last because the name it stores would spoil the empty value that No expects.
  const TCase Cases[] = {{paCancel, false, "", true},
                         {paNo, true, "", false},
                         {paYes, true, "Quill", false}};
  for (const TCase& C : Cases) {
    // After the Cancel case the record is still being edited, so Edit is called only when it is
    // not.
    if (Clients.State() != cairn::dsEdit) Clients.Edit();
    Clients.FieldByName("LAST_NAME")->SetAsString("Quill");
    Prompt.Expect(pkConfirmation, SaveClientBeforeWizardText, C.Answer);
    EXPECT_EQ(SaveClientBeforeItemsWizard(Module()), C.GoesOn) << int(C.Answer);
    EXPECT_EQ(Clients.State() == cairn::dsEdit, C.StillEditing) << int(C.Answer);
    if (!C.StillEditing)
      EXPECT_EQ(Column("select LAST_NAME from Clients where PERSON_ID = 7"), (Rows{C.Stored}));
  }
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

TEST_F(ItemsWizard, TheAdjustedDayStartsByItsMethod) {
  Item(7, 1, "WED", 12, 3, 1);
  // Wednesday has a client row and defaults, Thursday has neither, so a method can be tried with
  // and without a source.
  Run("delete from Default_Items where PERSON_ID = 0 and DEL_DAY = 'THU'");
  struct TCase {
    TDayMethod Method;
    int Day;
    const char* Warning;  // "" for none
    std::string Adjusted;
  };
  const TCase Cases[] = {
      {dmModifyExisting, 2, "", "12x3@1 "},
      {dmModifyExisting, 3, "NoItemsForDay", "11x9@1 "},  // the list keeps its contents
      {dmUseWizard, 3, "", "10x5@1 "},
      {dmDefaults, 2, "", "10x1@1 11x2@2 "},
      {dmDefaults, 3, "NoDefaults", "11x9@1 "},
      {dmScratch, 2, "", ""},
  };
  for (const TCase& C : Cases) {
    TItemsWizardRules& W = Open();
    ASSERT_TRUE(W.HasCurrentItems());
    // The two contents tell the sources apart: 10x5 can only come from the typical list, and 11x9
    // only from an adjusted list that was left alone.
    W.Typical = {{10, 5, 1}};
    W.Adjusted = {{11, 9, 1}};
    W.AdjustOneDay = true;
    W.AdjustDay = C.Day;
    const std::vector<TDayMethod> Methods = W.Methods();
    // MethodIndex counts within the methods offered, so the position is looked up. A method that
    // is not offered would give an index one past the end.
    W.MethodIndex = size_t(std::find(Methods.begin(), Methods.end(), C.Method) - Methods.begin());
    if (std::string(C.Warning) == "NoItemsForDay") Prompt.Expect(pkWarning, NoItemsForDayText);
    if (std::string(C.Warning) == "NoDefaults") Prompt.Expect(pkWarning, NoDefaultsText);
    // Jumping to page 3 passes over the step that loads the typical list, which would overwrite
    // the contents set above.
    W.Page = 3;
    W.Next();
    EXPECT_EQ(W.Page, 4);
    EXPECT_EQ(Text(W.Adjusted), C.Adjusted) << int(C.Method) << " " << C.Day;
    EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
  }
}

}  // namespace
}  // namespace bv
