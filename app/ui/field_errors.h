#pragma once
// A value its field refuses (a text that is no date or number, a value out of the field's range,
// a required field left empty) is the user's mistake, not a fault: the control that holds it
// tells the user in one plain warning box captioned with its window's caption, takes the focus
// back with its text selected for correction, and logs one line. The row keeps its value. The
// error report stays for real faults.
//
// The box goes through the main data module's prompt service (ApplicationPrompt), a message box
// of its own when there is none.

#include <exception>
#include <functional>
#include <string_view>

class QWidget;

namespace bv {

// Whether an error raised while a control's value went into its field is the field refusing the
// value: a conversion error, or a database error that is not the engine's own.
bool IsFieldRefusal(const std::exception_ptr& E);

// Shows Message at Control as above.
void ReportFieldError(QWidget& Control, std::string_view Message);

// Runs Write (a control's value into its field). A refusal is reported at Control and ends in a
// silent abort (cairn::EAbort), which stops a post or a scroll quietly, the user having been
// told; other errors pass on.
void WriteFieldValue(QWidget& Control, const std::function<void()>& Write);

// True while a refusal's box is up: the controls leave their focus-out alone meanwhile.
bool ReportingFieldError();

}  // namespace bv
