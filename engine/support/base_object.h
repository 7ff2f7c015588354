#pragma once
// Root of the engine's own classes. It adds nothing; it gives every engine object a virtual
// destructor so that lists and tables can free what they hold through the base.

namespace cairn {

class TCairnBaseObject {
 public:
  virtual ~TCairnBaseObject() = default;
};

}  // namespace cairn
