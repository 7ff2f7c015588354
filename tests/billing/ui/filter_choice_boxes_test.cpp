// The choice boxes the billing filter dialogs share, over the lookup tables of a billing company.
#include "billing/ui/filter_choice_boxes.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

// Sets two plain combo boxes in a dialog, hands them to TFilterChoiceBoxes with a lookup table,
// key field and name field for each, and checks what they offer and choose. An entry shows the
// name and carries the key as its item data, which Items reads back together. The first lists are
// read without a call to Fill, so SetUp inserts its rows before it makes the boxes.
class FilterChoiceBoxes : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenModules();
    Run("insert into Currency (CurrencyID, CurrencyName) values (2, 'Euro')");
    Run("insert into CusType (CustomerTypeID, TypeName, CustomerTypeCD) values (4, 'Client', 'C')");
    // A parentless window: the fixture closes it.
    auto* Dialog = new QDialog;
    Currency = new QComboBox(Dialog);
    Type = new QComboBox(Dialog);
    auto* Layout = new QVBoxLayout(Dialog);
    for (QComboBox* Combo : {Currency, Type}) Layout->addWidget(Combo);
    Boxes = new TFilterChoiceBoxes(
        *Dialog, {{Currency, &TdmLookUps::tblCurrency, "CurrencyID", "CurrencyName"},
                  {Type, &TdmLookUps::tblCusType, "CustomerTypeCD", "TypeName"}});
    Dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog));
  }
  // Each entry as "name=key".
  static std::vector<std::string> Items(const QComboBox* Combo) {
    std::vector<std::string> Texts;
    for (int I = 0; I < Combo->count(); ++I)
      Texts.push_back((Combo->itemText(I) + "=" + Combo->itemData(I).toString()).toStdString());
    return Texts;
  }
  QComboBox* Currency = nullptr;
  QComboBox* Type = nullptr;
  TFilterChoiceBoxes* Boxes = nullptr;
};

TEST_F(FilterChoiceBoxes, EachBoxOffersNothingThenItsNamesAndKeepsItsChoiceWhenFilledAgain) {
  // In name order; the company's blank customer type is a name too.
  EXPECT_EQ(Items(Currency), (std::vector<std::string>{"=", "Euro=2", "US $=1"}));
  // The first entry is the empty choice and the second the blank customer type, alike in text and
  // key. Client therefore has index 2, which the next test relies on.
  EXPECT_EQ(Items(Type), (std::vector<std::string>{"=", "=", "Client=C"}));
  EXPECT_EQ(ChosenID(*Currency), 0);
  ChooseID(*Currency, 2);
  EXPECT_EQ(Currency->currentText(), "Euro");
  EXPECT_EQ(ChosenID(*Currency), 2);
  Run("update Currency set CurrencyName = 'Euros' where CurrencyID = 2");
  Run("insert into Currency (CurrencyID, CurrencyName) values (3, 'Yen')");
  Boxes->Fill();
  EXPECT_EQ(Items(Currency), (std::vector<std::string>{"=", "Euros=2", "US $=1", "Yen=3"}));
  // The chosen row was renamed from Euro to Euros, so the choice is kept by key and not by text.
  EXPECT_EQ(ChosenID(*Currency), 2) << "the choice stays";
  for (const int32_t None : {0, -1, 99}) {
    // No currency has the key 0, -1 or 99. Choosing US $ first makes the fall back to the empty
    // entry visible.
    ChooseID(*Currency, 1);
    ChooseID(*Currency, None);
    EXPECT_EQ(Currency->currentIndex(), 0) << None;
  }
}

TEST_F(FilterChoiceBoxes, DeleteEmptiesTheBoxItIsPressedInAndEmptyEmptiesThemAll) {
  ChooseID(*Currency, 2);
  Type->setCurrentIndex(2);
  QTest::keyClick(Currency, Qt::Key_Delete);
  EXPECT_EQ(Currency->currentIndex(), 0);
  EXPECT_EQ(Type->currentText(), "Client") << "the other box keeps its choice";
  ChooseID(*Currency, 1);
  Boxes->Empty();
  EXPECT_EQ(Currency->currentIndex(), 0);
  EXPECT_EQ(Type->currentIndex(), 0);
  // The lists close before the filter is read.
  Type->showPopup();
  ASSERT_TRUE(Type->view()->isVisible());
  Boxes->HidePopups();
  EXPECT_FALSE(Type->view()->isVisible());
}

}  // namespace
}  // namespace bv
