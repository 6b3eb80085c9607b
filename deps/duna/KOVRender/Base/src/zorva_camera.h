// The camera models the renderer distinguishes: one static object per model,
// compared by identity, found by its display name.
#pragma once

#include <string>

namespace kovrender {

// Two objects with the same name would still be different cameras, so the protected constructor
// and deleted copying leave creation to the derived classes below.
class ZorvaCamera {
 public:
  enum Facing { FacingFront = 0, FacingBack = 1 };

  // Exact display name first; else any name containing "ulmo" in any case; else null.
  static const ZorvaCamera* CameraByName(const std::string& name);
  const std::string& Name() const { return name_; }

  // Each pointer is const itself and points to a const camera, so it can be neither redirected nor
  // used to change the model.
  static const ZorvaCamera* const CameraBrisa;
  static const ZorvaCamera* const Pell;
  static const ZorvaCamera* const Ulmo;
  static const ZorvaCamera* const Tarn;
  static const ZorvaCamera* const Holvik;
  static const ZorvaCamera* const PellS;
  static const ZorvaCamera* const TarnYul;
  static const ZorvaCamera* const QUOR;
  static const ZorvaCamera* const VEKO;
  static const ZorvaCamera* const Nuvrel;
  static const ZorvaCamera* const TarnYulS;
  static const ZorvaCamera* const TarnQuelm;
  static const ZorvaCamera* const VEKO2;
  static const ZorvaCamera* const TarnVosk;
  static const ZorvaCamera* const Yul3;
  static const ZorvaCamera* const VEKO3;
  static const ZorvaCamera* const Norv;

  ZorvaCamera(const ZorvaCamera&) = delete;
  ZorvaCamera& operator=(const ZorvaCamera&) = delete;

 protected:
  // The text is copied into name_, so the caller's buffer need not outlive the call.
  explicit ZorvaCamera(const char* name) : name_(name) {}

 private:
  std::string name_;
};

// Stamps out one subclass per model. The constructor is private, so outside code can't build a
// second object; the definition of the static member instance can call it and must supply the
// display name.
#define KOVRENDER_CAMERA_CLASS(cls)                 \
  class cls : public ZorvaCamera {                  \
   public:                                          \
    static const cls instance;                      \
                                                    \
   private:                                         \
    explicit cls(const char* name) : ZorvaCamera(name) {} \
  };

// A new model needs a line here, a definition of its instance and an entry in kLookup; a pointer
// in ZorvaCamera is optional, as ZorvaCameraOrbel shows.
KOVRENDER_CAMERA_CLASS(ZorvaCameraBrisa)
KOVRENDER_CAMERA_CLASS(ZorvaCameraPell)
KOVRENDER_CAMERA_CLASS(ZorvaCameraUlmo)
KOVRENDER_CAMERA_CLASS(ZorvaCameraTarn)
KOVRENDER_CAMERA_CLASS(ZorvaCameraHolvik)
KOVRENDER_CAMERA_CLASS(ZorvaCameraPellS)
KOVRENDER_CAMERA_CLASS(ZorvaCameraTarnYul)
KOVRENDER_CAMERA_CLASS(ZorvaCameraQUOR)
KOVRENDER_CAMERA_CLASS(ZorvaCameraVEKO)
KOVRENDER_CAMERA_CLASS(ZorvaCameraNuvrel)
KOVRENDER_CAMERA_CLASS(ZorvaCameraTarnYulS)
KOVRENDER_CAMERA_CLASS(ZorvaCameraTarnQuelm)
KOVRENDER_CAMERA_CLASS(ZorvaCameraVEKO2)
KOVRENDER_CAMERA_CLASS(ZorvaCameraTarnVosk)
KOVRENDER_CAMERA_CLASS(ZorvaCameraOrbel)
KOVRENDER_CAMERA_CLASS(ZorvaCameraYul3)
KOVRENDER_CAMERA_CLASS(ZorvaCameraVEKO3)
KOVRENDER_CAMERA_CLASS(ZorvaCameraNorv)

#undef KOVRENDER_CAMERA_CLASS

}  // namespace kovrender
