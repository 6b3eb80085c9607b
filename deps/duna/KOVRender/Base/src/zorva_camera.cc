/*
 * Creates one static object per camera model, publishes pointers to them through ZorvaCamera and
 * finds them by display name. The string given to each definition is what Name() returns and what
 * CameraByName compares, so changing it changes the lookup key. The pointers are address constants
 * and hold their values before constructors run, while the names are filled by the constructors,
 * so a lookup belongs after this file's objects exist.
 */
#include "zorva_camera.h"

#include <cctype>

namespace kovrender {

// One translation unit keeps the order of creation fixed.
const ZorvaCameraBrisa ZorvaCameraBrisa::instance("Zorvalen Brisa");
const ZorvaCameraPell ZorvaCameraPell::instance("Zorvalen Pell");
const ZorvaCameraUlmo ZorvaCameraUlmo::instance("Zorvalen Ulmo");
const ZorvaCameraTarn ZorvaCameraTarn::instance("Zorvalen TARN");
// The class and the handle say Holvik but the key is "Zorvalen Fenn"; a lookup for "Zorvalen
// Holvik" returns null.
const ZorvaCameraHolvik ZorvaCameraHolvik::instance("Zorvalen Fenn");
const ZorvaCameraPellS ZorvaCameraPellS::instance("Zorvalen Pell S");
const ZorvaCameraTarnYul ZorvaCameraTarnYul::instance("Zorvalen Tarn2");
const ZorvaCameraQUOR ZorvaCameraQUOR::instance("Zorvalen QUOR");
const ZorvaCameraVEKO ZorvaCameraVEKO::instance("Zorvalen Veko");
const ZorvaCameraNuvrel ZorvaCameraNuvrel::instance("Zorvalen TarnVo");
const ZorvaCameraTarnYulS ZorvaCameraTarnYulS::instance("Zorvalen TARN YUL2");
const ZorvaCameraTarnQuelm ZorvaCameraTarnQuelm::instance("Zorvalen TARN Quelm");
const ZorvaCameraVEKO2 ZorvaCameraVEKO2::instance("Zorvalen VEKO 2");
const ZorvaCameraTarnVosk ZorvaCameraTarnVosk::instance("Zorvalen TarnVosk");
// This model has no pointer among those of ZorvaCamera below; code reaches it as
// ZorvaCameraOrbel::instance or by name.
const ZorvaCameraOrbel ZorvaCameraOrbel::instance("Zorvalen Orbel");
const ZorvaCameraYul3 ZorvaCameraYul3::instance("Zorvalen Yul3");
const ZorvaCameraVEKO3 ZorvaCameraVEKO3::instance("Zorvalen VEKO 3");
const ZorvaCameraNorv ZorvaCameraNorv::instance("Zorvalen Norv");

const ZorvaCamera* const ZorvaCamera::CameraBrisa = &ZorvaCameraBrisa::instance;
const ZorvaCamera* const ZorvaCamera::Pell = &ZorvaCameraPell::instance;
const ZorvaCamera* const ZorvaCamera::Ulmo = &ZorvaCameraUlmo::instance;
const ZorvaCamera* const ZorvaCamera::Tarn = &ZorvaCameraTarn::instance;
const ZorvaCamera* const ZorvaCamera::Holvik = &ZorvaCameraHolvik::instance;
const ZorvaCamera* const ZorvaCamera::PellS = &ZorvaCameraPellS::instance;
const ZorvaCamera* const ZorvaCamera::TarnYul = &ZorvaCameraTarnYul::instance;
const ZorvaCamera* const ZorvaCamera::QUOR = &ZorvaCameraQUOR::instance;
const ZorvaCamera* const ZorvaCamera::VEKO = &ZorvaCameraVEKO::instance;
const ZorvaCamera* const ZorvaCamera::Nuvrel = &ZorvaCameraNuvrel::instance;
const ZorvaCamera* const ZorvaCamera::TarnYulS = &ZorvaCameraTarnYulS::instance;
const ZorvaCamera* const ZorvaCamera::TarnQuelm = &ZorvaCameraTarnQuelm::instance;
const ZorvaCamera* const ZorvaCamera::VEKO2 = &ZorvaCameraVEKO2::instance;
const ZorvaCamera* const ZorvaCamera::TarnVosk = &ZorvaCameraTarnVosk::instance;
const ZorvaCamera* const ZorvaCamera::Yul3 = &ZorvaCameraYul3::instance;
const ZorvaCamera* const ZorvaCamera::VEKO3 = &ZorvaCameraVEKO3::instance;
const ZorvaCamera* const ZorvaCamera::Norv = &ZorvaCameraNorv::instance;

namespace {
// A model left out of this table keeps its pointer but can't be found by its exact name. Order
// doesn't matter while the names differ, because whole strings are compared: "Zorvalen Pell" does
// not match "Zorvalen Pell S".
const ZorvaCamera* const kLookup[] = {
    &ZorvaCameraTarnYul::instance, &ZorvaCameraTarn::instance,      &ZorvaCameraPell::instance,
    &ZorvaCameraQUOR::instance,    &ZorvaCameraPellS::instance,     &ZorvaCameraHolvik::instance,
    &ZorvaCameraUlmo::instance,    &ZorvaCameraBrisa::instance,     &ZorvaCameraVEKO::instance,
    &ZorvaCameraNuvrel::instance,  &ZorvaCameraTarnYulS::instance,  &ZorvaCameraTarnQuelm::instance,
    &ZorvaCameraVEKO2::instance,   &ZorvaCameraTarnVosk::instance,  &ZorvaCameraOrbel::instance,
    &ZorvaCameraYul3::instance,    &ZorvaCameraVEKO3::instance,     &ZorvaCameraNorv::instance,
};
}  // namespace

const ZorvaCamera* ZorvaCamera::CameraByName(const std::string& name) {
  for (const ZorvaCamera* camera : kLookup) {
    if (camera->Name() == name) return camera;
  }
  std::string lower = name;
  // The cast is needed because std::tolower is undefined for a negative char, as bytes of UTF-8
  // text can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Reached only after the exact pass fails, so "Zorvalen Ulmo" is settled above and "my ULMO
  // camera" here. An empty name matches neither and gives null.
  if (lower.find("ulmo") != std::string::npos) return Ulmo;
  return nullptr;
}

}  // namespace kovrender
