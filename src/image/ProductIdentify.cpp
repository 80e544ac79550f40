/*
 * Tells which product kind an image is for from its file name alone. FileNamePart cuts the path
 * down to its name, and Carries tests that name against one row of the kind table. IdentifyProduct
 * checks a single kind, and any number that is not a kind uses kind 4's row. KindOfFileName tries
 * every row in turn, and DescribeFileNameMismatch combines both checks into the user's message.
 */
#include "image/ProductIdentify.h"

#include "image/ProductKinds.h"

namespace qxr {

namespace {

// Kind 4's markers stand in for every value that is not a kind, no kind chosen (0) included.
const ProductKindInfo& KindOrQ7Mk(int productKind) {
    // Null for any number outside 1..5; kind 4's row is always present, so the fallback
    // dereference holds.
    const ProductKindInfo* info = FindProductKind(productKind);
    return info ? *info : *FindProductKind(kKindQ7Mk);
}

bool Carries(std::string_view name, const ProductKindInfo& info) {
    // An empty second marker is skipped, since starts_with("") would match every name.
    for (std::string_view marker : info.markers)
        if (!marker.empty() && name.starts_with(marker)) return true;
    return false;
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
#ifdef _WIN32
    const auto cut = path.find_last_of("/\\:");
#else
    const auto cut = path.find_last_of('/');
#endif
    // With no separator the whole path is the name; a trailing separator leaves an empty name,
    // which carries no marker.
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool IdentifyProduct(std::string_view path, int productKind) {
    return Carries(FileNamePart(path), KindOrQ7Mk(productKind));
}

std::optional<int> KindOfFileName(std::string_view path) {
    const auto name = FileNamePart(path);
    for (const ProductKindInfo& info : kProductKinds)
        if (Carries(name, info)) return info.kind;
    return std::nullopt;
}

std::string_view ProductCaption(int productKind) { return KindOrQ7Mk(productKind).caption; }

std::string DescribeFileNameMismatch(std::string_view path, int productKind) {
    // Without a ticked kind the check falls back on Q7-MK's markers; naming Q7-MK would mislead.
    if (!FindProductKind(productKind)) return "No product type is ticked: tick the product's type, then Import.";
    const ProductKindInfo& wanted = KindOrQ7Mk(productKind);
    std::string text = "The file name \"" + std::string(FileNamePart(path)) + "\" carries ";
    if (const auto kind = KindOfFileName(path)) {
        text += "the marker of " + std::string(ProductCaption(*kind)) + "; ";
    } else {
        text += "no product's marker; ";
    }
    text += std::string(wanted.caption) + " files begin with \"" + std::string(wanted.markers[0]) + "\"";
    // Only kind 4 has a second marker, giving 'begin with "QXRQ7_MK" or "Q7-MK"'.
    if (!wanted.markers[1].empty()) text += " or \"" + std::string(wanted.markers[1]) + "\"";
    return text + ".";
}

}  // namespace qxr
