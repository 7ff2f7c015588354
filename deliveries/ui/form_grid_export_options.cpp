#include "deliveries/ui/form_grid_export_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace bv {

TFormGridExportOptions::TFormGridExportOptions(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormGridExportOptions");
  setWindowTitle("Grid Export Options");
  auto* Layout = new QVBoxLayout(this);
  auto* Fields = new QFormLayout;
  auto* FileRow = new QHBoxLayout;
  FFileName = new QLineEdit(this);
  FFileName->setObjectName("EditFileName");
  auto* Browse = new QPushButton("...", this);
  Browse->setObjectName("ButtonBrowseFile");
  FileRow->addWidget(FFileName);
  FileRow->addWidget(Browse);
  auto* FileLabel = new QLabel("Export &file name:", this);
  FileLabel->setBuddy(FFileName);
  Fields->addRow(FileLabel, FileRow);
  FType = new QComboBox(this);
  FType->setObjectName("ComboExportType");
  FType->addItem("CSV Delimited Text", "T");
  FType->addItem("Tab-Delimited Text", "B");
  FType->addItem("SYLK (for export to Excel)", "S");
  FType->addItem("HTML", "H");
  auto* TypeLabel = new QLabel("Export &type:", this);
  TypeLabel->setBuddy(FType);
  Fields->addRow(TypeLabel, FType);
  Layout->addLayout(Fields);
  FSelectedOnly = new QCheckBox("&Selected Records Only", this);
  FSelectedOnly->setObjectName("RzCheckBoxSelectedRecordsOnly");
  Layout->addWidget(FSelectedOnly);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  auto* OK = new QPushButton("OK", this);
  OK->setObjectName("ButtonOK");
  OK->setDefault(true);
  auto* Cancel = new QPushButton("Cancel", this);
  Cancel->setObjectName("ButtonCancel");
  Buttons->addWidget(OK);
  Buttons->addWidget(Cancel);
  Layout->addLayout(Buttons);
  connect(Browse, &QPushButton::clicked, this, &TFormGridExportOptions::Browse);
  connect(OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Cancel, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(420);
}

std::string TFormGridExportOptions::GetExportType() const {
  return FType->currentIndex() < 0 ? std::string() : FType->currentData().toString().toStdString();
}

std::string TFormGridExportOptions::GetFileName() const {
  return FFileName->text().toStdString();
}

void TFormGridExportOptions::Browse() {
  const QString Name = QFileDialog::getSaveFileName(this, "Export to", FFileName->text());
  if (!Name.isEmpty()) FFileName->setText(Name);
}

}  // namespace bv
