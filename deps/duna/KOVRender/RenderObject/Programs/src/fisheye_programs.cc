/*
 * Builds the GLSL sources and binding descriptions that draw fisheye footage, either blended from
 * two lenses or taken from one. In the double-lens programs a blend weight of 1 shows only the
 * left lens and 0 only the right. The map programs read lens coordinates and weights from
 * textures, while the vertex programs take them from vertex attributes or compute them with a lens
 * polynomial. The sources index VSParam and FSParam as raw vec4 slots, so a slot moved here must
 * move in the code that fills the block too. Names such as uv, position and fragColor are used
 * undeclared, so the surrounding source must supply them.
 */
#include "fisheye_programs.h"

namespace kovrender {

namespace {

using Torvik::ShaderStage;


// Left and right colour of the two lens coordinates: both from samplerImage,
// or, with two textures, the left half doubled from samplerImage and the
// right half from samplerImageRight.
std::string LensColours(bool twoTextures, const char* left, const char* right) {
  // Both arguments are pasted in as GLSL text and may get .x and .y appended, so pass something a
  // swizzle can follow, such as a variable name. With a bare sum the swizzle would bind to its
  // last term only.
  const std::string l = left, r = right;
  // The result declares leftColour and rightColour, so it can be pasted only once per GLSL scope.
  if (!twoTextures)
    return "  vec4 leftColour = fetch_samplerImage(" + l + ");\n  vec4 rightColour = fetch_samplerImage(" + r + ");\n";
  // Lens coordinates address one side-by-side image, left lens in x 0 to 0.5 and right lens in 0.5
  // to 1. With a texture per lens, each half is stretched to the full width: a left x of 0.25
  // becomes 0.5, and a right x of 0.75 becomes (0.75 - 0.5) * 2 = 0.5.
  return "  vec4 leftColour = fetch_samplerImage(vec2(" + l + ".x * 2.0, " + l + ".y));\n"
         "  vec4 rightColour = fetch_samplerImageRight(vec2((" + r + ".x - 0.5) * 2.0, " + r + ".y));\n";
}

// Reweights the blend by how valid each lens is at its own coordinate. It expects alpha,
// alphaSize, leftUv and rightUv to be in scope already. With alpha 0.5, fl 1.0 and fr 0.5, wl is
// 0.5 and wr is 0.25, so alpha becomes 0.667. If both weights are zero, alpha keeps its old value,
// which avoids dividing zero by zero.
const char* const kFisheyeAlphaNormalise =
    "  float fl = tex2DBiLinear(fisheyeAlphaMap, leftUv, alphaSize).r;\n"
    "  float fr = tex2DBiLinear(fisheyeAlphaMap, rightUv, alphaSize).r;\n"
    "  float wl = alpha * fl;\n"
    "  float wr = (1.0 - alpha) * fr;\n"
    "  if (wl > 0.0 || wr > 0.0) alpha = wl / (wl + wr);\n";

// Sphere render from the maps. The vertex shader reads lens coordinates, fusion gains and colour
// adjustment once per vertex and lets them interpolate; the fragment shader reads only the two
// alpha maps and the lens images.
template <bool TwoTextures>
MediaProgramDesc MapRenderDesc() {
  // The four maps marked VS are sampled in the vertex shader, the rest in the fragment shader.
  // Entries flagged true are the images that go through the fetch_ functions; the maps are read
  // with tex2DBiLinear.
  std::vector<MediaTexture_> textures{{"leftFusionMap", false, ShaderStage::VS},
                                      {"rightFusionMap", false, ShaderStage::VS},
                                      {"leftUVLookupMap", false, ShaderStage::VS},
                                      {"colorAdjustMap", false, ShaderStage::VS},
                                      {"samplerImage", true}};
  // The list order depends on the form. With two textures samplerImageRight sits at index 5, ahead
  // of the alpha maps; with one it comes last, at index 7, and the shader does not read it. Keep
  // both orders in step with the code that binds the textures.
  if (TwoTextures) textures.push_back({"samplerImageRight", true});
  textures.push_back({"leftAlphaLookupMap", false});
  textures.push_back({"fisheyeAlphaMap", false});
  if (!TwoTextures) textures.push_back({"samplerImageRight", true});
  // Shared tail of the interface block, pasted after "vec2 " in both stages. The out and in blocks
  // must agree in member names, types and order, and one string keeps them equal.
  const char* io =
      "mapUv; vec2 leftUv; vec2 rightUv; vec3 leftFusion; vec3 rightFusion; vec3 leftAdjust; vec3 rightAdjust; };\n";
  // The order of the map reads matters. The fusion maps are sampled at the plain coordinate; only
  // then is m moved to texel centres for the lens map and, through mapUv, the alpha map. For a map
  // 64 rows high, y 0 becomes 0.5 / 64 and y 1 becomes 63.5 / 64, so the end rows are hit exactly.
  // Colour adjustment is multiplied in before recoverData3f, whose offset would make the reverse
  // order give another result. Blacking out replaces a lens colour before the mix, so the other
  // lens still contributes by its weight.
  return {TwoTextures ? "DynamicStitchDoubleFisheye2TextureRenderProgram" : "DynamicStitchDoubleFisheyeRenderProgram",
          {{"VSParam", kMapRenderVSParamHash, 9, ShaderStage::VS, 0},
           {"FSParam", kMapRenderFSParamHash, 2, ShaderStage::FS, 1}},
          textures,
          std::string(glsl::kManualBilinearLod) + "out Lens { vec2 " + io +
              "void main() {\n"
              "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
              "  vec2 size = VSParam[8].xy;\n"
              "  vec2 m = vec2(texcoord0.x + 0.5, texcoord0.y);\n"
              "  leftFusion = tex2DBiLinear(leftFusionMap, m, size).rgb;\n"
              "  rightFusion = tex2DBiLinear(rightFusionMap, m, size).rgb;\n"
              "  m.x += 0.5 / size.x;\n"
              "  m.y = (m.y * (size.y - 1.0) + 0.5) / size.y;\n"
              "  vec4 lens = tex2DBiLinear(leftUVLookupMap, m, size);\n"
              "  leftUv = lens.xy;\n"
              "  rightUv = lens.zw;\n"
              "  leftAdjust = vec3(1.0);\n"
              "  rightAdjust = vec3(1.0);\n"
              "  if (VSParam[8].z == 1.0) {\n"
              "    leftAdjust = vec3(tex2DBiLinear(colorAdjustMap, leftUv, size).r);\n"
              "    rightAdjust = vec3(tex2DBiLinear(colorAdjustMap, rightUv, size).r);\n"
              "  }\n"
              "  mapUv = m;\n"
              "  uv = texcoord0;\n"
              "}\n",
          std::string(glsl::kManualBilinear) + glsl::kRecoverData + "in Lens { vec2 " + io +
              "void main() {\n" + LensColours(TwoTextures, "leftUv", "rightUv") +
              "  leftColour.rgb = recoverData3f(leftColour.rgb * leftAdjust, leftFusion);\n"
              "  rightColour.rgb = recoverData3f(rightColour.rgb * rightAdjust, rightFusion);\n"
              "  float alpha = tex2DBiLinear(leftAlphaLookupMap, mapUv, FSParam[0].xy).r;\n"
              "  vec2 alphaSize = FSParam[0].zw;\n" +
              kFisheyeAlphaNormalise +
              "  if (FSParam[1].x > 0.0) {\n"
              "    bool leftOut = leftUv.y < 0.0, rightOut = rightUv.y < 0.0;\n" +
              (TwoTextures ? ""
                           : "    if (FSParam[1].y > 0.0) {\n"
                             "      leftOut = leftOut || leftUv.y > 1.0 || leftUv.x < 0.0 || leftUv.x > 1.0;\n"
                             "      rightOut = rightOut || rightUv.y > 1.0 || rightUv.x < 0.0 || rightUv.x > 1.0;\n"
                             "    }\n") +
              "    if (leftOut) leftColour = vec4(0.0, 0.0, 0.0, 1.0);\n"
              "    if (rightOut) rightColour = vec4(0.0, 0.0, 0.0, 1.0);\n"
              "  }\n"
              "  fragColor = vec4(mix(rightColour.rgb, leftColour.rgb, alpha), 1.0);\n"
              "}\n",
          1.1f};
}

// Plane stitch from the same kinds of map, but with the lookups done per fragment. The longitude
// wraps in map_plane_uv, and interpolating it between vertices on either side of the seam would
// sweep across the whole map.
template <bool TwoTextures>
MediaProgramDesc MapStitchDesc() {
  // Not the order of the render program: leftAlphaLookupMap is at index 3 here and colorAdjustMap
  // comes after the images. A texture list built for one program does not fit the other.
  std::vector<MediaTexture_> textures{{"leftFusionMap", false},
                                      {"rightFusionMap", false},
                                      {"leftUVLookupMap", false},
                                      {"leftAlphaLookupMap", false},
                                      {"samplerImage", true}};
  if (TwoTextures) textures.push_back({"samplerImageRight", true});
  textures.push_back({"colorAdjustMap", false});
  textures.push_back({"fisheyeAlphaMap", false});
  // Listed in the single-texture form as well, although LensColours then takes both halves from
  // samplerImage.
  if (!TwoTextures) textures.push_back({"samplerImageRight", true});
  // The output pixel becomes a direction, is rotated by FSParam[0] to [3] with w = 0 so that no
  // translation enters, and turns back into a map coordinate. As in the render program, the fusion
  // maps are read before m is moved to texel centres. The position matrix comes from VSParam[4] to
  // [7] here, not from [0] to [3]. Pos3Tex supplies a three-component position, hence the added
  // 1.0.
  return {TwoTextures ? "DynamicStitchDoubleFisheye2TextureStitchProgram" : "DynamicStitchDoubleFisheyeStitchProgram",
          {kMvpTexVSParam, {"FSParam", kMapStitchFSParamHash, 6, ShaderStage::FS, 1}},
          textures,
          "void main() {\n"
          "  gl_Position = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(position, 1.0);\n"
          "  uv = texcoord0;\n"
          "}\n",
          std::string(glsl::kManualBilinear) + glsl::kRecoverData + glsl::kSphereDirections +
              "void main() {\n"
              "  mat4 r = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]);\n"
              "  vec2 m = map_plane_uv((r * vec4(equiDir(uv), 0.0)).xyz);\n"
              "  vec2 size = FSParam[4].xy;\n"
              "  vec3 leftFusion = tex2DBiLinear(leftFusionMap, m, size).rgb;\n"
              "  vec3 rightFusion = tex2DBiLinear(rightFusionMap, m, size).rgb;\n"
              "  m.y = (m.y * (size.y - 1.0) + 0.5) / size.y;\n"
              "  m.x += 0.5 / size.x;\n"
              "  vec4 lens = tex2DBiLinear(leftUVLookupMap, m, size);\n"
              "  vec2 leftUv = lens.xy, rightUv = lens.zw;\n"
              "  float alpha = tex2DBiLinear(leftAlphaLookupMap, m, size).r;\n" +
              LensColours(TwoTextures, "leftUv", "rightUv") +
              "  if (FSParam[4].z == 1.0) {\n"
              "    leftColour.rgb *= tex2DBiLinear(colorAdjustMap, leftUv, size).r;\n"
              "    rightColour.rgb *= tex2DBiLinear(colorAdjustMap, rightUv, size).r;\n"
              "  }\n"
              "  leftColour.rgb = recoverData3f(leftColour.rgb, leftFusion);\n"
              "  rightColour.rgb = recoverData3f(rightColour.rgb, rightFusion);\n"
              "  vec2 alphaSize = FSParam[5].xy;\n" +
              kFisheyeAlphaNormalise +
              "  fragColor = vec4(mix(rightColour.rgb, leftColour.rgb, alpha), 1.0);\n"
              "}\n",
          2.0f,
          ProgramInputs::Pos3Tex};
}

// The render rule of the double-fisheye blend band on the unrotated vertex q.
const char* const kRenderBlend =
    "float renderBlend(vec4 q, float angle, bool narrow) {\n"
    "  float a;\n"
    "  if (q.y > 0.0) {\n"
    "    a = angle * 0.5 + 90.0 - degrees(atan(length(q.xy), -q.z));\n"
    "  } else if (narrow) {\n"
    "    vec3 n = normalize(q.xyz);\n"
    "    angle = clamp((1.0 - pow(-n.y, 4.0)) * angle, 5.0, angle);\n"
    "    a = angle * 0.5 + 90.0 - degrees(atan(length(q.xy), -q.z));\n"
    "  } else {\n"
    "    a = angle * 0.5 + 90.0 - degrees(abs(atan(q.x, -q.z)));\n"
    "  }\n"
    "  if (a < angle) return alphaNormalized(clamp(a / angle, 0.0, 1.0));\n"
    "  return 1.0;\n"
    "}\n";

// renderBlend measures degrees from the -z axis, so 90 is the plane between the lenses and yields
// 0.5. With an angle of 10, a vertex at 92 degrees gives a = 5 + 90 - 92 = 3, hence 0.3, which
// alphaNormalized turns into about 0.035. Below the horizon, narrow shrinks the band towards 5
// degrees at straight down: n.y = -0.8 leaves 0.59 * 10 = 5.9. GLSL's clamp is undefined when its
// minimum exceeds its maximum, so narrow needs an angle of at least 5. Without narrow, the lower
// half uses longitude alone, which meets the upper rule at y = 0.
template <bool TwoTextures>
MediaProgramDesc VertexRenderDesc() {
  // The instance matrix turns only the drawn position. q is taken from the position before that
  // turn, so the blend band stays fixed to the lenses while the sphere rotates. The angle is in
  // FSParam[0].z with one texture but in .y with two, where .y is otherwise the blackout switch;
  // this is why the forms have different block hashes. The two-texture coordinates are used
  // without doubling, so they must already span each texture.
  return {TwoTextures ? "DynamicVertexDoubleFisheye2TexturesRenderProgram" : "DynamicVertexDoubleFisheyeRenderProgram",
          {kMvpTexVSParam,
           {"FSParam", TwoTextures ? kVertexRender2TexFSParamHash : kVertexRenderFSParamHash, 1, ShaderStage::FS, 1}},
          {{"samplerImage", true}, {"samplerImageRight", true}},
          "out vec2 uvRight;\n"
          "out vec4 q;\n"
          "void main() {\n"
          "  mat3 m = mat3(instance0, instance1, instance2);\n"
          "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * vec4(m * position.xyz, position.w);\n"
          "  uv = texcoord0;\n"
          "  uvRight = texcoord1;\n"
          "  q = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * position;\n"
          "}\n",
          std::string(glsl::kAlphaNormalized) + kRenderBlend +
              "in vec2 uvRight;\n"
              "in vec4 q;\n"
              "void main() {\n" +
              (TwoTextures ? "  float alpha = renderBlend(q, FSParam[0].y, FSParam[0].x > 0.0);\n"
                             "  vec4 leftColour = fetch_samplerImage(uv);\n"
                             "  vec4 rightColour = fetch_samplerImageRight(uvRight);\n"
                           : "  float alpha = renderBlend(q, FSParam[0].z, FSParam[0].x > 0.0);\n"
                             "  vec4 leftColour = fetch_samplerImage(uv);\n"
                             "  vec4 rightColour = fetch_samplerImage(uvRight);\n"
                             "  if (FSParam[0].y > 0.0) {\n"
                             "    if (uv.y < 0.0 || uv.y > 1.0) leftColour = vec4(0.0, 0.0, 0.0, 1.0);\n"
                             "    if (uvRight.y < 0.0 || uvRight.y > 1.0) rightColour = vec4(0.0, 0.0, 0.0, 1.0);\n"
                             "  }\n") +
              "  fragColor = vec4(mix(rightColour.rgb, leftColour.rgb, alpha), 1.0);\n"
              "}\n",
          1.1f,
          ProgramInputs::RotPosTexTex};
}

// Lens projection of a lens-space direction: the polynomial in degrees from
// the axis, capped at half the field of view, over the lens circle.
std::string CalTex(const std::string& c0123, const std::string& c4, const std::string& fov, const std::string& width,
                   const std::string& height) {
  // Horner form of a fourth-degree polynomial in degrees. Dividing by lensMap(h) scales the result
  // so that half the field of view lands exactly on the circle's radius. The circle holds centre
  // x, centre y and radius in pixels, which width and height turn into texture coordinates. With
  // coefficients 0, 1, 0, 0, 0, a field of view of 200 and a radius of 900, a direction 50 degrees
  // off +z gets r = 50 / 100 * 900 = 450. Directions beyond h are pinned to the rim.
  return "float lensMap(float a) {\n"
         "  vec4 c = " + c0123 + ";\n"
         "  return c.x + a * (c.y + a * (c.z + a * (c.w + a * " + c4 + ")));\n"
         "}\n"
         "vec2 calTex(vec3 p, vec3 circle) {\n"
         "  float h = " + fov + " * 0.5;\n"
         "  float phi = min(degrees(atan(length(p.xy), p.z)), h);\n"
         "  float theta = atan(p.y, p.x);\n"
         "  float r = lensMap(phi) / lensMap(h) * circle.z;\n"
         "  return vec2((r * cos(theta) + circle.x) / " + width + ", (r * sin(theta) + circle.y) / " + height + ");\n"
         "}\n";
}

std::string Mat3(int row) {
  // The row is the first of four consecutive vec4 slots, which GLSL takes as matrix columns:
  // Mat3(8) reads VSParam[8] to [11]. Going through mat4 and then mat3 keeps the upper-left 3x3
  // part and drops the translation.
  const std::string r = std::to_string(row);
  return "mat3(mat4(VSParam[" + r + "], VSParam[" + std::to_string(row + 1) + "], VSParam[" +
         std::to_string(row + 2) + "], VSParam[" + std::to_string(row + 3) + "]))";
}

// Plane stitch without maps: each vertex is projected into both lenses and the fragment shader
// blends. Slots 0 to 15 hold four matrices, 16 to 19 the lens polynomial, sizes and circles, 20 to
// 23 the position matrix and 24 to 27 the matrix for blendPos.
template <bool TwoTextures>
MediaProgramDesc VertexStitchDesc() {
  // Uses leftUvM, the copy that may have been mirrored. The mirror 0.5 - x works within the left
  // half, turning 0.1 into 0.4, so it has to happen before the doubling here.
  const std::string fetchLeft = TwoTextures ? "fetch_samplerImage(vec2(2.0 * leftUvM.x, leftUvM.y))"
                                            : "fetch_samplerImage(leftUvM)";
  const std::string fetchRight = TwoTextures ? "fetch_samplerImageRight(vec2(2.0 * (rightUv.x - 0.5), rightUv.y))"
                                             : "fetch_samplerImage(rightUv)";
  // The inverse carries the output direction back to the lens frame, so the factors must stay in
  // this order. Outside the band clamp makes blendWeight exactly 0.0 or 1.0, which the fragment
  // shader tests to fetch just one lens. Inside it the weight is recomputed from blendPos, as the
  // smooth curve would suffer from interpolation. FSParam[0].z should not exceed VSParam[17].z, or
  // the wider blend is cut off at the vertex band's edge. The two-texture form narrows the lower
  // band unconditionally and ignores FSParam[0].y.
  return {TwoTextures ? "DynamicVertexDoubleFisheye2TexturesStitchProgram" : "DynamicVertexDoubleFisheyeStitchProgram",
          {{"VSParam", kVertexStitchVSParamHash, 28, ShaderStage::VS, 0},
           {"FSParam", kVertexStitchFSParamHash, 1, ShaderStage::FS, 1}},
          {{"samplerImage", true}, {"samplerImageRight", true}},
          std::string(glsl::kSphereDirections) +
              CalTex("VSParam[16]", "VSParam[17].x", "VSParam[17].y", "VSParam[17].w", "VSParam[18].x") +
              "out float blendWeight;\n"
              "out vec3 blendPos;\n"
              "out vec2 leftUv;\n"
              "out vec2 rightUv;\n"
              "void main() {\n"
              "  gl_Position = mat4(VSParam[20], VSParam[21], VSParam[22], VSParam[23]) * vec4(position, 1.0);\n"
              "  vec3 d = equiDir(texcoord0);\n"
              "  mat3 s = mat3(instance0, instance1, instance2);\n"
              "  vec3 p = normalize(inverse((" + Mat3(8) + " * s) * " + Mat3(12) + ") * d);\n"
              "  blendPos = (mat4(VSParam[24], VSParam[25], VSParam[26], VSParam[27]) * vec4(p, 1.0)).xyz;\n"
              "  float angle = VSParam[17].z;\n"
              "  blendWeight = clamp((90.0 - degrees(atan(length(p.xy), -p.z)) + angle * 0.5) / angle, 0.0, 1.0);\n"
              "  leftUv = calTex(" + Mat3(0) + " * p, VSParam[18].yzw);\n"
              "  rightUv = calTex(" + Mat3(4) + " * p, VSParam[19].xyz);\n"
              "  uv = texcoord0;\n"
              "}\n",
          std::string(glsl::kAlphaNormalized) +
              "in float blendWeight;\n"
              "in vec3 blendPos;\n"
              "in vec2 leftUv;\n"
              "in vec2 rightUv;\n"
              "void main() {\n"
              "  vec2 leftUvM = leftUv;\n"
              "  if (FSParam[0].x > 0.0) leftUvM.x = 0.5 - leftUvM.x;\n"
              "  vec4 colour;\n"
              "  if (blendWeight == 1.0) {\n"
              "    colour = " + fetchLeft + ";\n"
              "  } else if (blendWeight == 0.0) {\n"
              "    colour = " + fetchRight + ";\n"
              "  } else {\n"
              "    vec3 p = blendPos;\n"
              "    float phi = atan(length(p.yx), -p.z);\n"
              "    float angle = FSParam[0].z;\n" +
              (TwoTextures ? "    if (p.y < 0.0)"
                           : "    if (p.y < 0.0 && FSParam[0].y > 0.0)") +
              " angle = clamp((1.0 - pow(-p.y, 4.0)) * angle, 5.0, angle);\n"
              "    float alpha = alphaNormalized(clamp((90.0 - degrees(phi) + angle * 0.5) / angle, 0.0, 1.0));\n"
              "    colour = mix(" + fetchRight + ", " + fetchLeft + ", alpha);\n"
              "  }\n"
              "  fragColor = vec4(colour.rgb, 1.0);\n"
              "}\n",
          2.0f,
          ProgramInputs::Pos3TexRot};
}

// Opaque black outside the visible angle window of the lens axis.
const char* const kAngleWindow =
    "bool outsideWindow(vec3 p) {\n"
    "  float beta = atan(length(p.xy), p.z);\n"
    "  return beta > FSParam[0].y || beta < FSParam[0].x;\n"
    "}\n";

// Sphere render of one lens. The window is measured in radians from +z, unlike the degrees of the
// blend code, and both limits count as visible. FSParam[0].x is the lower limit and .y the upper.
MediaProgramDesc SingleRenderDesc() {
  // q skips the instance rotation, so the black border stays attached to the lens image rather
  // than to the view. samplerImageRight is declared but not sampled.
  return {"DynamicVertexSingleFisheyeRenderProgram",
          {kMvpVSParam, {"FSParam", kSingleWindowFSParamHash, 1, ShaderStage::FS, 1}},
          {{"samplerImage", true}, {"samplerImageRight", true}},
          "out vec3 q;\n"
          "void main() {\n"
          "  mat3 m = mat3(instance0, instance1, instance2);\n"
          "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * vec4(m * position.xyz, position.w);\n"
          "  uv = texcoord0;\n"
          "  q = position.xyz;\n"
          "}\n",
          std::string(kAngleWindow) +
              "in vec3 q;\n"
              "void main() {\n"
              "  if (outsideWindow(q)) fragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
              "  else fragColor = fetch_samplerImage(uv);\n"
              "}\n",
          1.1f,
          ProgramInputs::RotPosTex};
}

// Plane stitch of one lens. The longitude is scaled by VSParam[7].x and shifted by [7].y, so the
// output may cover part of a turn; a scale of two pi and a shift of 0 give the same direction as
// equiDir.
MediaProgramDesc SingleStitchDesc() {
  // VSParam[20].x picks the stabilising matrix: exactly 1.0 takes the per-instance one, anything
  // else the one in slots 8 to 11. Here it stands to the right of Mat3(12) in the product, while
  // the double-lens stitch has it on the left, so the two expressions are not interchangeable. The
  // window is tested per fragment on the interpolated direction, which keeps its edge from
  // following whole triangles.
  return {"DynamicVertexSingleFisheyeStitchProgram",
          {{"VSParam", kSingleStitchVSParamHash, 21, ShaderStage::VS, 0},
           {"FSParam", kSingleWindowFSParamHash, 1, ShaderStage::FS, 1}},
          {{"samplerImage", true}, {"samplerImageRight", true}},
          CalTex("VSParam[4]", "VSParam[5].x", "VSParam[5].y", "VSParam[5].w", "VSParam[6].x") +
              "out vec3 dir;\n"
              "out vec2 lensUv;\n"
              "void main() {\n"
              "  gl_Position = mat4(VSParam[16], VSParam[17], VSParam[18], VSParam[19]) * position;\n"
              "  float phi = 3.14159274 * (1.0 - texcoord0.y);\n"
              "  float theta = texcoord0.x * VSParam[7].x + VSParam[7].y;\n"
              "  vec3 d = vec3(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta));\n"
              "  mat3 s = VSParam[20].x == 1.0 ? mat3(instance0, instance1, instance2) : " + Mat3(8) + ";\n"
              "  dir = inverse(" + Mat3(12) + " * s) * d;\n"
              "  lensUv = calTex(" + Mat3(0) + " * dir, VSParam[6].yzw);\n"
              "  uv = texcoord0;\n"
              "}\n",
          std::string(kAngleWindow) +
              "in vec3 dir;\n"
              "in vec2 lensUv;\n"
              "void main() {\n"
              "  if (outsideWindow(dir)) fragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
              "  else fragColor = fetch_samplerImage(lensUv);\n"
              "}\n",
          2.0f,
          ProgramInputs::PosTexRot};
}

}  // namespace

// The first argument repeats the name that the description returns, and false or true selects one
// or two textures. The map programs are spelled 2Texture and the vertex programs 2Textures.
KOV_MEDIA_FAMILY(DynamicStitchDoubleFisheyeRenderProgram, MapRenderDesc<false>)
KOV_MEDIA_FAMILY(DynamicStitchDoubleFisheye2TextureRenderProgram, MapRenderDesc<true>)
KOV_MEDIA_FAMILY(DynamicStitchDoubleFisheyeStitchProgram, MapStitchDesc<false>)
KOV_MEDIA_FAMILY(DynamicStitchDoubleFisheye2TextureStitchProgram, MapStitchDesc<true>)
KOV_MEDIA_FAMILY(DynamicVertexDoubleFisheyeRenderProgram, VertexRenderDesc<false>)
KOV_MEDIA_FAMILY(DynamicVertexDoubleFisheye2TexturesRenderProgram, VertexRenderDesc<true>)
KOV_MEDIA_FAMILY(DynamicVertexDoubleFisheyeStitchProgram, VertexStitchDesc<false>)
KOV_MEDIA_FAMILY(DynamicVertexDoubleFisheye2TexturesStitchProgram, VertexStitchDesc<true>)
KOV_MEDIA_FAMILY(DynamicVertexSingleFisheyeRenderProgram, SingleRenderDesc)
KOV_MEDIA_FAMILY(DynamicVertexSingleFisheyeStitchProgram, SingleStitchDesc)

}  // namespace kovrender
