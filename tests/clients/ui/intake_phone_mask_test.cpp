// The intake dialog's phone edit takes only what the agency's postal format allows.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/data_module1.h"
#include "clients/ui/form_add_new.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

struct TPhoneCase {
  const char* Format;
  const char* Typed;
  const char* Shown;
};

class IntakePhoneMask : public testing::TClientRulesTest,
                        public ::testing::WithParamInterface<TPhoneCase> {};

TEST_P(IntakePhoneMask, TheEditKeepsWhatTheFormatTakes) {
  const TPhoneCase& Case = GetParam();
  SignIn("A");
  Run(std::string("update Config set POSTAL_FORMAT = '") + Case.Format + "'");
  Module().TableConfig->Refresh();
  Module().OpenTable(Module().Table("TableClients"), false);
  TFormAddNew Dialog(Module());
  Dialog.show();
  auto* Phone = Dialog.findChild<QLineEdit*>("wwDBEditPhone");
  ASSERT_NE(Phone, nullptr);
  QTest::keyClicks(Phone, Case.Typed);
  EXPECT_EQ(Phone->text().toStdString(), Case.Shown) << Case.Format << " " << Case.Typed;
}

INSTANTIATE_TEST_SUITE_P(Formats, IntakePhoneMask,
                         ::testing::Values(
                             // North America: the dashes come in by themselves, letters are
                             // refused, and an extension of up to five digits follows " x".
                             TPhoneCase{"USA", "5551234567", "555-123-4567"},
                             TPhoneCase{"USA", "555-12a3-4567", "555-123-4567"},
                             TPhoneCase{"CAN", "6135550100 x42", "613-555-0100 x42"},
                             TPhoneCase{"CAN", "6135550100 x123456", "613-555-0100 x12345"},
                             // The UK's three shapes of a number, each typed with its own blanks.
                             TPhoneCase{"UK", "01632 960001", "01632 960001"},
                             TPhoneCase{"UK", "0161 496 0000", "0161 496 0000"},
                             TPhoneCase{"UK", "020 7946 0000", "020 7946 0000"},
                             TPhoneCase{"UK", "020 79b46 0000x7", "020 7946 0000x7"},
                             // Other countries: no mask at all.
                             TPhoneCase{"OTH", "+33 (1) 23 45", "+33 (1) 23 45"},
                             // A format the program does not know keeps the designed (UK) mask.
                             TPhoneCase{"ZZZ", "0161 496 0000", "0161 496 0000"},
                             TPhoneCase{"ZZZ", "abc", ""}));

}  // namespace
}  // namespace bv
