#pragma once
// The commands of the client-services tab: adding and deleting the current client's service
// applications, and adding and deleting single documents and conditions of the selected one.
// The rules that run when these rows are saved are the data module's (app/service_rules.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "clients/lookup_request.h"

namespace bv {

class TDataModule1;

inline constexpr std::string_view SaveApplicationFirstText =
    "Save your changes to the current Application before creating a \r\nnew one?";
inline constexpr std::string_view DeleteApplicationText =
    "Delete the selected Service Application?";
inline constexpr std::string_view ApplicationDeletedEvent = "Service Application deleted.";
inline constexpr std::string_view DeleteDocumentText =
    "Delete the selected document from this client's application?";
inline constexpr std::string_view DeleteConditionText =
    "Delete the selected condition from this client's application?";
// Rows added by hand sort after the ones the service requires.
inline constexpr int32_t AddedRequirementSortOrder = 99;

// The History text of a deleted document or condition: the name's first 35 characters without
// trailing blanks, then the suffix.
std::string RequirementDeletedEvent(std::string_view Name, bool Document);

// The pick lists' captions and columns.
const TLookupRequest& DocumentLookup();
const TLookupRequest& ConditionLookup();

class TServiceApplicationRules {
 public:
  explicit TServiceApplicationRules(TDataModule1& Module) : FModule(Module) {}

  // Saves or drops an application being edited (asked), then posts a new one dated today.
  void AddApplication();
  // After OK: the application, its documents and conditions and the History row in one
  // transaction. Errors are shown; nothing of a failed delete is kept. True when deleted.
  bool DeleteApplication();
  // Picks a document (condition) through Pick and adds it to the selected application. True
  // when one was added; errors are shown.
  bool AddDocument(const TLookupPort& Pick) { return AddRequirement(Pick, true); }
  bool AddCondition(const TLookupPort& Pick) { return AddRequirement(Pick, false); }
  // After Yes: deletes the selected row and records it when its name is found. Errors are shown.
  bool DeleteDocument() { return DeleteRequirement(true); }
  bool DeleteCondition() { return DeleteRequirement(false); }

 private:
  bool AddRequirement(const TLookupPort& Pick, bool Document);
  bool DeleteRequirement(bool Document);
  // Reads the applications again and selects this one, so the lists follow it.
  void ReturnToApplication(int32_t AppID);
  TDataModule1& FModule;
};

}  // namespace bv
