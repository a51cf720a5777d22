// The page's message catalogues (compiled from po/*.po at build time), built into the host as
// its page's files are: the host is the one reader, and a tree installed anywhere then needs no
// locale folder of its own. Listed as "/<language>.mo".
#pragma once

#include "embedded_assets.h"

namespace settings {

const std::vector<EmbeddedAsset> &embeddedCatalogues();

}  // namespace settings
