// Keys and values of the layer's object model.
#include <VideoToolbox/VideoToolbox.h>
#include <gtest/gtest.h>

namespace {

// Callers may name a key by its literal text (a failed symbol lookup falls back to it).
TEST(LayerKeys, LiteralTextFindsTheLayerKey) {
  // key is the layer's constant and text is the string a caller would spell out for it.
  struct Case {
    CFStringRef key;
    const char* text;
  };
  const Case cases[] = {
      {kVTCompressionPropertyKey_RealTime, "RealTime"},
      {kVTCompressionPropertyKey_PrioritizeEncodingSpeedOverQuality, "PrioritizeEncodingSpeedOverQuality"},
      {kVTCompressionPropertyKey_Quality, "Quality"},
      {kVTCompressionPropertyKey_H264EntropyMode, "H264EntropyMode"},
      {kVTProfileLevel_H264_High_4_1, "H264_High_4_1"},
      {kVTProfileLevel_HEVC_Main10_AutoLevel, "HEVC_Main10_AutoLevel"},
      {kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder, "EnableHardwareAcceleratedVideoEncoder"},
      {kVTVideoDecoderSpecification_RequireHardwareAcceleratedVideoDecoder, "RequireHardwareAcceleratedVideoDecoder"},
      {kCVImageBufferColorPrimaries_ITU_R_2020, "ITU_R_2020"},
  };
  for (const auto& c : cases) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    // Stores under the constant and looks up with a string built at run time. That only works if
    // keys are hashed and compared by content, not by address.
    CFDictionarySetValue(d, c.key, kCFBooleanTrue);
    CFStringRef literal = CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingUTF8);
    EXPECT_EQ(CFDictionaryGetValue(d, literal), kCFBooleanTrue) << c.text;
    // Setting through the literal has to replace the entry, not add a second: the count stays 1
    // and the constant reads the new value.
    CFDictionarySetValue(d, literal, kCFBooleanFalse);
    EXPECT_EQ(CFDictionaryGetCount(d), 1) << c.text;
    EXPECT_EQ(CFDictionaryGetValue(d, c.key), kCFBooleanFalse) << c.text;
    CFRelease(literal);
    CFRelease(d);
  }
}

TEST(LayerKeys, NumbersConvertAndCollectionsOwnTheirValues) {
  double rate = 29.97002997;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberDoubleType, &rate);
  int32_t whole = 0;
  // Converting to an integer succeeds and drops the fraction, so 29.97 gives 29, not 30.
  ASSERT_TRUE(CFNumberGetValue(n, kCFNumberSInt32Type, &whole));
  EXPECT_EQ(whole, 29);
  float f = 0;
  ASSERT_TRUE(CFNumberGetValue(n, kCFNumberFloat32Type, &f));
  EXPECT_FLOAT_EQ(f, 29.97002997f);

  const void* values[] = {n};
  CFArrayRef a = CFArrayCreate(nullptr, values, 1, &kCFTypeArrayCallBacks);
  // One reference is the creator's and one the array's. The array's alone keeps the number alive
  // after the release below.
  EXPECT_EQ(CFGetRetainCount(n), 2);
  CFRelease(n);
  EXPECT_EQ(CFArrayGetCount(a), 1);
  EXPECT_EQ(CFGetTypeID(CFArrayGetValueAtIndex(a, 0)), CFNumberGetTypeID());
  // An index equal to the count gives null.
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), nullptr);
  CFRelease(a);

  const uint8_t bytes[] = {1, 2, 3};
  CFDataRef data = CFDataCreate(nullptr, bytes, 3);
  uint8_t out[2] = {0, 0};
  // Location 1, length 2: copies the second and third bytes.
  CFDataGetBytes(data, CFRangeMake(1, 2), out);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  // 2 + 2 passes the length of 3. A partial copy would have put 3 into out[0], so its staying 2
  // shows the range is refused whole.
  CFDataGetBytes(data, CFRangeMake(2, 2), out);  // past the end: nothing copied
  EXPECT_EQ(out[0], 2);
  CFRelease(data);
}

TEST(LayerKeys, ColourCodePointsRoundTrip) {
  // Going from code to string and back makes both directions of each table agree.
  for (int code : {1, 9}) {
    EXPECT_EQ(CVColorPrimariesGetIntegerCodePointForString(CVColorPrimariesGetStringForIntegerCodePoint(code)), code);
    EXPECT_EQ(CVYCbCrMatrixGetIntegerCodePointForString(CVYCbCrMatrixGetStringForIntegerCodePoint(code)), code);
  }
  EXPECT_EQ(CVTransferFunctionGetStringForIntegerCodePoint(16), kCVImageBufferTransferFunction_SMPTE_ST_2084_PQ);
  // Code 2 means unspecified in the standard's tables, so it has no string.
  EXPECT_EQ(CVColorPrimariesGetStringForIntegerCodePoint(2), nullptr);
}

}  // namespace
