/*
 * Settles a pending edit first, then stores the converted text in an edit and post of its own.
 */
#include "routing/directions_cleaner.h"

#include "app/prompt_service.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field.h"

namespace bv {

bool CleanDirections(cairn::TDataSet& Clients, TPromptService& Prompt, const TPlainLines& Lines) {
  if (Clients.State() == cairn::dsEdit || Clients.State() == cairn::dsInsert) {
    const TPromptAnswer Answer = Prompt.Ask(pkConfirmation, SaveBeforeCleaningText,
                                            static_cast<TPromptButtons>(pbYesNo | pbCancel));
    if (Answer == paCancel) return false;
    if (Answer == paYes)
      Clients.Post();
    else
      Clients.Cancel();
  }
  cairn::TField& Directions = *Clients.FieldByName("Directions");
  // Converted before Edit, so an error in Lines leaves the row untouched and not in edit state.
  const std::string Plain = Lines(Directions.IsNull() ? std::string() : Directions.AsString());
  try {
    Clients.Edit();
    if (Plain.empty())
      Directions.Clear();
    else
      Directions.SetAsString(Plain);
    Clients.Post();
  } catch (...) {
    // Edit itself may have thrown, so there is an edit to cancel only while the state still says
    // so.
    if (Clients.State() == cairn::dsEdit) Clients.Cancel();
    throw;
  }
  return true;
}

}  // namespace bv
