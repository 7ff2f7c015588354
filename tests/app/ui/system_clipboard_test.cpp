/*
 * Puts Windows-1252 text on the system clipboard and expects Qt to read it back as Unicode with
 * its line break kept.
 */
#include "app/ui/system_clipboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

namespace bv {
namespace {

TEST(SystemClipboard, TakesTheEnginesCodePageAsPlainText) {
  TSystemClipboard Clipboard;
  // The literal is split after F1 because the letter a is a hex digit and would be read as part of
  // the escape.
  Clipboard.SetText("Jos\xE9 Pe\xF1" "a\r\n12 Oak St");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("José Peña\r\n12 Oak St"));
}

}  // namespace
}  // namespace bv
