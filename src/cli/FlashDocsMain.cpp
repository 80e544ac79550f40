// qxr-flash-docs: writes qxr-flash's man page (from its template) and its bash completion from the
// command and option tables, for `make docs`. Not installed.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/BashCompletion.h"
#include "cli/ManPage.h"

namespace {

int Usage() {
    std::cerr << "usage: qxr-flash-docs man TEMPLATE OUT | completion OUT\n";
    return 2;
}

// Written whole or not at all, so a failed run leaves the page in the tree as it was.
bool WriteWhole(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush()) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string_view what = argc > 1 ? argv[1] : "";
        std::string text;
        std::string out;
        if (what == "man" && argc == 4) {
            std::ifstream in(argv[2], std::ios::binary);
            if (!in) {
                std::cerr << "qxr-flash-docs: cannot read " << argv[2] << '\n';
                return 1;
            }
            std::ostringstream manTemplate;
            manTemplate << in.rdbuf();
            text = qxr::cli::ManPageFromTemplate(manTemplate.str());
            out = argv[3];
        } else if (what == "completion" && argc == 3) {
            text = qxr::cli::BashCompletionScript();
            out = argv[2];
        } else {
            return Usage();
        }
        if (!WriteWhole(out, text)) {
            std::cerr << "qxr-flash-docs: cannot write " << out << '\n';
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "qxr-flash-docs: " << error.what() << '\n';
        return 1;
    }
}
