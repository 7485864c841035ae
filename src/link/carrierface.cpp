#include "carrierface.h"

namespace velmora {

CarrierFace::~CarrierFace() = default;

} // namespace velmora
