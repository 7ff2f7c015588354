#pragma once
// The program's plain base form: a dialog window in the application's font, without behaviour
// of its own (and no signals, so no meta-object). The daily preparation window and the
// date-range dialog derive from it, so a change every such window should share has one place.

#include <QDialog>

namespace bv {

class TBaseForm : public QDialog {
 public:
  explicit TBaseForm(QWidget* Parent = nullptr) : QDialog(Parent) {}
};

}  // namespace bv
