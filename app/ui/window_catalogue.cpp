/*
 * Maps names to factories and opens windows through them. A dialog is made anew for each call and
 * handed to the caller, while a module window is first looked for among the open top-level widgets
 * and made only when absent. FMade follows the module windows made here through QPointer, so one
 * deleted elsewhere reads as null.
 */
#include "app/ui/window_catalogue.h"

#include <QApplication>
#include <QDialog>

namespace bv {

TWindowCatalogue& TWindowCatalogue::Instance() {
  static TWindowCatalogue Catalogue;
  return Catalogue;
}

void TWindowCatalogue::RegisterDialog(const std::string& FormClass, TDialogFactory Factory) {
  FDialogs[FormClass] = std::move(Factory);
}

void TWindowCatalogue::RegisterModuleWindow(const std::string& ComponentName,
                                            TModuleFactory Factory) {
  FModules[ComponentName] = std::move(Factory);
}

void TWindowCatalogue::Unregister(std::string_view Name) {
  if (auto It = FDialogs.find(Name); It != FDialogs.end()) FDialogs.erase(It);
  if (auto It = FModules.find(Name); It != FModules.end()) FModules.erase(It);
}

bool TWindowCatalogue::HasDialog(std::string_view FormClass) const {
  const auto It = FDialogs.find(FormClass);
  // A name registered with an empty function counts as absent, so CreateDialog can call what it
  // finds without a further test.
  return It != FDialogs.end() && It->second;
}

bool TWindowCatalogue::HasModuleWindow(std::string_view ComponentName) const {
  const auto It = FModules.find(ComponentName);
  return It != FModules.end() && It->second;
}

std::vector<std::string> TWindowCatalogue::DialogNames() const {
  std::vector<std::string> Names;
  for (const auto& [Name, Factory] : FDialogs) Names.push_back(Name);
  return Names;
}

std::vector<std::string> TWindowCatalogue::ModuleWindowNames() const {
  std::vector<std::string> Names;
  for (const auto& [Name, Factory] : FModules) Names.push_back(Name);
  return Names;
}

std::unique_ptr<QDialog> TWindowCatalogue::CreateDialog(std::string_view FormClass,
                                                        TDataModule1& Module,
                                                        QWidget* Owner) const {
  if (!HasDialog(FormClass)) return nullptr;
  return FDialogs.find(FormClass)->second(Module, Owner);
}

QWidget* TWindowCatalogue::ShowModuleWindow(
    std::string_view ComponentName, TDataModule1& Module,
    const std::function<void(QWidget& Window)>& BeforeShow) {
  const QString Name =
      QString::fromUtf8(ComponentName.data(), static_cast<int>(ComponentName.size()));
  QWidget* Window = nullptr;
  // The object name is the window's identity. Hidden windows are listed too, so one that was only
  // hidden is shown again, not made twice.
  for (QWidget* Candidate : QApplication::topLevelWidgets())
    if (Candidate->objectName() == Name) {
      Window = Candidate;
      break;
    }
  if (Window == nullptr) {
    if (!HasModuleWindow(ComponentName)) return nullptr;
    Window = FModules.find(ComponentName)->second(Module);
    if (Window == nullptr) return nullptr;
    // The search above finds the window by this name on the next call.
    Window->setObjectName(Name);
    FMade[std::string(ComponentName)] = Window;
  }
  // show() alone would leave a minimised window minimised.
  if (Window->isMinimized()) Window->showNormal();
  if (BeforeShow) BeforeShow(*Window);
  Window->show();
  Window->raise();
  Window->activateWindow();
  return Window;
}

void TWindowCatalogue::CloseModuleWindows() {
  // Deleting null does nothing, so windows already gone need no test.
  for (auto& [Name, Window] : FMade) delete Window.data();
  FMade.clear();
}

std::string NotAvailableText(std::string_view Caption) {
  std::string Plain;
  for (size_t I = 0; I < Caption.size(); ++I) {
    // A single mark is dropped and a doubled one gives one '&': "&Save && Close" becomes "Save &
    // Close".
    if (Caption[I] == '&') {
      if (I + 1 < Caption.size() && Caption[I + 1] == '&') Plain += '&', ++I;
      continue;
    }
    Plain += Caption[I];
  }
  while (!Plain.empty() && Plain.back() == ' ') Plain.pop_back();
  return Plain + " is not available in this version.";
}

}  // namespace bv
