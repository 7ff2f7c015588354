// The designer's data views: the template's own queries, listed on the data page and made or
// changed in the query designer.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_module1.h"
#include "app/report_template.h"
#include "app/ui/qt_text.h"
#include "deliveries/ui/form_end_user_solution.h"
#include "deliveries/ui/report_query_designer.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/utils.h"

namespace bv {

// Lays the block out over two grid rows, the label at Row and the list with its buttons at Row +
// 1, so the caller has to keep both free. FTemplate must exist before this runs, because its
// textChanged signal is connected here.
void TmyEndUserSolution::AddDataViewPage(QGridLayout& Layout, QWidget& Page, int Row) {
  auto* Label = new QLabel("Data &views of the report:", &Page);
  FDataViews = new QListWidget(&Page);
  FDataViews->setObjectName("ListDataViews");
  Label->setBuddy(FDataViews);
  auto* Buttons = new QVBoxLayout;
  const std::pair<const char*, const char*> Commands[] = {
      {"ButtonNewDataView", "New Data &View..."},
      {"ButtonEditDataView", "&Edit Data View..."},
      {"ButtonRemoveDataView", "Remo&ve Data View"}};
  for (const auto& [Name, Caption] : Commands) {
    auto* Command = new QPushButton(Caption, &Page);
    Command->setObjectName(Name);
    Buttons->addWidget(Command);
    // The lambda takes its own copy of the name, since a click comes long after the loop's
    // variables are gone.
    const std::string Which = Name;
    connect(Command, &QPushButton::clicked, this, [this, Which] {
      if (Which == "ButtonNewDataView")
        NewDataView();
      else if (Which == "ButtonEditDataView")
        EditDataView();
      else
        RemoveDataView();
    });
  }
  Buttons->addStretch();
  Layout.addWidget(Label, Row, 0, 1, 2);
  auto* Views = new QHBoxLayout;
  Views->addWidget(FDataViews, 1);
  Views->addLayout(Buttons);
  Layout.addLayout(Views, Row + 1, 0, 1, 2);
  Layout.setRowStretch(Row + 1, 1);
  connect(FDataViews, &QListWidget::itemDoubleClicked, this, [this] { EditDataView(); });
  // No report chosen: no views.
  connect(FTemplate, &QPlainTextEdit::textChanged, this, [this] {
    if (FTemplate->document()->isEmpty()) FDataViews->clear();
  });
  // A view chosen shows its SQL and the fields it offers the template's references.
  connect(FDataViews, &QListWidget::currentRowChanged, this, [this](int Chosen) {
    // FillDataViews rebuilds the list with FFilling set, so a mere refresh does not overwrite the
    // SQL edit. Clearing the list reports row -1, which has no entry to read.
    if (FFilling || Chosen < 0) return;
    FSQL->setPlainText(FDataViews->item(Chosen)->data(Qt::UserRole).toString());
    CheckSQL();
  });
}

// The template text is what holds the views; the list is only a picture of it, rebuilt by parsing,
// with each view's SQL kept in its entry's user data. Until AddDataViewPage has made the list, a
// call does nothing.
void TmyEndUserSolution::FillDataViews() {
  if (!FDataViews) return;
  // The former value is put back at the end, not simply false, so a caller that is itself filling
  // stays guarded.
  const bool Filling = FFilling;
  FFilling = true;
  // The view chosen stays chosen while the template is read again.
  const int Chosen = FDataViews->currentRow();
  FDataViews->clear();
  try {
    for (const TReportDataView& View :
         ParseReportTemplate(FromQString(FTemplate->toPlainText()), FromQString(FName->text()))
             .DataViews) {
      auto* Item = new QListWidgetItem(
          ToQString(View.Name) + (View.HandEdited ? "  (SQL edited by hand)" : ""), FDataViews);
      Item->setData(Qt::UserRole, ToQString(View.SQL));
    }
  } catch (const std::exception&) {
    // A template that cannot be read lists no views; Check names what is wrong.
  }
  // The choice is kept by position, not by name: with row 2 chosen and only two views left, 2 < 2
  // fails and nothing is chosen. A former -1 passes the test and leaves the list without a choice.
  if (Chosen < FDataViews->count()) FDataViews->setCurrentRow(Chosen);
  FFilling = Filling;
}

void TmyEndUserSolution::NewDataView() {
  OpenQueryDesigner(-1);
}

void TmyEndUserSolution::EditDataView() {
  if (FDataViews->currentRow() < 0) {
    FModule.Prompt().Show(pkWarning, "Please choose the data view to edit.");
    return;
  }
  OpenQueryDesigner(FDataViews->currentRow());
}

// Row is the index of the view to change, or -1 for a new one. The views are parsed from the text
// afresh, and the text is replaced only after the designer was accepted and the new template was
// built, so the earlier exits leave the report as it was.
void TmyEndUserSolution::OpenQueryDesigner(int Row) {
  const std::string Text = FromQString(FTemplate->toPlainText());
  const std::string Name = FromQString(FName->text());
  std::vector<TReportDataView> Views;
  try {
    if (Text.empty()) throw cairn::Exception("Please create or choose a report first.");
    Views = ParseReportTemplate(Text, Name).DataViews;
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  if (Row >= int(Views.size())) return;
  // The names the view may not take. When editing, its own name is left out so that it can be
  // kept; with Row at -1 no index matches and every present name goes in.
  std::vector<std::string> Taken;
  for (int I = 0; I < int(Views.size()); ++I)
    if (I != Row) Taken.push_back(Views[size_t(I)].Name);
  TReportDataView View;
  if (Row >= 0) {
    View = Views[size_t(Row)];
  } else {
    // Counts up to the first free name, ignoring case: with "DataView1" and "dataview2" taken, the
    // new view becomes DataView3.
    for (int N = 1; View.Name.empty(); ++N) {
      const std::string Candidate = "DataView" + std::to_string(N);
      if (std::none_of(Taken.begin(), Taken.end(), [&](const std::string& T) {
            return cairn::CompareTextNoCase(T, Candidate) == 0;
          }))
        View.Name = Candidate;
    }
  }
  TReportQueryDesigner Designer(FModule, *FSession, View, Taken, this);
  if (Designer.exec() != QDialog::Accepted) return;
  if (Row >= 0)
    Views[size_t(Row)] = Designer.DataView();
  else
    Views.push_back(Designer.DataView());
  try {
    // The new text is built before the edit is touched, so an exception from TemplateWithDataViews
    // leaves the old template standing.
    FTemplate->setPlainText(ToQString(TemplateWithDataViews(Text, Views, Name)));
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  ShowOutline();  // and the data views
  // This has to follow the refill, which rebuilds the entries. An added view was pushed to the end
  // of Views and so is the last row; choosing it lets the list's handler show and check its SQL.
  FDataViews->setCurrentRow(Row >= 0 ? Row : FDataViews->count() - 1);
  Status("The data view " + ToQString(Designer.DataView().Name) +
         " is in the template; save the report to keep it.");
}

// The chosen row serves as the index into the parsed views, which works because FillDataViews
// lists them in parsing order. Only the text in the edit changes here; the stored report is not
// written.
void TmyEndUserSolution::RemoveDataView() {
  const int Row = FDataViews->currentRow();
  if (Row < 0) return;
  const std::string Text = FromQString(FTemplate->toPlainText());
  const std::string Name = FromQString(FName->text());
  try {
    std::vector<TReportDataView> Views = ParseReportTemplate(Text, Name).DataViews;
    if (Row >= int(Views.size())) return;
    if (FModule.Prompt().Ask(pkConfirmation,
                             "Remove the data view \"" + Views[size_t(Row)].Name + "\"?",
                             pbYesNo) != paYes)
      return;
    Views.erase(Views.begin() + Row);
    FTemplate->setPlainText(ToQString(TemplateWithDataViews(Text, Views, Name)));
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  ShowOutline();
}

}  // namespace bv
