/*
 * Keeps the link between a component and its owner in step on both sides: construction appends to
 * the owner's list, destruction erases from it and orphans what remains.
 */
#include "engine/access/component.h"

#include <algorithm>

namespace cairn {

TCairnComponent::TCairnComponent(TCairnComponent* AOwner) : FOwner(AOwner) {
  if (FOwner != nullptr) FOwner->FComponents.push_back(this);
}

TCairnComponent::~TCairnComponent() {
  MarkDestroying();
  for (TCairnComponent* component : FComponents) component->FOwner = nullptr;
  if (FOwner != nullptr) std::erase(FOwner->FComponents, this);
}

void TCairnComponent::SetName(std::string_view Value) {
  if (Value == Name()) return;
  TComponent::SetName(Value);
  Renamed();
}

}  // namespace cairn
