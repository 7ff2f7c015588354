#include "app/ui/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include "app/ui/qt_text.h"

namespace bv {

void TSystemClipboard::SetText(std::string_view Text) {
  QGuiApplication::clipboard()->setText(ToQString(Text));
}

}  // namespace bv
