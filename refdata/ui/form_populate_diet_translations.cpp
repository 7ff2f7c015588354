/*
 * Builds a dialog whose controls hold the choices for a rebuild of the translations, and runs that
 * rebuild from its Populate button. The click handler reads the controls through Options, passes
 * the result to PopulateDietTranslations and lets two callbacks drive the count label and the
 * progress bar while that call is still running. The outcome is reported through the module's
 * Prompt, and the cursor, label and button are put back however the run ends.
 */
#include "refdata/ui/form_populate_diet_translations.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/notice_progress.h"
#include "app/ui/qt_text.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "refdata/diet_translations.h"

namespace bv {

TFormPopulateDietTranslations::TFormPopulateDietTranslations(TDataModule1& Module, QWidget* Parent)
    : QDialog(Parent), FModule(Module) {
  setObjectName("FormPopulateDietTranslations");
  setWindowTitle("Populate the Diet Translations Table");
  auto* Layout = new QVBoxLayout(this);
  auto* Fields = new QFormLayout;
  FSeparator = new QComboBox(this);
  FSeparator->setObjectName("ComboSeparator");
  FSeparator->setEditable(true);
  FSeparator->addItems({"/", "\\", "~", "-", "+", "^", "*", " "});
  FSeparator->setCurrentIndex(0);
  Fields->addRow("&Separator", FSeparator);
  FFormat = new QComboBox(this);
  FFormat->setObjectName("ComboFormat");
  // Options compares the shown text with "Diet Name", so the two must change together: with
  // another caption here both entries would yield CODE.
  FFormat->addItems({"Diet Name", "Diet Identifier/Code"});
  FFormat->setCurrentIndex(0);
  Fields->addRow("&Use Full Diet Name or Code", FFormat);
  FLength = new QSpinBox(this);
  FLength->setObjectName("RzSpinEditLength");
  FLength->setRange(MinimumTranslationWidth, MaximumTranslationWidth);
  FLength->setValue(MinimumTranslationWidth);
  Fields->addRow("&Width of each diet entry", FLength);
  Layout->addLayout(Fields);
  FProgress = new QProgressBar(this);
  FProgress->setObjectName("RzProgressBar1");
  FProgress->setValue(0);
  Layout->addWidget(FProgress);
  FCount = new QLabel(this);
  FCount->setObjectName("LabelMaxTranslations");
  FCount->hide();
  Layout->addWidget(FCount);
  Layout->addStretch(1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  FPopulate = new QPushButton("&Populate", this);
  FPopulate->setObjectName("ButtonPopulate");
  FPopulate->setDefault(true);
  connect(FPopulate, &QPushButton::clicked, this,
          &TFormPopulateDietTranslations::ButtonPopulateClick);
  Buttons->addWidget(FPopulate);
  auto* Close = new QPushButton("C&lose", this);
  Close->setObjectName("ButtonClose");
  // A dialog's push button acts as the default while it has the focus; without this, Enter on
  // Close would close the dialog instead of populating.
  Close->setAutoDefault(false);
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  Buttons->addWidget(Close);
  Layout->addLayout(Buttons);
  resize(420, 240);
}

TDietTranslationOptions TFormPopulateDietTranslations::Options() const {
  TDietTranslationOptions Options;
  Options.Separator = FromQString(FSeparator->currentText());
  Options.Width = FLength->value();
  // The format the list shows is the one used.
  Options.Format = FFormat->currentText() == "Diet Name" ? "NAME" : "CODE";
  return Options;
}

void TFormPopulateDietTranslations::ButtonPopulateClick() {
  FPopulate->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Stands outside the try block, so it runs after the handlers and on every way out. Override
  // cursors stack, so the one pushed above needs exactly this one pop.
  cairn::TScopeExit Restored([this] {
    QApplication::restoreOverrideCursor();
    FCount->hide();
    FPopulate->setEnabled(true);
  });
  // EAbort ends the run without a message; other standard exceptions are shown to the user and
  // then logged.
  try {
    const TDietTranslationResult Result = PopulateDietTranslations(
        FModule, Options(),
        [this](int64_t Total) {
          FProgress->setRange(0, 100);
          FProgress->setValue(0);
          FCount->setText(QString::number(Total) + ToQString(TranslationsToBeCreatedText));
          FCount->show();
          // show and setText only schedule a paint; repaint draws the count at once, while the
          // call is still busy and the event loop may not run.
          FCount->repaint();
        },
        [this](int64_t Done, int64_t Total) { FProgress->setValue(ProgressPercent(Done, Total)); });
    FModule.Prompt().Show(pkInformation, TranslationsCreatedText);
    if (Result.StoredMasksOnly)
      FModule.Prompt().Show(
          pkInformation,
          StoredCombinationsOnlyText(FModule.Table("TableDietTypes").RecordCount(), Result.Rows));
  } catch (const cairn::EAbort&) {
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    LogException("TFormPopulateDietTranslations.ButtonPopulateClick", std::current_exception());
  }
}

}  // namespace bv
