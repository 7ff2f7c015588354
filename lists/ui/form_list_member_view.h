#pragma once
// "Edit View": the current member's client record, read-only.

#include <QDialog>

namespace cairn {
class TDataSource;
}

namespace bv {

class TFormListMemberView : public QDialog {
  Q_OBJECT
 public:
  // Source: the member's client record.
  explicit TFormListMemberView(cairn::TDataSource& Source, QWidget* Parent = nullptr);
  ~TFormListMemberView() override;
};

}  // namespace bv
