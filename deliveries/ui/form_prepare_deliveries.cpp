#include "deliveries/ui/form_prepare_deliveries.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/client_detail_rules.h"
#include "app/data_module1.h"
#include "app/text_routines.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/qt_text.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"

namespace bv {

namespace {

int32_t AdvancePrepDays(TDataModule1& Module) {
  cairn::TCairnQuery& Query = Module.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select ADVANCE_PREP_DAYS from Config");
  int32_t Days = 0;
  try {
    Query.Open();
    if (!Query.Eof() && !Query.Fields()[0]->IsNull()) Days = Query.Fields()[0]->AsInteger();
  } catch (const std::exception&) {
    // Without the setting the date stays today.
  }
  Query.Close();
  return Days;
}

}  // namespace

TFormPrepareDeliveries::TFormPrepareDeliveries(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormPrepareDeliveries");
  setWindowTitle("Daily Deliveries Preparation");
  auto* Layout = new QVBoxLayout(this);
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu1");
  MenuActions = MainMenu->addMenu("&Actions");
  Layout->setMenuBar(MainMenu);

  FTopPanel = new QHBoxLayout;
  DateTimePicker1 = new QDateEdit(this);
  DateTimePicker1->setObjectName("DateTimePicker1");
  DateTimePicker1->setCalendarPopup(true);
  DateTimePicker1->setDisplayFormat("M/d/yyyy");
  DateTimePicker1->setDate(
      TFormDateSelectionBase::ToQDate(cairn::Today() + AdvancePrepDays(FModule)));
  FTopPanel->addWidget(DateTimePicker1);
  Layout->addLayout(FTopPanel);

  wwDBGridDeliveries = new QTableWidget(this);
  wwDBGridDeliveries->setObjectName("wwDBGridDeliveries");
  wwDBGridDeliveries->setSelectionBehavior(QAbstractItemView::SelectRows);
  wwDBGridDeliveries->setSelectionMode(QAbstractItemView::SingleSelection);
  wwDBGridDeliveries->setAlternatingRowColors(true);
  wwDBGridDeliveries->verticalHeader()->setVisible(false);
  wwDBGridDeliveries->horizontalHeader()->setStretchLastSection(true);
  wwDBGridDeliveries->setContextMenuPolicy(Qt::CustomContextMenu);
  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName("PopupMenu1");
  connect(wwDBGridDeliveries, &QWidget::customContextMenuRequested, this, [this](const QPoint& P) {
    PopupMenu->popup(wwDBGridDeliveries->viewport()->mapToGlobal(P));
  });
  Layout->addWidget(wwDBGridDeliveries, 1);

  auto* Bottom = new QHBoxLayout;
  ButtonClose = new QPushButton("&Close", this);
  ButtonClose->setObjectName("ButtonClose");
  ButtonClose->setAutoDefault(false);
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
  Bottom->addWidget(ButtonClose);
  Bottom->addStretch();
  // The record navigator: first, prior, next, last.
  auto* Navigator = new QWidget(this);
  Navigator->setObjectName("DBNavigator1");
  auto* NavLayout = new QHBoxLayout(Navigator);
  NavLayout->setContentsMargins(0, 0, 0, 0);
  struct TMove {
    const char* Text;
    int Step;
  };
  for (TMove Move : {TMove{"|<", -1000000}, TMove{"<", -1}, TMove{">", 1}, TMove{">|", 1000000}}) {
    auto* Button = new QToolButton(Navigator);
    Button->setText(Move.Text);
    connect(Button, &QToolButton::clicked, this, [this, Move] {
      const int Count = wwDBGridDeliveries->rowCount();
      if (Count == 0) return;
      const int Row = std::clamp(wwDBGridDeliveries->currentRow() + Move.Step, 0, Count - 1);
      wwDBGridDeliveries->setCurrentCell(Row, std::max(0, wwDBGridDeliveries->currentColumn()));
    });
    NavLayout->addWidget(Button);
  }
  Bottom->addWidget(Navigator);
  Layout->addLayout(Bottom);

  auto* Status = new QStatusBar(this);
  Status->setObjectName("RzStatusBar1");
  RzStatusPaneTransaction = new QLabel(Status);
  RzStatusPaneTransaction->setObjectName("RzStatusPaneTransaction");
  RzStatusPanelUserName = new QLabel(ToQString(FModule.cUserFullName), Status);
  RzStatusPanelUserName->setObjectName("RzStatusPanelUserName");
  RzStatusPaneClientCount = new QLabel(Status);
  RzStatusPaneClientCount->setObjectName("RzStatusPaneClientCount");
  Status->addWidget(RzStatusPaneTransaction, 1);
  Status->addWidget(RzStatusPanelUserName, 1);
  Status->addWidget(RzStatusPaneClientCount, 1);
  Layout->addWidget(Status);
  resize(980, 560);
}

std::string TFormPrepareDeliveries::ConvertDietCode(int32_t Mask) {
  return bv::ConvertDietCode(FModule, Mask, " / ");
}

void TFormPrepareDeliveries::UpdateQueryText(std::string& SQL, std::string_view Token,
                                             std::string_view Replacement) {
  ReplaceAllText(SQL, Token, Replacement);
}

void TFormPrepareDeliveries::SetClientCount(int Count) {
  RzStatusPaneClientCount->setText("Client Count: " + QString::number(Count));
}

void TFormPrepareDeliveries::SetTransactionPane(const QString& Text) {
  RzStatusPaneTransaction->setText(Text);
}

}  // namespace bv
