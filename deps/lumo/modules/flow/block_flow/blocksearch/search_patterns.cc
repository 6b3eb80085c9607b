#include "search_patterns.h"

namespace lumo {
namespace block_flow {

SearchType SearchTypeFromCode(int code) {
  static const SearchType kByCode[8] = {kSearchAxisWalk,  kSearchShrinkingSquare, kSearchDirectional,
                                        kSearchExhaustive, kSearchHexagon,        kSearchWideHexagon,
                                        kSearchHorizontal, kSearchVertical};
  return code >= 0 && code < 8 ? kByCode[code] : kSearchDirectional;
}

int SearchParamFromCode(int code, int param) { return std::max(param, code == 1 ? 0 : 1); }

}  // namespace block_flow
}  // namespace lumo
