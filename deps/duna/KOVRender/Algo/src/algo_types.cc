/*
 * Prints the option enumerations, decides which back-end can take which image transfer, and
 * translates options into the terms of the lumo and zor libraries. The printers look up a name and
 * leave the refusal of unnamed values to PrintName. The converters never resolve AUTO themselves,
 * so a caller that wants the platform default asks the two Infer...AutoType methods first and
 * passes on their answer. No state is kept between calls.
 */
#include "algo_types.h"

#include "llog.h"

namespace kovrender {
namespace {

// The name of the value, or a failed check naming the enumeration.
std::ostream& PrintName(std::ostream& os, const char* name, const char* what, int value) {
  // A null name marks a value that matched no case; ImageTransferType 3, for example, fails with
  // "ImageTransferType not support 3".
  CHECK(name != nullptr) << what << " not support " << value;
  return os << name;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, ImageTransferType v) {
  const char* name = nullptr;
  // With no default label, a value cast from a stray integer leaves name null, and compilers can
  // warn when a new enumerator lacks a case. The other printers follow the same pattern.
  switch (v) {
    case ImageTransferType::AUTO: name = "AUTO"; break;
    case ImageTransferType::AHARDWAREBUFFER: name = "AHARDWAREBUFFER"; break;
    case ImageTransferType::CVPIXELBUFFER: name = "CVPIXELBUFFER"; break;
    case ImageTransferType::CPUMEM: name = "CPUMEM"; break;
  }
  return PrintName(os, name, "ImageTransferType", static_cast<int>(v));
}

std::ostream& operator<<(std::ostream& os, AlgoAccelType v) {
  const char* name = nullptr;
  switch (v) {
    case AlgoAccelType::AUTO: name = "AUTO"; break;
    case AlgoAccelType::VULKAN: name = "VULKAN"; break;
    case AlgoAccelType::METAL: name = "METAL"; break;
    case AlgoAccelType::OPENCL: name = "OPENCL"; break;
    case AlgoAccelType::CPU: name = "CPU"; break;
  }
  return PrintName(os, name, "AlgoAccelType", static_cast<int>(v));
}

std::ostream& operator<<(std::ostream& os, CopyMode v) {
  const char* name = nullptr;
  switch (v) {
    case CopyMode::NONE: name = "NONE"; break;
    case CopyMode::DIRECTLY_COPY: name = "DIRECTLY_COPY"; break;
    case CopyMode::DOUBLEBUFFER_COPY: name = "DOUBLEBUFFER_COPY"; break;
  }
  return PrintName(os, name, "CopyMode", static_cast<int>(v));
}

std::ostream& operator<<(std::ostream& os, ColorPlusMode v) {
  const char* name = nullptr;
  switch (v) {
    case ColorPlusMode::NONE: name = "NONE"; break;
    case ColorPlusMode::HDR_DENOISE: name = "HDR_DENOISE"; break;
    case ColorPlusMode::HDR: name = "HDR"; break;
    case ColorPlusMode::DENOISE: name = "DENOISE"; break;
  }
  return PrintName(os, name, "ColorPlusMode", static_cast<int>(v));
}

std::ostream& operator<<(std::ostream& os, ColorPlusVersion v) {
  const char* name = nullptr;
  switch (v) {
    case ColorPlusVersion::V1: name = "V1"; break;
    case ColorPlusVersion::V2: name = "V2"; break;
  }
  return PrintName(os, name, "ColorPlusVersion", static_cast<int>(v));
}

std::ostream& operator<<(std::ostream& os, OpticalFlowType v) {
  const char* name = nullptr;
  switch (v) {
    case OpticalFlowType::DYNAMICSTITCH: name = "DYNAMICSTITCH"; break;
    case OpticalFlowType::DISFLOW: name = "DISFLOW"; break;
  }
  return PrintName(os, name, "OpticalFlowType", static_cast<int>(v));
}

bool AlgoUtil::CheckAccelTypeCompatibility(AlgoAccelType accel, ImageTransferType transfer) {
  // Transfer values without a rule behave like AUTO.
  const bool hardwareBuffer = transfer == ImageTransferType::AHARDWAREBUFFER;
  // CVPIXELBUFFER and AHARDWAREBUFFER are platform-bound, so the rules below mostly exclude one or
  // both of them.
  const bool pixelBuffer = transfer == ImageTransferType::CVPIXELBUFFER;
  switch (accel) {
    case AlgoAccelType::VULKAN: return !pixelBuffer;
    case AlgoAccelType::METAL: return !hardwareBuffer;
    // The strictest rule: even AUTO is refused here, so the transfer must already be resolved to
    // CPUMEM.
    case AlgoAccelType::OPENCL: return transfer == ImageTransferType::CPUMEM;
    // Accepts CPUMEM and AUTO, the transfers that are not shared buffers.
    case AlgoAccelType::CPU: return !hardwareBuffer && !pixelBuffer;
    default: return true;
  }
}

AccelerationBufferType AlgoUtil::InferAcceBufferType(ImageTransferType transfer) {
  // The kinds must be mapped by name: CVPIXELBUFFER is 2 as a transfer but 1 as a buffer type, and
  // AHARDWAREBUFFER is 1 and 2, so a numeric cast would swap them.
  switch (transfer) {
    case ImageTransferType::AHARDWAREBUFFER: return AccelerationBufferType::AHARDWAREBUFFER;
    case ImageTransferType::CVPIXELBUFFER: return AccelerationBufferType::CVPIXELBUFFER;
    default: return AccelerationBufferType::OPENGL;
  }
}

lumo::eComputeType AlgoUtil::ConverAlgoType(AlgoAccelType accel) {
  // lumo::eComputeType: 1 cpu, 3 metal, 4 opencl, 7 vulkan.
  switch (accel) {
    case AlgoAccelType::VULKAN: return static_cast<lumo::eComputeType>(7);
    case AlgoAccelType::METAL: return static_cast<lumo::eComputeType>(3);
    case AlgoAccelType::OPENCL: return static_cast<lumo::eComputeType>(4);
    // AUTO lands here together with CPU and yields 1, whereas resolving it first gives METAL and
    // thus 3.
    default: return static_cast<lumo::eComputeType>(1);
  }
}

// This default and the transfer default below must stay a pair that CheckAccelTypeCompatibility
// accepts; METAL with CVPIXELBUFFER does.
AlgoAccelType AlgoUtil::InferAlgoAccelAutoType() { return AlgoAccelType::METAL; }

ImageTransferType AlgoUtil::InferImageTransferAutoType() { return ImageTransferType::CVPIXELBUFFER; }

lumo::StitchModeOfDIS AlgoUtil::ConvertStitchModeOfDIS(StitchModeOfDIS mode) {
  const int v = static_cast<int>(mode);
  // The enumeration has no enumerators and can hold any int, so the range is checked before the
  // cast.
  CHECK(v == 0 || v == 1) << "StitchModeOfDIS not support " << v;
  return static_cast<lumo::StitchModeOfDIS>(v);
}

zor::OPTFLOWTYPE AlgoUtil::ConvertOptFlowType(OpticalFlowType type) {
  switch (type) {
    case OpticalFlowType::DYNAMICSTITCH: return static_cast<zor::OPTFLOWTYPE>(4);
    case OpticalFlowType::DISFLOW: return static_cast<zor::OPTFLOWTYPE>(5);
  }
  // Reached only by a value outside the enumeration, since both enumerators return above; the
  // return below gives this path a value for the compiler.
  CHECK(false) << "OpticalFlowType not support " << static_cast<int>(type);
  return static_cast<zor::OPTFLOWTYPE>(4);
}

zor::SPEED AlgoUtil::ConvertSpeed(OpticalFlowResolutionLevel level) {
  const int v = static_cast<int>(level);
  // As unsigned, -1 becomes 4294967295, so one comparison refuses negative values as well as those
  // above 2.
  CHECK(static_cast<unsigned>(v) <= 2u) << "OpticalFlowResolutionLevel not support " << v;
  return static_cast<zor::SPEED>(v);
}

}  // namespace kovrender
