#include "image/ProductIdentify.h"

#include <array>

namespace qxr {

namespace {

struct ProductMarkers {
    int kind;
    std::string_view caption;
    std::string_view marker;
    std::string_view otherMarker;  // kind 4 has two; empty for the others
};

constexpr std::array<ProductMarkers, 5> kMarkers = {{
    {1, "KPL", "KPL", ""},
    {2, "RVN9.6/10.4", "RVN", ""},
    {3, "Q7-MA", "QXRQ7_RVN-MA", ""},
    {4, "Q7-MK", "QXRQ7_MK", "Q7-MK"},
    {5, "Hive_5.0", "UPGRADE_HGX", ""},
}};

// Kind 4's markers stand in for every value that is not a kind, no kind chosen (0) included.
const ProductMarkers& MarkersOf(int productKind) {
    for (const ProductMarkers& row : kMarkers)
        if (row.kind == productKind) return row;
    return kMarkers[3];
}

bool Carries(std::string_view name, const ProductMarkers& row) {
    return name.starts_with(row.marker) || (!row.otherMarker.empty() && name.starts_with(row.otherMarker));
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
#ifdef _WIN32
    const auto cut = path.find_last_of("/\\:");
#else
    const auto cut = path.find_last_of('/');
#endif
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool IdentifyProduct(std::string_view path, int productKind) {
    return Carries(FileNamePart(path), MarkersOf(productKind));
}

std::optional<int> KindOfFileName(std::string_view path) {
    const auto name = FileNamePart(path);
    for (const ProductMarkers& row : kMarkers)
        if (Carries(name, row)) return row.kind;
    return std::nullopt;
}

std::string_view ProductCaption(int productKind) { return MarkersOf(productKind).caption; }

std::string DescribeFileNameMismatch(std::string_view path, int productKind) {
    const ProductMarkers& wanted = MarkersOf(productKind);
    std::string text = "The file name \"" + std::string(FileNamePart(path)) + "\" carries ";
    if (const auto kind = KindOfFileName(path)) {
        text += "the marker of " + std::string(ProductCaption(*kind)) + "; ";
    } else {
        text += "no product's marker; ";
    }
    text += std::string(wanted.caption) + " files begin with \"" + std::string(wanted.marker) + "\"";
    if (!wanted.otherMarker.empty()) text += " or \"" + std::string(wanted.otherMarker) + "\"";
    return text + ".";
}

}  // namespace qxr
