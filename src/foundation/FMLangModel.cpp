#include "foundation/FMLangModel.h"
