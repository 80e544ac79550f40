#pragma once
// An image is accepted only for the product kind it was built for, and that is told by its file name
// alone: the name must begin with the kind's marker. Letter case counts.
//
//   kind 1 "KPL"          KPL
//   kind 2 "RVN9.6/10.4"  RVN
//   kind 3 "Q7-MA"        QXRQ7_RVN-MA
//   kind 4 "Q7-MK"        QXRQ7_MK or Q7-MK   (also every kind other than 1, 2, 3, 5, none chosen included)
//   kind 5 "Hive_5.0"     UPGRADE_HGX
#include <optional>
#include <string>
#include <string_view>

namespace qxr {

// The file's own name: what follows the last separator of the platform. On Windows that is '\',
// '/' or ':' (a drive letter); on Linux only '/', where "old:KPL.hex" and "a\KPL.hex" are names.
std::string_view FileNamePart(std::string_view path);

// True when the file name of `path` begins with the marker of `productKind`.
bool IdentifyProduct(std::string_view path, int productKind);

// The kind (1..5) whose marker the file name of `path` begins with; none when it carries no marker.
// The markers do not begin one another, so at most one kind fits.
std::optional<int> KindOfFileName(std::string_view path);

// The caption of the kind's check box, e.g. "RVN9.6/10.4"; kinds outside 1..5 stand for kind 4.
std::string_view ProductCaption(int productKind);

// Why a file name does not fit the kind, for a person: 'The file name "RVN_a.hex" carries the
// marker of RVN9.6/10.4; KPL files begin with "KPL".', or '... carries no product's marker; ...'.
std::string DescribeFileNameMismatch(std::string_view path, int productKind);

}  // namespace qxr
