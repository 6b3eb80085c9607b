/*
 * Checks the bytes that MeshBuilder lays out and the encoding VertexWriter gives each vertex
 * format. The mesh tests fill the builder's public fields, call Begin, write vertices or indices
 * and call Build, then read values back at computed offsets. The writer test runs a table of
 * inputs against expected bit patterns, including calls that must be refused.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "Assets/Gfx/MeshBuilder.h"
#include "Assets/Gfx/VertexWriter.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

// Copies the bytes instead of casting the pointer, so p need not be aligned for T.
template <class T>
T read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

TEST(MeshBuilder, DataBlockLayout) {
  struct Case {
    VertexLayout layout;
    int32_t numIndices;
    int32_t vertexBytes;  // padded
    int32_t total;
  };
  // Three vertices of 12 bytes make 36, and three 16-bit indices add 6, giving 42. In the last
  // case a vertex is 4 + 4 bytes, so 24 + 6 gives 30.
  const Case cases[] = {
      {VertexLayout({{VertexAttr::Position, VertexFormat::Float3}}), 3, 36, 42},
      {VertexLayout({{VertexAttr::Position, VertexFormat::Short2N}, {VertexAttr::Color0, VertexFormat::Short2}}), 0,
       24, 24},
      {VertexLayout({{VertexAttr::Position, VertexFormat::Float}, {VertexAttr::Normal, VertexFormat::Short2}}), 3,
       24, 30},
  };
  for (const Case& c : cases) {
    MeshBuilder mb;
    mb.NumVertices = 3;
    mb.NumIndices = c.numIndices;
    mb.IndicesType = c.numIndices ? IndexType::Index16 : IndexType::None;
    mb.Layout = c.layout;
    mb.PrimitiveGroups.Add(PrimitiveGroup(0, 3));
    mb.Begin();
    if (c.numIndices) mb.Triangle(0, 0, 1, 2);
    SetupAndData<MeshSetup> result = mb.Build();
    EXPECT_EQ(result.Data.Size(), c.total);
    EXPECT_EQ(result.Setup.VertexDataOffset, 0);
    // Without indices the offset stays 0 instead of pointing to the end of the vertex data.
    EXPECT_EQ(result.Setup.IndexDataOffset, c.numIndices ? c.vertexBytes : 0);
    EXPECT_EQ(result.Setup.NumVertices, 3);
    EXPECT_EQ(result.Setup.NumPrimitiveGroups(), 1);
    EXPECT_TRUE(result.Setup.ShouldSetupFromData());
    if (c.numIndices) {
      const uint8_t* idx = result.Data.Data() + c.vertexBytes;
      EXPECT_EQ(read<uint16_t>(idx + 2), 1);
      EXPECT_EQ(read<uint16_t>(idx + 4), 2);
    }
  }
}

TEST(MeshBuilder, VertexBytesPadToFour) {
  // 3 * 6 is 18 and rounds up to 20, while 36 is already a multiple of four. No vertices need no
  // padding.
  EXPECT_EQ(MeshBuilder::VertexDataSize(3, 6), 20);
  EXPECT_EQ(MeshBuilder::VertexDataSize(3, 12), 36);
  EXPECT_EQ(MeshBuilder::VertexDataSize(1, 1), 4);
  EXPECT_EQ(MeshBuilder::VertexDataSize(0, 8), 0);
}

TEST(MeshBuilder, VerticesAndRebuild) {
  MeshBuilder mb;
  mb.NumVertices = 2;
  mb.Layout = VertexLayout({{VertexAttr::Position, VertexFormat::Float3}, {VertexAttr::TexCoord0, VertexFormat::Float2}});
  mb.VertexUsage = Usage::Dynamic;
  mb.Begin();
  mb.Vertex(1, VertexAttr::Position, 1.0f, 2.0f, 3.0f).Vertex(1, VertexAttr::TexCoord0, 0.25f, 0.75f);
  SetupAndData<MeshSetup> first = mb.Build();
  EXPECT_EQ(first.Setup.VertexUsage, Usage::Dynamic);
  // A vertex takes 12 + 8 = 20 bytes, so vertex 1 starts at 20. Its z is at 8, and its second
  // texture coordinate is at 12 + 4 = 16.
  const uint8_t* v1 = first.Data.Data() + 20;
  EXPECT_EQ(read<float>(v1 + 8), 3.0f);
  EXPECT_EQ(read<float>(v1 + 16), 0.75f);
  // The same builder builds again from its public fields.
  mb.Begin();
  SetupAndData<MeshSetup> second = mb.Build();
  EXPECT_EQ(second.Data.Size(), 40);
  EXPECT_EQ(first.Data.Size(), 40);
}

// The fields are filled in one at a time, so each Begin passes the previous check and stops at the
// next one.
TEST(MeshBuilder, StateAssertions) {
  MeshBuilder mb;
  EXPECT_TORVIK_DEATH(mb.Begin(), "TORVIK ASSERT: this->NumVertices > 0");
  mb.NumVertices = 1;
  EXPECT_TORVIK_DEATH(mb.Begin(), "TORVIK ASSERT: !this->Layout.Empty\\(\\)");
  EXPECT_TORVIK_DEATH(mb.Build(), "TORVIK ASSERT: this->inBegin");
  mb.Layout.Add(VertexAttr::Position, VertexFormat::Float2);
  mb.Begin();
  EXPECT_TORVIK_DEATH(mb.Begin(), "TORVIK ASSERT: !this->inBegin");
  // The layout holds just Position, so looking up Normal gives a negative component index.
  EXPECT_TORVIK_DEATH(mb.Vertex(0, VertexAttr::Normal, 0, 0), "TORVIK ASSERT: compIndex >= 0");
  mb.Build();
}

TEST(VertexWriter, Formats) {
  struct Case {
    VertexFormat::Code fmt;
    float x, y, z, w;
    int values;  // which overload: 2, 3 or 4 values
    int bytes;   // written, 0: refused
    uint64_t expected;
  };
  // The first value sits in the lowest bits. Normalized formats clamp and round: as UByte4N, 0.5
  // is 127.5 and becomes 0x80, and as Short2N, -1 becomes -32767, which is 0x8001. The others
  // clamp and drop the fraction: as Short2, 40000 becomes 0x7FFF and -1.7 becomes -1. UInt10_2N
  // with three values leaves the top two bits 0. In the refused rows the number of values does not
  // match the format.
  const Case cases[] = {
      {VertexFormat::Short2N, 1.0f, -1.0f, 0, 0, 2, 4, 0x8001'7FFF},
      {VertexFormat::Short2N, 2.0f, 0.0f, 0, 0, 2, 4, 0x0000'7FFF},
      {VertexFormat::Short2, 40000.0f, -1.7f, 0, 0, 2, 4, 0xFFFF'7FFF},
      {VertexFormat::UByte4N, 0.5f, 0.0f, 1.0f, 2.0f, 4, 4, 0xFFFF'0080},
      {VertexFormat::UByte4, 300.0f, 1.9f, -5.0f, 7.0f, 4, 4, 0x0700'01FF},
      {VertexFormat::Byte4N, -1.0f, 1.0f, 0.5f, -0.5f, 4, 4, 0xC040'7F81},
      {VertexFormat::Byte4, -200.0f, 127.9f, -1.5f, 3.0f, 4, 4, 0x03FF'7F80},
      {VertexFormat::Short4N, 1.0f, 0.0f, -1.0f, 0.5f, 4, 8, 0x4000'8001'0000'7FFFull},
      {VertexFormat::Short4, -40000.0f, 1.0f, 2.5f, -2.5f, 4, 8, 0xFFFE'0002'0001'8000ull},
      {VertexFormat::UInt10_2N, 1.0f, 0.0f, 0.0f, 1.0f, 4, 4, 0xC000'03FF},
      {VertexFormat::UInt10_2N, 0.5f, 1.0f, 2.0f, 0.5f, 3, 4, 0x3FFF'FE00},
      {VertexFormat::Float2, 0.5f, 0.25f, 9, 9, 3, 0, 0},
      {VertexFormat::Float, 1.0f, 0, 0, 0, 2, 0, 0},
      {VertexFormat::Float, 1.0f, 0, 0, 0, 4, 0, 0},
      {VertexFormat::Float3, 1.0f, 2.0f, 0, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t buf[16];
    // The fill pattern lets a refused call be told from one that wrote something.
    std::memset(buf, 0xAB, sizeof(buf));
    uint8_t* end = nullptr;
    if (c.values == 2) end = VertexWriter::Write(buf, c.fmt, c.x, c.y);
    if (c.values == 3) end = VertexWriter::Write(buf, c.fmt, c.x, c.y, c.z);
    if (c.values == 4) end = VertexWriter::Write(buf, c.fmt, c.x, c.y, c.z, c.w);
    SCOPED_TRACE(testing::Message() << "format " << c.fmt << " with " << c.values << " values");
    if (c.bytes == 0) {
      EXPECT_EQ(end, nullptr);
      EXPECT_EQ(buf[0], 0xAB) << "nothing written";
      continue;
    }
    ASSERT_EQ(end, buf + c.bytes);
    // Starting from zero keeps the upper half 0 for four-byte formats. The expected numbers assume
    // a little-endian machine.
    uint64_t got = 0;
    std::memcpy(&got, buf, static_cast<size_t>(c.bytes));
    EXPECT_EQ(got, c.expected) << std::hex << got;
  }
  uint8_t f[16];
  // Write returns the address just past its output, so calls can be chained along a vertex.
  EXPECT_EQ(VertexWriter::Write(f, VertexFormat::Float3, 1, 2, 3), f + 12);
  EXPECT_EQ(read<float>(f + 8), 3.0f);
  EXPECT_EQ(VertexWriter::Write(f, VertexFormat::Float4, 1, 2, 3, 4), f + 16);
  EXPECT_EQ(read<float>(f + 12), 4.0f);
}

}  // namespace
}  // namespace Torvik
