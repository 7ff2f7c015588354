#pragma once
// The root of the data-access components: a name, and the owner the component was placed on
// (the data module or form that holds it, or nothing). The owner only groups its components, in
// the order they were placed; whoever declared a component owns it in the C++ sense, and a
// component leaves its owner's list when it goes. An owner that goes first leaves its remaining
// components without an owner.
//
// Thread contract: components belong to the thread that made them; nothing here locks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cairn {

class TCairnComponent {
 public:
  explicit TCairnComponent(TCairnComponent* AOwner = nullptr);
  virtual ~TCairnComponent();
  TCairnComponent(const TCairnComponent&) = delete;
  TCairnComponent& operator=(const TCairnComponent&) = delete;

  TCairnComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  // Stores the name and tells the component (Renamed) when it changed.
  void SetName(std::string_view Value);

  int32_t ComponentCount() const { return static_cast<int32_t>(FComponents.size()); }
  TCairnComponent* Components(int32_t Index) const {
    return FComponents[static_cast<size_t>(Index)];
  }

  // True from the start of the component's destruction.
  bool Destroying() const { return FDestroying; }

 protected:
  // The most derived destructor calls it first, so that nothing the component does on its way
  // out treats it as alive.
  void MarkDestroying() { FDestroying = true; }
  virtual void Renamed() {}

 private:
  TCairnComponent* FOwner;
  std::string FName;
  std::vector<TCairnComponent*> FComponents;
  bool FDestroying = false;
};

}  // namespace cairn
