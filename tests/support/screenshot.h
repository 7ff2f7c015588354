#pragma once
// The screenshot tests' last step: a window's picture that is not blank, saved under
// BV_SCREENSHOT_DIR (the build tree's screenshots/ in CTest; the current folder otherwise).

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <set>

namespace bv::testing {

inline void ExpectScreenshotSaved(const QImage& Image, const QString& FileName) {
  ASSERT_FALSE(Image.isNull());
  std::set<QRgb> Colours;
  for (int Y = 0; Y < Image.height(); Y += 4)
    for (int X = 0; X < Image.width(); X += 4) Colours.insert(Image.pixel(X, Y));
  EXPECT_GT(Colours.size(), 2u) << "the window is not blank";
  const char* Folder = std::getenv("BV_SCREENSHOT_DIR");
  const QString Target = Folder ? QString(Folder) : QDir::currentPath();
  QDir().mkpath(Target);
  EXPECT_TRUE(Image.save(Target + "/" + FileName));
}

}  // namespace bv::testing
