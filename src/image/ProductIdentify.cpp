#include "image/ProductIdentify.h"

namespace qxr {

std::string_view FileNamePart(std::string_view path) {
    const auto cut = path.find_last_of("/\\:");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool IdentifyProduct(std::string_view path, int productKind) {
    const auto name = FileNamePart(path);
    switch (productKind) {
        case 1:
            return name.starts_with("KPL");
        case 2:
            return name.starts_with("RVN");
        case 3:
            return name.starts_with("QXRQ7_RVN-MA");
        case 5:
            return name.starts_with("UPGRADE_HGX");
        default:  // kind 4, and the Q7-MK markers stand in while no kind is chosen
            return name.starts_with("QXRQ7_MK") || name.starts_with("Q7-MK");
    }
}

}  // namespace qxr
