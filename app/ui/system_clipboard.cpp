/*
 * Puts text or a PNG picture on the desktop clipboard through Qt. Bytes that do not decode as PNG
 * leave the clipboard as it was.
 */
#include "app/ui/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "app/ui/qt_text.h"

namespace bv {

void TSystemClipboard::SetText(std::string_view Text) {
  QGuiApplication::clipboard()->setText(ToQString(Text));
}

void TSystemClipboard::SetPicture(std::string_view Png) {
  QImage Picture;
  if (Picture.loadFromData(reinterpret_cast<const uchar*>(Png.data()), static_cast<int>(Png.size()),
                           "PNG"))
    QGuiApplication::clipboard()->setImage(Picture);
}

}  // namespace bv
