/*
 * Turns a value that its field will not take into one warning at the control. WriteFieldValue runs
 * the write, IsFieldRefusal sorts the error it threw, and ReportFieldError logs, shows the box and
 * gives the focus back. GReporting is the shared state: it is set only while the box is up, and
 * the controls ask for it through ReportingFieldError.
 */
#include "app/ui/field_errors.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <string>

#include "app/diagnostic_log.h"
#include "app/prompt_service.h"
#include "app/ui/message_box_prompt.h"
#include "app/ui/qt_text.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace bv {

namespace {
bool GReporting = false;
}  // namespace

// The error is thrown again so that the catch clauses can sort it by type. The engine's own errors
// must be tested before EDatabaseError, which would otherwise claim them as refusals.
bool IsFieldRefusal(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const cairn::ECairnEngineError&) {
    return false;
  } catch (const cairn::EAbort&) {
    return false;
  } catch (const cairn::EConvertError&) {
    return true;
  } catch (const cairn::EDatabaseError&) {
    return true;
  } catch (...) {
    return false;
  }
}

bool ReportingFieldError() {
  return GReporting;
}

void ReportFieldError(QWidget& Control, std::string_view Message) {
  const std::string Caption = FromQString(Control.window()->windowTitle());
  LogMessage(Caption + " (" + Control.objectName().toStdString() + "): " + std::string(Message));
  {
    // Done clears the flag when the block ends, also when the prompt throws, and before setFocus
    // below raises focus events.
    GReporting = true;
    const cairn::TScopeExit Done([] { GReporting = false; });
    TPromptService* Prompt = ApplicationPrompt();
    TMessageBoxPrompt Own(Control.window());
    (Prompt ? *Prompt : static_cast<TPromptService&>(Own))
        .AskCaptioned(pkWarning, Caption, Message, pbOK);
  }
  // Back to the mistake, selected so that typing replaces it.
  Control.setFocus(Qt::OtherFocusReason);
  if (auto* Edit = qobject_cast<QLineEdit*>(&Control))
    Edit->selectAll();
  else if (auto* Combo = qobject_cast<QComboBox*>(&Control); Combo && Combo->lineEdit())
    Combo->lineEdit()->selectAll();
  else if (auto* Spin = qobject_cast<QAbstractSpinBox*>(&Control))
    Spin->selectAll();
}

void WriteFieldValue(QWidget& Control, const std::function<void()>& Write) {
  try {
    Write();
  } catch (const std::exception& E) {
    if (!IsFieldRefusal(std::current_exception())) throw;
    ReportFieldError(Control, E.what());
    throw cairn::EAbort();
  }
}

}  // namespace bv
