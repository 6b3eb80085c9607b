// Field-of-view kinds a recording offers and the angles and camera distance
// to render one kind with, from the two table files loaded at start-up.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "module/fov_table/fov_json_info.h"
#include "util/angle.h"
#include "util/frame_ratio.h"

namespace repair {

class BaseMetaData;

enum FovType : int {
  Wide = 1,
  Linear = 2,
  Narrow = 4,
  SuperPlus = 5,
  LinearHorizon = 7,
  Fpv = 8,
  Super = 9,
  LinearHorizonWider = 12,
  MaxView = 13,
  Wide_perspective = 100,
  Super_perspective = 101,
};

struct FovTypeList {
  FovType defaultType = Linear;
  std::vector<FovType> types;
};

struct FovTypeParam {
  Angle vFov3;
  Angle vFov2;
  Angle vFov1;
  Angle hFov1;
  double distance3 = 0;
  double distance2 = 0;
  double distance1 = 0;
  bool valid = false;
};

class FovTable {
 public:
  using MetaPtr = std::shared_ptr<BaseMetaData>;

  // Loads both tables; again replaces them with a fresh load.
  static void Init(const QString& listPath, const QString& paramPath);

  static FovTypeList GetFovTypeList(const MetaPtr& meta, AspectRatioType ratio, bool stillWake);
  static FovTypeParam GetFovTypeParam(const MetaPtr& meta, FovType type, AspectRatioType ratio, bool stillWake);

  static FovKeyParts CreateKey1(const MetaPtr& meta, AspectRatioType ratio, bool stillWake);
  static FovKeyParts CreateKey2(const MetaPtr& meta, FovType type, AspectRatioType ratio, bool stillWake);
  static FovTypeList ConvertToFovTypeList(const std::shared_ptr<FovJson1Value>& value);
  static FovTypeParam ConvertToFovTypeParam(const std::shared_ptr<FovJson2Value>& value, AspectRatioType ratio);
  static FovType GetFovTypeFromKey(const QString& key);
  static QString GetKeyFromFovType(FovType type);

 private:
  struct Tables {
    Tables(const QString& listPath, const QString& paramPath) : listTable(listPath), paramTable(paramPath) {}
    FovJsonInfo listTable;
    FovJsonInfo paramTable;
  };
  // Null until Init; the record then lives until the process ends.
  static std::shared_ptr<const Tables> fov_table_;
};

}  // namespace repair
