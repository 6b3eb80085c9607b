/*
 * Builds the matrix that narrows texture coordinates from a padded texture to its content, as a
 * scale plus, for repeat padding, a horizontal shift; sizes that do not fit are logged and give
 * the identity, which leaves the coordinates unchanged.
 */
#include "buffer_padding.h"

#include <glm/gtc/matrix_transform.hpp>

#include "llog.h"

namespace kovrender {

glm::mat4 ResolvePaddedTexCropMat(int srcWidth, int srcHeight, int dstWidth, int dstHeight, PaddingType type) {
  const glm::mat4 identity(1.0f);
  switch (type) {
    case PaddingType::MIRROR:
      if (srcWidth >= dstWidth && srcHeight >= dstHeight) {
        return glm::scale(identity, glm::vec3(static_cast<float>(dstWidth) / static_cast<float>(srcWidth),
                                              static_cast<float>(dstHeight) / static_cast<float>(srcHeight), 1.0f));
      }
      LOG(3) << "mirror-padding cropMat-resolve failed, dstSize should be smaller than srcSize.";
      return identity;
    case PaddingType::REPEAT:
      // A content width one pixel larger than the texture still passes: -1 / 2 truncates to 0, so
      // there is no shift.
      if (srcWidth != 0 && srcWidth - dstWidth >= -1) {
        const float shift = static_cast<float>((srcWidth - dstWidth) / 2) / static_cast<float>(srcWidth);
        const glm::mat4 t = glm::translate(identity, glm::vec3(shift, 0.0f, 0.0f));
        // The scale acts on a coordinate before the shift. With widths 1280 and 960 the shift is
        // 160 / 1280 = 0.125 and the scale 0.75, so 0 to 1 maps to 0.125 to 0.875.
        return glm::scale(t, glm::vec3(static_cast<float>(dstWidth) / static_cast<float>(srcWidth), 1.0f, 1.0f));
      }
      LOG(3) << "repeat-padding cropMat-resolve failed, error setting of src-width or dst-width.";
      return identity;
    case PaddingType::NONE:
      return identity;
  }
  LOG(2) << "unknown paddingType,no need do texture-crop.";
  return identity;
}

}  // namespace kovrender
