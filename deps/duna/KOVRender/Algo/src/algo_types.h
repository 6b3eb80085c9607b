// The vocabulary shared by the algorithm handles, the stitcher and the render
// configuration: image transfer, compute back-end, buffer copying, colour-plus
// and seam-flow options.
#pragma once

#include <cstdint>
#include <ostream>
#include <utility>

namespace zor {
enum OPTFLOWTYPE : int32_t;
enum SPEED : int32_t;
}  // namespace zor
namespace lumo {
enum StitchModeOfDIS : int32_t;
enum class eComputeType : int32_t;
}  // namespace lumo
namespace Torvik {
class Gfx;
class Id;
}  // namespace Torvik

namespace kovrender {

enum class ImageTransferType : int32_t { AUTO = 0, AHARDWAREBUFFER = 1, CVPIXELBUFFER = 2, CPUMEM = 10 };

enum class AlgoAccelType : int32_t { AUTO = 0, VULKAN = 1, METAL = 2, OPENCL = 3, CPU = 10 };

enum class CopyMode : int32_t { NONE = 0, DIRECTLY_COPY = 1, DOUBLEBUFFER_COPY = 2 };

enum class ColorPlusMode : int32_t { NONE = 0, HDR_DENOISE = 1, HDR = 2, DENOISE = 3 };

enum class ColorPlusVersion : int32_t { V1 = 1, V2 = 2 };

enum class OpticalFlowType : int32_t { DYNAMICSTITCH = 0, DISFLOW = 1 };

// The kind of an exchange buffer (AccelerationBuffer::Type).
enum class AccelerationBufferType : int32_t { CVPIXELBUFFER = 1, AHARDWAREBUFFER = 2, OPENGL = 3 };

// Values 0 and 1; no names.
enum class StitchModeOfDIS : int32_t {};
// Values 0, 1 and 2; no names.
enum class OpticalFlowResolutionLevel : int32_t {};

// Each writes the value's printed name; a value without one fails a check.
std::ostream& operator<<(std::ostream& os, ImageTransferType v);
std::ostream& operator<<(std::ostream& os, AlgoAccelType v);
std::ostream& operator<<(std::ostream& os, CopyMode v);
std::ostream& operator<<(std::ostream& os, ColorPlusMode v);
std::ostream& operator<<(std::ostream& os, ColorPlusVersion v);
std::ostream& operator<<(std::ostream& os, OpticalFlowType v);

class AlgoUtil {
 public:
  // Shared buffers keep their kind; every other transfer copies through OpenGL.
  static AccelerationBufferType InferAcceBufferType(ImageTransferType transfer);
  static lumo::eComputeType ConverAlgoType(AlgoAccelType accel);
  // The texture's width and height; an invalid id fails a check. Defined with
  // the exchange buffers (it needs the engine).
  static std::pair<int, int> QueryWidthHeightFromTexture(const Torvik::Id& tex, Torvik::Gfx& gfx);
  // Whether an algorithm on that back-end can take images transferred that way.
  static bool CheckAccelTypeCompatibility(AlgoAccelType accel, ImageTransferType transfer);
  static AlgoAccelType InferAlgoAccelAutoType();
  static ImageTransferType InferImageTransferAutoType();

  // The stitcher's options in the seam blender's terms; other values fail a check.
  static lumo::StitchModeOfDIS ConvertStitchModeOfDIS(StitchModeOfDIS mode);
  static zor::OPTFLOWTYPE ConvertOptFlowType(OpticalFlowType type);
  static zor::SPEED ConvertSpeed(OpticalFlowResolutionLevel level);
};

}  // namespace kovrender
