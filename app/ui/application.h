#pragma once
// The application object: the Fusion style standing for the original visual style, the default
// font, the title, and the one place where an exception that escapes a window's handler ends up
// (the application-wide error handler of the data module).

#include <QApplication>
#include <exception>
#include <functional>

namespace bv {

inline constexpr const char* ProgramVersion = "4.0.0.0";

class TBrondevalleApplication : public QApplication {
 public:
  TBrondevalleApplication(int& argc, char** argv);
  bool notify(QObject* Receiver, QEvent* Event) override;

  // The application's exception handler; without one the error is logged only. A silent abort
  // never reaches it.
  void SetOnException(std::function<void(const std::exception_ptr&)> Handler) {
    FOnException = std::move(Handler);
  }
  bool HasExceptionHandler() const { return static_cast<bool>(FOnException); }
  void HandleException(const std::exception_ptr& E);

 private:
  std::function<void(const std::exception_ptr&)> FOnException;
};

// Style, font "Segoe UI" 9 where installed (a close sans-serif otherwise) and title; for the
// program and for the window tests alike.
void InitializeApplication(QApplication& Application);
// The application object when it is ours (null in a plain QApplication).
TBrondevalleApplication* BrondevalleApp();

// Runs Work for the commands that leave their errors to the application's handler (logged, with
// the error report) rather than a plain message box: an abort ends it quietly; any other error
// goes to that handler, or on to the caller when the application has none.
void LeavingErrorsToApplication(const std::function<void()>& Work);

}  // namespace bv
