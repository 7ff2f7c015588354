#include "engine/access/component.h"

#include <algorithm>
#include <string>

#include "engine/access/component_errors.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

TCairnComponent::TCairnComponent(TCairnComponent* AOwner) : FOwner(AOwner) {
  if (FOwner != nullptr) FOwner->FComponents.push_back(this);
}

TCairnComponent::~TCairnComponent() {
  FDestroying = true;
  for (TCairnComponent* component : FComponents) component->FOwner = nullptr;
  if (FOwner != nullptr) std::erase(FOwner->FComponents, this);
}

void TCairnComponent::SetName(std::string_view Value) {
  if (Value == FName) return;
  FName.assign(Value);
  Renamed();
}

void RaiseComponentError(std::string_view Text, std::string_view Name) {
  std::string message(Text);
  if (const size_t at = message.find("%s"); at != std::string::npos)
    message.replace(at, 2, Name.data(), Name.size());
  throw EDatabaseError(message);
}

}  // namespace cairn
