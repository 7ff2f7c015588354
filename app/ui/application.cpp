/*
 * Gathers errors that escape event handling and sets the program's look. Events pass through
 * notify, which hands an escaping exception to the installed handler or, without one, to the log;
 * aborts end silently on each of these ways. Start-up chooses style and font and installs one
 * application-wide key filter.
 */
#include "app/ui/application.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTextEdit>

#include "app/diagnostic_log.h"
#include "app/ui/edit_limits.h"
#include "app/ui/notice_windows.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

namespace {

// Alt with a letter is a command: one that no menu or button answers reaches the focused edit
// as a key press, and Qt would type the letter over the selection there (a ZIP code becoming
// "p" for an Alt+P meant for a menu). It is refused with a beep instead, as the letter is on
// Windows.
class TAltLetterGuard : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress) return false;
    const auto* Key = static_cast<QKeyEvent*>(Event);
    const Qt::KeyboardModifiers Modifiers = Key->modifiers();
    // Ctrl with Alt is let through because Windows reports AltGr that way, and AltGr types real
    // characters such as "@" on many keyboards.
    if (!(Modifiers & Qt::AltModifier) || (Modifiers & Qt::ControlModifier)) return false;
    const QString Typed = Key->text();
    // Keys that yield no printable character, such as the arrows or function keys, pass on
    // unchanged.
    if (Typed.size() != 1 || !Typed[0].isPrint()) return false;
    auto* Combo = qobject_cast<QComboBox*>(Watched);
    const bool TakesText = qobject_cast<QLineEdit*>(Watched) ||
                           qobject_cast<QTextEdit*>(Watched) ||
                           qobject_cast<QPlainTextEdit*>(Watched) ||
                           qobject_cast<QAbstractSpinBox*>(Watched) ||
                           (Combo && Combo->isEditable());
    if (!TakesText) return false;
    QApplication::beep();
    // Returning true ends the event here, so the edit does not receive the letter.
    return true;
  }
};

}  // namespace

TBrondevalleApplication::TBrondevalleApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool TBrondevalleApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const cairn::EAbort&) {
  } catch (...) {
    HandleException(std::current_exception());
  }
  // Reached only after an exception; Qt is told that the event was not handled.
  return false;
}

void TBrondevalleApplication::HandleException(const std::exception_ptr& E) {
  try {
    // Rethrown only to learn its type: an abort returns at once, anything else falls through to
    // the handler below.
    std::rethrow_exception(E);
  } catch (const cairn::EAbort&) {
    return;
  } catch (...) {
  }
  if (FOnException)
    FOnException(E);
  else
    LogException("Application", E);
}

void InitializeApplication(QApplication& Application) {
  Application.setStyle(QStyleFactory::create("Fusion"));
  Application.setApplicationName("Brondevalle");
  Application.setApplicationDisplayName("Brondevalle");
  Application.setApplicationVersion(ProgramVersion);
  const QStringList Families = QFontDatabase::families();
  QString Family = "Segoe UI";
  // The substitutes are tried in order and the first one installed wins; with none installed the
  // name stays "Segoe UI" and Qt picks a match.
  if (!Families.contains(Family))
    for (const char* Close :
         {"Selawik", "Open Sans", "Noto Sans", "Liberation Sans", "DejaVu Sans"})
      if (Families.contains(Close)) {
        Family = Close;
        break;
      }
  Application.setFont(QFont(Family, 9));
  InstallNoticeHiding();
  InstallSpinBoxRangeTips(Application);
  // Keeps a repeated call from installing a second filter.
  static TAltLetterGuard* AltLetters = nullptr;
  if (!AltLetters) {
    AltLetters = new TAltLetterGuard(&Application);
    Application.installEventFilter(AltLetters);
  }
}

TBrondevalleApplication* BrondevalleApp() {
  return dynamic_cast<TBrondevalleApplication*>(QCoreApplication::instance());
}

void LeavingErrorsToApplication(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const cairn::EAbort&) {
  } catch (...) {
    TBrondevalleApplication* App = BrondevalleApp();
    // The bare throw passes the same exception on with its type intact, so the caller can still
    // catch it specifically.
    if (!App || !App->HasExceptionHandler()) throw;
    App->HandleException(std::current_exception());
  }
}

}  // namespace bv
