#include "app/ui/application.h"

#include <QFontDatabase>
#include <QStyleFactory>

#include "app/diagnostic_log.h"
#include "app/ui/edit_limits.h"
#include "app/ui/notice_windows.h"
#include "engine/support/platform_exceptions.h"

namespace bv {

TBrondevalleApplication::TBrondevalleApplication(int& argc, char** argv)
    : QApplication(argc, argv) {}

bool TBrondevalleApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const cairn::EAbort&) {
  } catch (...) {
    HandleException(std::current_exception());
  }
  return false;
}

void TBrondevalleApplication::HandleException(const std::exception_ptr& E) {
  try {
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
    if (!App || !App->HasExceptionHandler()) throw;
    App->HandleException(std::current_exception());
  }
}

}  // namespace bv
