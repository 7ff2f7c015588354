#include "app/ui/message_box_prompt.h"

#include <QApplication>
#include <QMessageBox>

#include "engine/support/codepage.h"

namespace bv {

TPromptAnswer TMessageBoxPrompt::Answer(TPromptKind Kind, std::string_view Caption,
                                        std::string_view Text, TPromptButtons Buttons) {
  // Over the window the user works in, so that the box is centred on it and never behind it (a
  // notice window just hidden for the question does not count).
  QWidget* Over = FParent ? FParent : QApplication::activeWindow();
  if (Over && !Over->isVisible()) Over = nullptr;
  QMessageBox Box(Over);
  Box.setWindowTitle(Caption.empty() ? QString("Brondevalle")
                                     : QString::fromStdString(cairn::AnsiToUtf8(Caption)));
  // The program's texts are Windows-1252 bytes (not Latin-1: the euro sign and the curly quotes
  // live between 0x80 and 0x9F).
  Box.setText(QString::fromStdString(cairn::AnsiToUtf8(Text)));
  switch (Kind) {
    case pkInformation:
      Box.setIcon(QMessageBox::Information);
      break;
    case pkWarning:
      Box.setIcon(QMessageBox::Warning);
      break;
    case pkError:
      Box.setIcon(QMessageBox::Critical);
      break;
    case pkConfirmation:
      Box.setIcon(QMessageBox::Question);
      break;
  }
  QMessageBox::StandardButtons Standard;
  if (Buttons & pbOK) Standard |= QMessageBox::Ok;
  if (Buttons & pbCancel) Standard |= QMessageBox::Cancel;
  if (Buttons & pbYes) Standard |= QMessageBox::Yes;
  if (Buttons & pbNo) Standard |= QMessageBox::No;
  if (Buttons & pbRetry) Standard |= QMessageBox::Retry;
  Box.setStandardButtons(Standard);
  switch (Box.exec()) {
    case QMessageBox::Ok:
      return paOK;
    case QMessageBox::Cancel:
      return paCancel;
    case QMessageBox::Yes:
      return paYes;
    case QMessageBox::No:
      return paNo;
    case QMessageBox::Retry:
      return paRetry;
    default:
      return paNone;
  }
}

}  // namespace bv
