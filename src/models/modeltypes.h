// Registers the list models as the QML types of module "Velmora" 1.0.
#pragma once

namespace velmora {
void registerModelTypes();
}
