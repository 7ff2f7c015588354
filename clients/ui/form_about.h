#pragma once
// The About box: the program's name and version.

#include <QDialog>

namespace bv {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* Parent = nullptr);
};

}  // namespace bv
