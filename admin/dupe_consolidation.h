#pragma once
// Consolidation of a person entered twice: the retained record keeps its number, takes the
// values the user moved over from the duplicate, and inherits the duplicate's dependent rows;
// the duplicate is deleted. All of it is one transaction of the main database, with the main
// window's transaction indicator on meanwhile, and cannot be undone afterwards.
//
// The pair consolidated is the pair retrieved and shown: once either number entry changes,
// consolidation waits for a new retrieval. Identity and card fields are written back in their
// stored form, never decrypted into a statement; the card security code is not moved.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/dupe_comparison.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;

inline constexpr std::string_view RetainedNotIntegerText =
    "You must specify an integer number for the retained entry.";
inline constexpr std::string_view DuplicateNotIntegerText =
    "You must specify an integer number for the duplicate entry.";
inline constexpr std::string_view SameNumbersText =
    "You must specify different ID numbers for each entry.";
inline constexpr std::string_view SaveCurrentClientText =
    "Save your changes to the current client?";
inline constexpr std::string_view SaveCurrentIndividualText =
    "Save your changes to the current individual?";
inline constexpr std::string_view ConsolidateQuestionText =
    "The consolidation cannot be reversed!\r\nProceed with consolidating the duplicated records?";
inline constexpr std::string_view NotConsolidatedText =
    "An error was encountered and the duplicates were not consolidated:";
inline constexpr std::string_view RetainedIndividualNotIntegerText =
    "You must specify an integer value for the retained Person ID. Please try again.";
inline constexpr std::string_view DuplicatedIndividualNotIntegerText =
    "You must specify an integer value for the duplicated Person ID. Please try again.";

// How a value is written back into its column.
enum TWriteBackKind : uint8_t { wbText, wbInteger, wbFloat, wbMoney, wbDate, wbBoolean };
struct TWriteBackField {
  const char* Name;
  TWriteBackKind Kind;
};

// The number an entry reads as: trimmed, empty is 0; none when it is not a whole number.
std::optional<int32_t> EntryNumber(std::string_view Text);

class TDupeConsolidationRules {
 public:
  virtual ~TDupeConsolidationRules();

  // The check made on every change of either entry: shows the warning an entry calls for and
  // answers the entry to give the focus (1 retained, 2 duplicate, 0 none).
  int CheckEntries(std::string_view Retained, std::string_view Duplicate) const;
  // Both numbers greater than zero and different.
  static bool CanRetrieve(std::string_view Retained, std::string_view Duplicate);
  // The pair shown (two rows), still the pair the entries name.
  bool CanConsolidate(std::string_view Retained, std::string_view Duplicate) const;

  // Settles a pending edit of the main window's record, then reads the two rows.
  void Retrieve(std::string_view Retained, std::string_view Duplicate);
  // Asks, then consolidates the pair shown in one transaction. True when it was done; a failure
  // is rolled back and shown.
  bool Consolidate();

  TDupeComparison& Comparison() { return FComparison; }
  const TDupeComparison& Comparison() const { return FComparison; }
  // The numbers the comparison was read for (0 before any retrieval).
  int32_t RetainedID() const { return FRetainedID; }
  int32_t DuplicatedID() const { return FDuplicatedID; }

 protected:
  struct TKind {
    const char* Table;
    const char* KeyField;
    const char* MainTable;  // the main data module's table whose pending edit is settled
    std::string_view SaveText;
    const std::vector<TWriteBackField>* WriteBack;
    TDupeComparison::TLayout Layout;
  };
  TDupeConsolidationRules(TDataModule1& Module, TKind Kind);

  // The numbers a retrieval reads the rows for, none to leave the comparison as it is: the
  // client form retrieves only a valid pair; the individual form warns about an entry that is no
  // number and keeps that entry's previous number.
  virtual std::optional<std::pair<int32_t, int32_t>> RetrieveNumbers(std::string_view Retained,
                                                                     std::string_view Duplicate);
  // The dependent rows and the audit rows, inside the transaction.
  virtual void MoveDependentRows(int32_t Retained, int32_t Duplicate) = 0;
  virtual void AddHistoryRows(int32_t Retained, int32_t Duplicate) = 0;
  virtual std::string CellText(const cairn::TField& Field) const;

  // Runs a statement with integer parameters (":R", ":D" ... as named) and closes it.
  void Run(std::string_view SQL, std::initializer_list<std::pair<const char*, int32_t>> Values);
  // The integer of the first row of a statement's result, none when it has no row.
  std::optional<int32_t> First(std::string_view SQL,
                               std::initializer_list<std::pair<const char*, int32_t>> Values);
  // The value the retained row is written back with (edited, else stored, else empty).
  cairn::Variant WrittenValue(std::string_view Field) const;
  bool TableExists(std::string_view Name) const;
  void Reload();

  TDataModule1& FModule;
  TKind FKind;
  std::unique_ptr<cairn::TCairnQuery> FStatement;
  TDupeComparison FComparison;
  int32_t FRetainedID = 0;
  int32_t FDuplicatedID = 0;

 private:
  void WriteBack();
};

// Duplicate clients (Clients by Person_ID): the 21 tables of a person's rows, the household
// membership and the two History rows.
class TConsolidateClientsRules final : public TDupeConsolidationRules {
 public:
  explicit TConsolidateClientsRules(TDataModule1& Module);
  // The dependent tables, in the order they are re-pointed.
  static const std::vector<const char*>& ChildTables();
  static const std::vector<TWriteBackField>& WriteBackFields();

 protected:
  void MoveDependentRows(int32_t Retained, int32_t Duplicate) override;
  void AddHistoryRows(int32_t Retained, int32_t Duplicate) override;
  std::string CellText(const cairn::TField& Field) const override;

 private:
  void MoveHouseholdMembers(int32_t Retained, int32_t Duplicate);
};

// Duplicate individuals (Individuals by Indiv_ID): their relationships and one History row.
class TConsolidateIndividualsRules final : public TDupeConsolidationRules {
 public:
  explicit TConsolidateIndividualsRules(TDataModule1& Module);
  static const std::vector<TWriteBackField>& WriteBackFields();

 protected:
  std::optional<std::pair<int32_t, int32_t>> RetrieveNumbers(std::string_view Retained,
                                                             std::string_view Duplicate) override;
  void MoveDependentRows(int32_t Retained, int32_t Duplicate) override;
  void AddHistoryRows(int32_t Retained, int32_t Duplicate) override;
};

}  // namespace bv
