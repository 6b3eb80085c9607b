// The GL sides of pixel buffers refuse: no surface, no CGL context, no
// texture cache.
#include <CoreVideo/CVOpenGLTextureCache.h>
#include <CoreVideo/CVPixelBufferIOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <gtest/gtest.h>

namespace {

TEST(LayerGlInterop, SurfacesContextsAndTheTextureCacheAreNotAvailable) {
  CVPixelBufferRef buffer = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(nullptr, 64, 32, kCVPixelFormatType_32BGRA, nullptr, &buffer), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetIOSurface(buffer), nullptr);
  EXPECT_EQ(CGLGetCurrentContext(), nullptr);
  EXPECT_EQ(CGLGetPixelFormat(nullptr), nullptr);
  EXPECT_EQ(CGLTexImageIOSurface2D(nullptr, 0x84F5, 0x8229, 64, 32, 0x1903, 0x1401, nullptr, 0), kCGLBadContext);

  // A non-null start value makes the later null check prove that the failed create call wrote to
  // its output, not merely left it alone.
  CVOpenGLTextureCacheRef cache = reinterpret_cast<CVOpenGLTextureCacheRef>(1);
  EXPECT_EQ(CVOpenGLTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, nullptr, &cache), kCVReturnUnsupported);
  EXPECT_EQ(cache, nullptr);
  // The buffer stands in as a non-null texture, so null afterwards shows that the output was
  // cleared. No extra reference is taken here, which is why one release of the buffer at the end
  // is enough.
  CVOpenGLTextureRef texture = buffer;
  EXPECT_EQ(CVOpenGLTextureCacheCreateTextureFromImage(nullptr, cache, buffer, nullptr, &texture),
            kCVReturnUnsupported);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(CVOpenGLTextureGetName(nullptr), 0u);
  // The cache is null by now, so flush and release must both accept null.
  CVOpenGLTextureCacheFlush(cache, 0);
  CVOpenGLTextureCacheRelease(cache);
  CVPixelBufferRelease(buffer);
}

}  // namespace
