#pragma once
// The small commands of the main window's client tabs: the nutrition consultations (with the
// funding preset and the first-service date), the missed-meal dialogs wrapped in one
// transaction, the e-mail button, the ZIP lookup of the address, the diet-modification limit,
// the default stop, the identities grid that grows while focused, the suspensions' save and
// abandon, and printing the window. They act on the current client of TableClients.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/mail_message.h"
#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
class TDataSet;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view DeleteConsultationText = "Delete the selected Consultation?";
inline constexpr std::string_view EventNotFoundText =
    " Error locating the current Event by Record_ID. ";
inline constexpr std::string_view SaveEditedClientText =
    "This client is being edited. Save your changes?";
inline constexpr std::string_view DifferentCountyText =
    "The client is now in a different county. Change the county from %s to %s?";
inline constexpr std::string_view PrintBusyText =
    "A print job is already in progress.\r\nPlease try again after printing is completed.";
inline constexpr std::string_view PrintFailedText = "Print job cancelled or error encountered!";

// The program's own error for a state that should not arise.
class eBadStuff : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The question with both counties.
std::string DifferentCountyQuestion(std::string_view ClientCounty, std::string_view ZipCounty);
// The default stop as typed: a negative value or one that is no number becomes 0; none when the
// text stands.
std::optional<double> CorrectedDefaultStop(std::string_view Text);
// The ZIP the list is positioned on: the first five characters without trailing blanks.
std::string ZipKey(std::string_view ZIP);

// The identities grid doubles while it has the focus and holds more than two rows.
class TGrowingGrid {
 public:
  // The height to take on entering, none to keep it.
  std::optional<int> Enter(int RowCount, int Height);
  // The height to go back to on leaving (or collapsing), none to keep it.
  std::optional<int> Leave(int Height);

 private:
  int FOriginalHeight = 0;
};

enum TMissedMealCommand : uint8_t { mmRecord, mmExcuse, mmClear };

class TClientTabButtonRules {
 public:
  explicit TClientTabButtonRules(TDataModule1& Module);
  ~TClientTabButtonRules();

  // ---- Nutrition consultations. ShowDialog shows the counseling dialog over the current event
  // row and answers whether it ended with OK. Errors are shown.
  void AddConsultation(const std::function<bool()>& ShowDialog);
  void EditConsultation(const std::function<bool()>& ShowDialog);
  void DeleteConsultation();
  // The funding source code a new consultation starts with ("" when none).
  std::string PresetFunding();
  // Refreshes the consultation commands (the window's).
  std::function<void()> EnableDisableNutritionCounselingEvents;

  // ---- The missed-meal dialogs run in one transaction with everything they change; a dialog
  // that opens its own transaction scope joins it. An error rolls back and is shown.
  void RunMissedMealDialog(TMissedMealCommand Command, const std::function<bool()>& ShowDialog);

  // ---- E-mail: only an address with "@" goes to the mail program, with the agency's name as
  // subject. Its failure is shown. True when handed over.
  bool SendEmail(std::string_view Address,
                 const std::function<void(const TMailMessage&)>& MailProgram);

  // ---- The ZIP lookup over QueryZIPs for the row being edited (the client or the alternate
  // address shown).
  void ZipEnter(cairn::TDataSet& Row);
  void ZipExit(cairn::TDataSet& Row) { CopyZipEntry(Row, false); }
  void ZipCloseUp(cairn::TDataSet& Row) { CopyZipEntry(Row, true); }

  // ---- The diet list: whether this many checked items is too many (then warned; the window
  // unchecks the item just checked).
  bool DietLimitExceeded(int CheckedCount);

  // ---- The suspensions' pop-up menu.
  void SaveSuspension();
  void AbandonSuspension();

  // ---- "&Screen": Printing answers whether a job runs, ChoosePrinter shows the print dialog,
  // Print draws the window and answers success.
  void PrintWindow(const std::function<bool()>& Printing,
                   const std::function<bool()>& ChoosePrinter, const std::function<bool()>& Print);

 private:
  void CopyZipEntry(cairn::TDataSet& Row, bool CloseUp);
  void SetFirstServiceDate(cairn::TDateTime EventDate);
  cairn::TCairnQuery& Events();
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> QueryGetFunding;
};

}  // namespace bv
