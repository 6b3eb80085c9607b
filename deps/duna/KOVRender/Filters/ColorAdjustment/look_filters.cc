/*
 * Colour looks driven by lookup images, in three forms. LookupFilter loads one named image into
 * slot 1 and can swap it while running; RoselleFilter owns such a filter and forwards its work to
 * it with a fixed image. The remaining looks are only data: a macro gives each class a program and
 * a list of slot and image pairs, which ImageLookFilter loads on initialisation.
 */
#include "look_filters.h"

#include "effect_programs.h"
#include "filter_blocks.h"

namespace kovrender {

KOV_FILTER_NAMES_DEFINE(LookupFilter, "LookupFilter", "Lookup")
KOV_FILTER_NAMES_DEFINE(RoselleFilter, "RoselleFilter", "Rosella")

LookupFilter::LookupFilter() : params_(std::make_unique<glm::vec4>(1.0f, 0.0f, 0.0f, 0.0f)) {}

LookupFilter::~LookupFilter() {
  if (lookupLabel_ != Torvik::InvalidResourceLabel) gfx().DestroyResources(lookupLabel_);
}

// Clearing the label keeps the destructor from freeing the same resources again. The asset name
// survives, so a later InitResources can load the image once more.
void LookupFilter::ReleaseResources() {
  if (lookupLabel_ != Torvik::InvalidResourceLabel && appContext_) gfx().DestroyResources(lookupLabel_);
  lookupLabel_ = Torvik::InvalidResourceLabel;
  FilterObject::ReleaseResources();
}

// Before initialisation only the name is kept and InitResources loads it later; afterwards the
// image is replaced at once.
void LookupFilter::SetLookupAssetName(const std::string& name) {
  lookupAssetName_ = name;
  if (HasInited()) LoadLookupTexture();
}

void LookupFilter::LoadLookupTexture() {
  Torvik::Gfx& g = gfx();
  // The old image is freed first, so repeated name changes do not pile up textures.
  if (lookupLabel_ != Torvik::InvalidResourceLabel) {
    g.DestroyResources(lookupLabel_);
    lookupLabel_ = Torvik::InvalidResourceLabel;
  }
  // The label gathers whatever LoadAsset creates in between, which lets the image be freed later
  // without keeping its id.
  g.PushResourceLabel();
  const Torvik::Id texture = LoadAsset(GetAppContext(), lookupAssetName_);
  lookupLabel_ = g.PopResourceLabel();
  drawState_.FSTexture[1] = texture;
}

Torvik::ShaderSetup LookupFilter::GetShaderSetup() { return LookupProgram::Setup(); }

void LookupFilter::InitResources() {
  FilterObject::InitResources();
  // A filter without a name is valid at this point; slot 1 then stays as it was until
  // SetLookupAssetName is called.
  if (!lookupAssetName_.empty()) LoadLookupTexture();
}

void LookupFilter::ApplyParams() { ApplyFragmentBlock(*this, *params_); }

RoselleFilter::RoselleFilter() : lookup_(std::make_unique<LookupFilter>()) {}
RoselleFilter::~RoselleFilter() = default;

// The name goes in before Init: on a fresh lookup filter it is merely stored, and the image is
// loaded once, during initialisation. The base InitResources is not called, since the inner filter
// does the drawing.
void RoselleFilter::InitResources() {
  lookup_->SetLookupAssetName("lookup_roselle.png");
  lookup_->Init(GetAppContext());
}

// The inner filter is released but not destroyed, so InitResources can set it up again.
void RoselleFilter::ReleaseResources() {
  lookup_->ReleaseResources();
  FilterObject::ReleaseResources();
}

// Input, textures, drawing and pipeline must all go to the same inner filter, because its draw
// state is the one that holds the lookup image. Forwarding only some of them would draw with an
// incomplete state.
void RoselleFilter::SetInputTexture(const Torvik::Id& texture) { lookup_->SetInputTexture(texture); }
void RoselleFilter::UpdateTextures(const std::vector<Torvik::Id>& textures) { lookup_->UpdateTextures(textures); }
void RoselleFilter::Draw(const glm::vec4& viewport) { lookup_->Draw(viewport); }
void RoselleFilter::SetupPipeline(const Torvik::DisplayAttrs& attrs) { lookup_->SetupPipeline(attrs); }

// Each pair gives the sampler slot first and the image file second. The slots are filled before
// the base class initialises.
void ImageLookFilter::InitResources() {
  for (const LookImage& image : images_) drawState_.FSTexture[image.first] = LoadAsset(GetAppContext(), image.second);
  FilterObject::InitResources();
}

// Calls the program's Setup function that the constructor was given, so one class serves all the
// image looks.
Torvik::ShaderSetup ImageLookFilter::GetShaderSetup() { return setup_(); }

// The image list has to be variadic: the preprocessor splits {1, "a.png"} at its comma, as braces
// do not protect it, and __VA_ARGS__ puts the pieces back together. The program's Setup is passed
// as a pointer and not called here.
#define KOV_IMAGE_LOOK_DEFINE(Class, Name, Nickname, Program, ...)                       \
  KOV_FILTER_NAMES_DEFINE(Class, Name, Nickname)                                         \
  Class::Class() : ImageLookFilter(&Program::Setup, std::vector<LookImage>{__VA_ARGS__}) {}

// The number in a pair decides the slot, not its place in the list: HefeFilter lists slots 1, 4,
// 3, 2. The numbers must match the samplers of the program, and no list uses slot 0. Looks that
// share a program differ only in their images, as Amaro, Hudson, Rise and Sierra do with
// BOLookupProgram, so a change to that program alters all four.
KOV_IMAGE_LOOK_DEFINE(AmaroFilter, "AmaroFilter", "Amaro", BOLookupProgram, {1, "blackboard1024.png"},
                      {2, "overlayMap.png"}, {3, "amaroMap.png"})
KOV_IMAGE_LOOK_DEFINE(BrannanFilter, "BrannanFilter", "Brannan", BrannanProgram, {1, "brannanProcess.png"},
                      {2, "brannanBlowout.png"}, {3, "brannanContrast.png"}, {4, "brannanLuma.png"},
                      {5, "brannanScreen.png"})
KOV_IMAGE_LOOK_DEFINE(EarlybirdFilter, "EarlybirdFilter", "Earlybird", EarlyBirdProgram, {1, "earlyBirdCurves.png"},
                      {2, "earlybirdOverlayMap.png"}, {3, "vignetteMap.png"}, {4, "earlybirdBlowout.png"},
                      {5, "earlybirdMap.png"})
KOV_IMAGE_LOOK_DEFINE(F1977Filter, "F1977Filter", "1977", ThreeChannelLookupProgram, {1, "1977map.png"})
KOV_IMAGE_LOOK_DEFINE(HefeFilter, "HefeFilter", "Hefe", HefeProgram, {1, "hefeMap.png"}, {4, "hefeGradientMap.png"},
                      {3, "hefeSoftLight.png"}, {2, "hefeMetal.png"})
KOV_IMAGE_LOOK_DEFINE(HudsonFilter, "HudsonFilter", "Hudson", BOLookupProgram, {1, "hudsonBackground.png"},
                      {2, "overlayMap.png"}, {3, "hudsonMap.png"})
KOV_IMAGE_LOOK_DEFINE(InkwellFilter, "InkwellFilter", "Inkwell", InkwellProgram, {1, "inkwellMap.png"})
KOV_IMAGE_LOOK_DEFINE(LomoFilter, "LomofiFilter", "Lomofi", LookupVignetteProgram, {1, "lomoMap.png"},
                      {2, "vignetteMap.png"})
KOV_IMAGE_LOOK_DEFINE(AmbervaleFilter, "AmbervaleFilter", "Ambrine", AmbervaleProgram, {1, "ambervaleMap.png"})
KOV_IMAGE_LOOK_DEFINE(NashvilleFilter, "NashvilleFilter", "Nashville", ThreeChannelLookupProgram,
                      {1, "nashvilleMap.png"})
KOV_IMAGE_LOOK_DEFINE(RiseFilter, "RiseFilter", "Rise", BOLookupProgram, {1, "blackboard1024.png"},
                      {2, "overlayMap.png"}, {3, "riseMap.png"})
KOV_IMAGE_LOOK_DEFINE(SierraFilter, "SierraFilter", "Sierra", BOLookupProgram, {1, "sierraVignette.png"},
                      {2, "overlayMap.png"}, {3, "sierraMap.png"})
KOV_IMAGE_LOOK_DEFINE(SutroFilter, "SutroFilter", "Sutro", SutroProgram, {1, "vignetteMap.png"},
                      {2, "sutroMetal.png"}, {3, "softLight.png"}, {4, "sutroCurves.png"})
KOV_IMAGE_LOOK_DEFINE(ToasterFilter, "ToasterFilter", "Toaster", ToasterProgram, {1, "toasterMetal.png"},
                      {2, "toasterSoftLight.png"}, {3, "toasterCurves.png"}, {4, "toasterOverlayMapWarm.png"},
                      {5, "toasterColorShift.png"})
KOV_IMAGE_LOOK_DEFINE(ValenciaFilter, "ValenciaFilter", "Valencia", ValenciaProgram, {1, "valenciaMap.png"},
                      {2, "valenciaGradientMap.png"})
KOV_IMAGE_LOOK_DEFINE(WaldenFilter, "WaldenFilter", "Walden", LookupVignetteProgram, {1, "waldenMap.png"},
                      {2, "vignetteMap.png"})
KOV_IMAGE_LOOK_DEFINE(XproIIFilter, "XproIIFilter", "XproII", LookupVignetteProgram, {1, "xproMap.png"},
                      {2, "vignetteMap.png"})

}  // namespace kovrender
