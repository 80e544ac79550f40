// Where Import's dialog first opens when the desktop menu started the program.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "app/ImportFolder.h"

namespace qxr {
namespace {

// Only hexPath is set; the other fields keep their defaults.
UpdateRecord RecordOf(const std::string& hexPath) {
    UpdateRecord record;
    record.hexPath = hexPath;
    return record;
}

TEST(FirstImportFolder, TheLastImagesFolderThenDocumentsThenHome) {
    test::TempDir dir;
    const std::filesystem::path images = dir.Path() / "images";
    const std::filesystem::path older = dir.Path() / "older";
    const std::filesystem::path documents = dir.Path() / "Documents";
    const std::filesystem::path home = dir.Path() / "home";
    // home is never created, yet it is still the expected answer when Documents is missing.
    for (const auto& folder : {images, older, documents}) std::filesystem::create_directories(folder);
    // The folder of this path is never made, like a removed drive.
    const std::string gone = (dir.Path() / "unplugged" / "RVN_v2.hex").string();

    struct Case {
        const char* name;
        std::vector<std::string> hexPaths;  // oldest first
        bool documentsExist;
        std::filesystem::path expected;
    };
    // Records are oldest first, so the last one with a path decides. An empty path is skipped in
    // favour of the one before it. When the newest image's folder is gone, the answer is
    // documents, not an older record's folder. Without documents, it is home.
    const Case cases[] = {
        {"the newest record's folder", {(older / "a.hex").string(), (images / "RVN_v2.hex").string()}, true, images},
        {"a record without a path is passed over", {(images / "RVN_v2.hex").string(), ""}, true, images},
        {"no record: documents", {}, true, documents},
        {"the last image's folder is gone: documents, not an older folder",
         {(older / "a.hex").string(), gone},
         true,
         documents},
        {"no documents folder: home", {}, false, home},
    };
    for (const Case& c : cases) {
        UpdateLog log;
        for (const std::string& path : c.hexPaths) log.records.push_back(RecordOf(path));
        // When documentsExist is false, the documents path names a folder that does not exist.
        const std::filesystem::path docs = c.documentsExist ? documents : dir.Path() / "NoDocuments";
        EXPECT_EQ(FirstImportFolder(log, docs, home), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace qxr
