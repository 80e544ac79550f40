#pragma once
// An image is accepted only for the product kind it was built for, and that is told by its file name
// alone: the name must begin with the kind's marker. Letter case counts.
//
//   kind 1 "KPL"          KPL
//   kind 2 "RVN9.6/10.4"  RVN
//   kind 3 "Q7-MA"        QXRQ7_RVN-MA
//   kind 4 "Q7-MK"        QXRQ7_MK or Q7-MK   (also every kind other than 1, 2, 3, 5, none chosen included)
//   kind 5 "Hive_5.0"     UPGRADE_HGX
#include <string_view>

namespace qxr {

// The last component of a path: what follows the last '/', '\' or ':'. Windows paths are split as
// Windows would split them, so a folder's name never counts as the file's name.
std::string_view FileNamePart(std::string_view path);

// True when the file name of `path` begins with the marker of `productKind`.
bool IdentifyProduct(std::string_view path, int productKind);

}  // namespace qxr
