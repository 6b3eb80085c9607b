#pragma once

#include <QString>

class QImage;

namespace repair::test {

// Saves the picture as screenshots/<name>.png in the working folder.
void SaveScreenshot(const QImage& image, const QString& name);

}  // namespace repair::test
