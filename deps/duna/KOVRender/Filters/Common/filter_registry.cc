/*
 * Builds a name-to-factory table as a side effect of static construction. Each use of the factory
 * macro defines a class with one static instance, whose constructor enters itself under the
 * filter's class name; Create then makes a new shared filter on each call. The map holds plain
 * pointers to those static instances, so it does not own them and callers must not delete them.
 */
#include "filter_registry.h"

#include "blend_filters.h"
#include "blur_filters.h"
#include "cartoon_filter.h"
#include "color_plus_filter.h"
#include "color_restoration_under_water_filter.h"
#include "hdr_pro_filter.h"
#include "look_filters.h"
#include "lut_filter.h"
#include "simple_filters.h"

namespace kovrender {
namespace {

// Ahead of the factories in this unit, so constructed first.
std::map<std::string, FilterObjectFactory*> filterFactories;
// Objects of one unit are constructed in the order of their definitions, so moving this vector or
// the map below the factories would let registration write to containers not yet constructed.
std::vector<std::string> filterNames;

}  // namespace

std::map<std::string, FilterObjectFactory*>& FilterFactories() { return filterFactories; }
std::vector<std::string>& FilterNames() { return filterNames; }

// Registering a name twice leaves the map with the later factory but the list with two entries, so
// the list can grow longer than the map.
void RegisterFilterFactory(const std::string& name, FilterObjectFactory* factory) {
  filterFactories[name] = factory;
  filterNames.push_back(name);
}

// The static member is declared inside its own class and defined after it, where the type is
// complete. The extra arguments go to the filter's constructor: LutFilter is made with false, the
// variant that samples the frame texture.
#define KOV_FILTER_FACTORY_MAKING(Class, ...)                                                    \
  class Class##Factory : public FilterObjectFactory {                                            \
   public:                                                                                       \
    Class##Factory() { RegisterFilterFactory(#Class, this); }                                    \
    std::shared_ptr<FilterObject> Create() override { return std::make_shared<Class>(__VA_ARGS__); } \
    static Class##Factory global##Class##Factory;                                                \
  };                                                                                             \
  Class##Factory Class##Factory::global##Class##Factory;
#define KOV_FILTER_FACTORY(Class) KOV_FILTER_FACTORY_MAKING(Class)

KOV_FILTER_FACTORY(OriginFilter)
KOV_FILTER_FACTORY(AlphaBlendFilter)
KOV_FILTER_FACTORY(AlphaMaskBlendFilter)
KOV_FILTER_FACTORY(WatermarkFilter)
KOV_FILTER_FACTORY(MotionBlurProFilter)
KOV_FILTER_FACTORY(Transform3DFilter)
KOV_FILTER_FACTORY(RoundedRectangleFilter)
KOV_FILTER_FACTORY(CutFilter)
KOV_FILTER_FACTORY(CircleFilter)
KOV_FILTER_FACTORY_MAKING(LutFilter, false)
KOV_FILTER_FACTORY(ColorPlusFilter)
KOV_FILTER_FACTORY(HDRProFilter)
KOV_FILTER_FACTORY(CartoonFilter)
KOV_FILTER_FACTORY(ColorRestorationUnderWaterFilter)
KOV_FILTER_FACTORY(GaussianFilter)
KOV_FILTER_FACTORY(RadialBlurFilter)
KOV_FILTER_FACTORY(GrayScaleFilter)
KOV_FILTER_FACTORY(SharpenFilter)
KOV_FILTER_FACTORY(RoselleFilter)
KOV_FILTER_FACTORY(SobelEdgeFilter)
KOV_FILTER_FACTORY(SketchFilter)
KOV_FILTER_FACTORY(AmaroFilter)
KOV_FILTER_FACTORY(BrannanFilter)
KOV_FILTER_FACTORY(EarlybirdFilter)
KOV_FILTER_FACTORY(F1977Filter)
KOV_FILTER_FACTORY(HefeFilter)
KOV_FILTER_FACTORY(HudsonFilter)
KOV_FILTER_FACTORY(InkwellFilter)
KOV_FILTER_FACTORY(LomoFilter)
KOV_FILTER_FACTORY(AmbervaleFilter)
KOV_FILTER_FACTORY(NashvilleFilter)
KOV_FILTER_FACTORY(RiseFilter)
KOV_FILTER_FACTORY(SierraFilter)
KOV_FILTER_FACTORY(SutroFilter)
KOV_FILTER_FACTORY(ToasterFilter)
KOV_FILTER_FACTORY(ValenciaFilter)
KOV_FILTER_FACTORY(WaldenFilter)
KOV_FILTER_FACTORY(XproIIFilter)
KOV_FILTER_FACTORY(BeautifyLevel1Filter)
KOV_FILTER_FACTORY(BeautifyLevel2Filter)
KOV_FILTER_FACTORY(BeautifyLevel3Filter)
KOV_FILTER_FACTORY(BeautifyLevel4Filter)
KOV_FILTER_FACTORY(BeautifyLevel5Filter)
KOV_FILTER_FACTORY(LottieFilter)

}  // namespace kovrender
