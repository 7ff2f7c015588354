/*
 * Adds filter and find commands to a billing list and keeps the menu tick, the table's filter and
 * the window title in step. The commands reach the derived class through the virtual ShowFilter
 * and ShowFind. A filter text comes back through ApplyFilterText, which sets the table, then the
 * tick, then calls FormShow, where the title is made from the tick.
 */
#include "billing/ui/form_filtered_list.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

#include "app/ui/qt_text.h"
#include "billing/customer_list_rules.h"
#include "engine/access/table.h"

namespace bv {

TFilteredBillingList::TFilteredBillingList(TDataModule1& Core, const TBillingListMember& Member,
                                           QWidget* Parent)
    : TFormBillingList(Core, Member, Parent) {
  FFilterMark = new QAction("&Filter...", this);
  FFilterMark->setObjectName("ActionFilter");
  FFilterMark->setCheckable(true);
  // The mark follows the filter applied; choosing the entry opens the dialog.
  connect(FFilterMark, &QAction::triggered, this, [this] {
    // Qt flips a checkable action before it emits triggered, so the tick is put back to the
    // table's real state first. If the dialog is then cancelled, the tick is still right.
    FFilterMark->setChecked(FilterApplied());
    ShowFilter();
  });
  ViewMenu()->insertAction(ViewMenu()->actions().first(), FFilterMark);
  auto* Find = new QAction("&Find...", this);
  Find->setObjectName("ActionFind");
  Find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  connect(Find, &QAction::triggered, this, [this] { ShowFind(); });
  if (auto* Records = menuBar()->findChild<QMenu*>("Records1")) Records->addAction(Find);
  auto* Buttons = static_cast<QHBoxLayout*>(Panel1()->layout());
  // Both buttons go directly after Delete, in the order listed: with Delete at position 2, Filter
  // lands at 3 and Find at 4.
  int At = Buttons->indexOf(btnDelete()) + 1;
  for (const auto& [Name, Caption, Command] :
       {std::tuple{"btnFilter", "Fil&ter", &TFilteredBillingList::ShowFilter},
        std::tuple{"btnFind", "F&ind", &TFilteredBillingList::ShowFind}}) {
    auto* Button = new QToolButton(Panel1());
    Button->setObjectName(Name);
    Button->setText(Caption);
    Button->setMinimumWidth(btnEdit()->minimumWidth());
    connect(Button, &QToolButton::clicked, this, Command);
    Buttons->insertWidget(At++, Button);
  }
  Action("ActionRefresh")->setShortcut(QKeySequence(Qt::Key_F5));
}

bool TFilteredBillingList::FilterApplied() const {
  return Table1().Filtered();
}

// The filter is switched off while its text is replaced and back on only for a non-empty text. The
// tick must be set before FormShow, which reads it for the title.
void TFilteredBillingList::ApplyFilterText(const std::string& Text) {
  OpenTable();
  Table1().SetFiltered(false);
  if (!Text.empty()) Table1().SetFilter(Text);
  Table1().SetFiltered(!Text.empty());
  FFilterMark->setChecked(!Text.empty());
  FormShow();
}

// Can be called with the table closed, in which case only the dialog and the tick are reset. The
// title is not rebuilt here.
void TFilteredBillingList::ClearFilter() {
  ResetFilterDialog();
  FFilterMark->setChecked(false);
  if (Table1().Active()) Table1().SetFiltered(false);
}

void TFilteredBillingList::FormShow() {
  TFormBillingList::FormShow();
  setWindowTitle(
      ToQString(FilteredCaption(Rules().Member().ListCaption, FFilterMark->isChecked())));
}

}  // namespace bv
