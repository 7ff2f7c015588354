#pragma once
// Deleting and reordering diets. A diet's DIET_ID is its bit position plus one in every stored
// diet mask, so a deletion or a new order changes what every stored mask means: the rules
// renumber the Diets rows by their row identifiers and rewrite every stored mask and its text
// (DietMaskColumns) so that each keeps naming the same diets, inside one transaction of the main
// database that opens with the window and ends by the user's choice. The last year's deliveries
// are rewritten inside it, older ones after the commit. Before the renumbering the data files of
// Diets and Clients are copied beside themselves.
//
// A list item of a diet is "desc TAB code TAB id [row id]"; the window keeps the items in their
// new order and hands them back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TDataSet;
class TDataSource;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TJITPipeline;
class TReportPort;

inline constexpr std::string_view ProceedWithDietModificationsText =
    "This restructuring action can take a long time! \r\nProceed with the diet modifications?";
inline constexpr std::string_view UtilityWillCloseText = "This utility will now close.";
inline constexpr std::string_view RecordIDUnreadableText =
    "Error converting cRecordID to numeric nRecordID";
inline constexpr std::string_view CommitFailedText =
    "Error attempting to commit the diet modifications!";
inline constexpr std::string_view DietsModifiedText = "Succesfully modified all diet codes!";
inline constexpr std::string_view TransactionOpenAtCloseText = "FormClose: A transaction is open!";
inline constexpr std::string_view ModifyingDietsText = "Modifying the Diets table...";
inline constexpr std::string_view CommittingText = "Committing changes...";
inline constexpr std::string_view UpdatingClientsScreenText = "Updating Clients screen...";
inline constexpr const char* AffectedClientsTemplate = "DietDeletionAffectedClients.rtm";
inline constexpr const char* AffectedClientsPipeline = "DBPipelineAffectedClients";

// The list item of a diet row.
std::string DietListItem(std::string_view Description, std::string_view Code, int32_t DietID,
                         int64_t RecordID);

// The parts of a list item, trimmed; a missing or non-numeric number reads as -1. The row
// identifier is read whole, whatever its length.
struct TDietListItem {
  std::string Name;
  std::string Code;
  int32_t OldID = -1;
  int64_t RecordID = -1;
};
TDietListItem ReadDietListItem(std::string_view Item);

// The transaction could not start: the message ending in UtilityWillCloseText.
std::string TransactionStartFailedText(const std::exception& E);

// One rewritten mask column, for the progress and the tests.
struct TMaskRewriteCount {
  std::string Table;
  std::string Field;
  int64_t Read = 0;
  int64_t Changed = 0;
};

class TDietRestructure {
 public:
  explicit TDietRestructure(TDataModule1& Module);
  ~TDietRestructure();
  TDietRestructure(const TDietRestructure&) = delete;
  TDietRestructure& operator=(const TDietRestructure&) = delete;

  // The show: the list items in DIET_ID order and aOriginalDietCodes; a DIET_ID above the number
  // of diets raises a range error. Then the transaction (StartTransaction).
  std::vector<std::string> LoadItems();
  // Starts the transaction over the main database and shows it on the main window; raises
  // TransactionStartFailedText's message when it cannot start (one already open included).
  void StartTransaction();
  // Whether the transaction this started is still open.
  bool InTransaction() const;
  // Rolls the open transaction back (deletions included) and shows it closed.
  void Rollback();

  // Deletes the diet of a checked item: false (nothing done) when its row identifier cannot be
  // read. Prints the affected-clients report when a client has the diet's bit, and deletes the
  // diet's Menus and Menu_Component_Usage rows where those tables exist.
  bool DeleteDiet(std::string_view Item);

  // The Yes of "Apply Changes": copies, renumbering, the mask rewrite, the commit and the older
  // deliveries, with the notice window's progress (Cancel rolls back before the commit). Errors
  // before the commit leave the transaction open for the caller's close to roll back; a failed
  // commit rolls back and raises CommitFailedText.
  void Apply(const std::vector<std::string>& Items);

  // The new position of the diet at old position Old, -1 for a deleted one.
  int32_t GetNewIDBasedOnSortOrder(int32_t Old) const;
  // The codes of the mask's diets in bit order joined by " / "; "Revised" reads
  // aRevisedDietCodes, any other version aOriginalDietCodes. Empty for a mask of 0 or less.
  std::string ConvertDietCodeUsingArray(int32_t Mask, std::string_view Version) const;
  // The mask with each old bit moved to its new position; deleted and out-of-range bits dropped.
  int32_t RewriteMask(int32_t Mask) const;
  // Rewrites one stored mask column (and its text); LastYear selects the deliveries of the last
  // 365 days or the older ones and is ignored for other tables.
  TMaskRewriteCount UpdateBitShiftDiets(std::string_view Table, std::string_view MaskField,
                                        std::string_view DescriptionField, bool LastYear);

  // The clients with a bit of the mask, as the affected-clients report lists them.
  struct TAffectedClient {
    std::string Name;
    std::string ClientID;
    int32_t PersonID = 0;
    int32_t DietRestr = 0;
    std::string Diet;
  };
  std::vector<TAffectedClient> AffectedClients(int32_t Mask);

  std::vector<std::string> aOriginalDietCodes;
  std::vector<std::string> aRevisedDietCodes;
  bool lOKtoCommit = true;
  int32_t nDietCodeFilter = 0;
  // The report the deletion prints; its printer stands behind it (the window's report layer).
  TReportPort& Report() const { return *FReport; }
  // The copies made by the last Apply (full paths), for the tests.
  std::vector<std::string> Copies;
  std::vector<TMaskRewriteCount> Rewritten;
  // Set after a committed restructuring: the diet editor's lDataChanged.
  std::function<void()> DietListChanged;

 private:
  std::string DataFile(std::string_view Name) const;
  void CopyBeside(std::string_view Name, std::string_view Prefix);
  void RewriteAll(bool InsideTransaction);
  void PrintAffectedClients(const std::string& DietName);
  // A table lock on a table about to be rewritten (false when another lock stands in the way):
  // each changed row then needs no record lock of its own, which a transaction would hold to
  // its end. Inside the transaction the lock stays until it ends.
  bool LockForRewrite(std::string_view Table);
  void ReleaseRewriteLocks();
  TDataModule1& FModule;
  std::unique_ptr<cairn::TCairnQuery> FDeleteDiet;
  std::unique_ptr<cairn::TCairnQuery> FUpdateDiet;
  std::unique_ptr<cairn::TCairnQuery> FGeneric;
  std::unique_ptr<TReportPort> FReport;
  std::unique_ptr<TJITPipeline> FPipeline;
  std::vector<TAffectedClient> FReportRows;
  bool FStarted = false;
  std::vector<std::unique_ptr<cairn::TCairnTable>> FLocked;
};

}  // namespace bv
