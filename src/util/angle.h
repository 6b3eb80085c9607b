// An angle that remembers the unit it was given in.
#pragma once

namespace repair {

class Angle {
 public:
  enum Type { Radian = 0, Degrees = 1 };

  Angle() = default;
  Angle(double value, Type type) : value_(value), type_(type) {}

  static Angle Radians(double value) { return Angle(value, Radian); }
  static Angle Degree(double value) { return Angle(value, Degrees); }

  void setDegree(double value) {
    value_ = value;
    type_ = Degrees;
  }
  double getDegree() const;
  double getRadians() const;
  // Same unit and values closer than 1e-5; different units are never near.
  bool Near(const Angle& other) const;

  double value() const { return value_; }
  Type type() const { return type_; }

 private:
  double value_ = 0.0;
  Type type_ = Degrees;
};

}  // namespace repair
