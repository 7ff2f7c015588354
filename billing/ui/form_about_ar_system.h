#pragma once
// The billing module's about box "About...": the module's name, its version line and the
// credits of the libraries it is built on, with "&Close".

#include <QDialog>

namespace bv {

class TFormAboutARSystem : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAboutARSystem(QWidget* Parent = nullptr);
};

}  // namespace bv
