// A setup record with the data block it is created from.
#pragma once

#include <utility>

#include "Core/Containers/Buffer.h"

namespace Torvik {

template <class SETUP>
class SetupAndData {
 public:
  SetupAndData() = default;
  SetupAndData(const SETUP& setup, Buffer&& data) : Setup(setup), Data(std::move(data)) {}
  SetupAndData(SetupAndData&&) noexcept = default;
  SetupAndData& operator=(SetupAndData&&) noexcept = default;

  SETUP Setup;
  Buffer Data;
};

}  // namespace Torvik
