#pragma once
// The windows the main window opens from folders that register them here by name: a modal dialog
// by its form class ("TFormEditConfig"), a modeless module window by its component name
// ("FormARSystem"). A folder registers its windows once at start-up; a name nobody registered
// opens nothing, and the caller says so.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QDialog;

namespace bv {

class TDataModule1;

class TWindowCatalogue {
 public:
  // Owner: the window the dialog belongs to while it is open.
  using TDialogFactory =
      std::function<std::unique_ptr<QDialog>(TDataModule1& Module, QWidget* Owner)>;
  // A module window has no parent: it belongs to the application and outlives its opener.
  using TModuleFactory = std::function<QWidget*(TDataModule1& Module)>;

  static TWindowCatalogue& Instance();

  // A second registration of a name replaces the first.
  void RegisterDialog(const std::string& FormClass, TDialogFactory Factory);
  void RegisterModuleWindow(const std::string& ComponentName, TModuleFactory Factory);
  // Forgets the name; a module window it made stays open until CloseModuleWindows.
  void Unregister(std::string_view Name);
  bool HasDialog(std::string_view FormClass) const;
  bool HasModuleWindow(std::string_view ComponentName) const;
  // The names registered, in name order.
  std::vector<std::string> DialogNames() const;
  std::vector<std::string> ModuleWindowNames() const;

  // A new dialog of the class, or null when none is registered.
  std::unique_ptr<QDialog> CreateDialog(std::string_view FormClass, TDataModule1& Module,
                                        QWidget* Owner) const;
  // The one window of that component name: found among the application's windows or made once;
  // restored when minimised, given BeforeShow, shown and brought forward. Null when none is
  // registered and none is open.
  QWidget* ShowModuleWindow(std::string_view ComponentName, TDataModule1& Module,
                            const std::function<void(QWidget& Window)>& BeforeShow = {});
  // Deletes the module windows made here (the program's end, a test's).
  void CloseModuleWindows();

 private:
  std::map<std::string, TDialogFactory, std::less<>> FDialogs;
  std::map<std::string, TModuleFactory, std::less<>> FModules;
  std::map<std::string, QPointer<QWidget>, std::less<>> FMade;
};

// "<caption> is not available in this version.", the caption without its mnemonic marks.
std::string NotAvailableText(std::string_view Caption);

}  // namespace bv
