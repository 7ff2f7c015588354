#pragma once
// The root of the connection components: the framework's component (a name, and whether it is
// being destroyed) with the owner it was placed on (the data module or form that holds it, or
// nothing). The owner only groups its components, in the order they were placed; whoever
// declared a component owns it in the C++ sense, and a component leaves its owner's list when it
// goes. An owner that goes first leaves its remaining components without an owner.
//
// Thread contract: components belong to the thread that made them; nothing here locks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/component.h"

namespace cairn {

class TCairnComponent : public TComponent {
 public:
  explicit TCairnComponent(TCairnComponent* AOwner = nullptr);
  ~TCairnComponent() override;

  TCairnComponent* Owner() const { return FOwner; }
  // Stores the name and tells the component (Renamed) when it changed.
  void SetName(std::string_view Value);

  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TCairnComponent* Components(int32_t Index) const {
    return FComponents[static_cast<size_t>(Index)];
  }

 protected:
  // The most derived destructor marks the component as being destroyed first (MarkDestroying),
  // so that nothing it does on its way out treats it as alive.
  virtual void Renamed() {}

 private:
  TCairnComponent* FOwner;
  std::vector<TCairnComponent*> FComponents;
};

}  // namespace cairn
