/*
 * Turns the man page template into roff. ManPageFromTemplate copies the template line by line and
 * hands each line that is a lone @...@ placeholder to ExpandPlaceholder. That function builds the
 * replacement from the command table (usage lines via UsageRoff and SynopsisRoff) and from the
 * option table (lists via OptionList, OptionTag and OptionEntry). Every piece of table text
 * reaches the page through RoffEscape, and Bold and Italic wrap already escaped text in font
 * switches. A bad placeholder or command name throws instead of leaving a gap in the page.
 */
#include "cli/ManPage.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "cli/CommandTable.h"
#include "cli/OptionTable.h"

namespace qxr::cli {
namespace {

// \fB and \fI switch to bold or italic and \fR back to roman, so each call leaves the font roman
// for the next piece. The text is escaped first, so a dash inside it becomes \- without breaking
// the font switch.
std::string Bold(std::string_view text) { return "\\fB" + RoffEscape(text) + "\\fR"; }
std::string Italic(std::string_view text) { return "\\fI" + RoffEscape(text) + "\\fR"; }

// One word of a usage line: options and literal words bold, what the user fills in (IN.hex, PORT,
// COMn) italic.
std::string SynopsisWord(std::string_view word) {
    // A word is a placeholder when it does not start with a dash and has an upper-case letter:
    // "IN.hex", "PORT" and "COMn" go italic, while "--port" and "make" go bold.
    const bool placeholder = !word.starts_with("-") &&
                             std::any_of(word.begin(), word.end(), [](char c) { return std::isupper(c) != 0; });
    return placeholder ? Italic(word) : Bold(word);
}

// "[--port PORT]..." as roff: brackets, bars and the ellipsis in roman, the rest by SynopsisWord.
std::string SynopsisRoff(std::string_view synopsis) {
    std::string out;
    size_t at = 0;
    while (at < synopsis.size()) {
        const char c = synopsis[at];
        // Separators are copied as they are and so stay roman; only the runs between them get a
        // font.
        if (c == '[' || c == ']' || c == '|' || c == ' ') {
            out += c;
            ++at;
        } else if (synopsis.substr(at).starts_with("...")) {
            out += "...";
            at += 3;
        } else {
            // The word runs to the next separator or to the end. A trailing "..." is cut off so
            // that "PORT..." gives an italic PORT followed by a roman "...".
            size_t end = synopsis.find_first_of("[]| ", at);
            if (end == std::string_view::npos) end = synopsis.size();
            std::string_view word = synopsis.substr(at, end - at);
            const bool repeated = word.ends_with("...");
            if (repeated) word.remove_suffix(3);
            out += SynopsisWord(word) + (repeated ? "..." : "");
            at = end;
        }
    }
    return out;
}

std::string UsageRoff(const CommandRow& row) {
    // The program and command names are made bold as one piece, so "qxr-flash station" has a
    // single font switch and its dash is escaped.
    return Bold("qxr-flash " + std::string(row.name)) + " " + SynopsisRoff(row.synopsis);
}

std::string OptionTag(const OptionRow& option) {
    std::string tag = Bold(option.name);
    if (option.value == OptionValue::Choice) {
        std::string choices;
        // Each character is escaped alone and each bar closes and reopens bold. "passive|online"
        // becomes passive\fR|\fBonline inside the outer \fB...\fR, so only the bar is roman.
        for (char c : option.choices) choices += c == '|' ? "\\fR|\\fB" : RoffEscape(std::string_view(&c, 1));
        tag += " \\fB" + choices + "\\fR";
    } else if (option.value != OptionValue::None) {
        tag += " " + Italic(option.valueName);
    }
    return tag;
}

// The help line as a sentence: capital first letter, a full stop, then what the page adds.
std::string OptionEntry(const OptionRow& option) {
    std::string sentence(option.help);
    // The cast to unsigned char keeps std::toupper defined for bytes above 127. An empty help line
    // skips this and becomes just ".".
    if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    if (!sentence.ends_with('.')) sentence += '.';
    if (!option.manDetail.empty()) sentence += " " + std::string(option.manDetail);
    // Escaping comes after the sentence is assembled, so the man-page detail is escaped along with
    // the help line.
    return RoffEscape(sentence);
}

// The exception carries the whole template line, so the message shows which placeholder named the
// missing command.
const CommandRow& NamedCommand(std::string_view name, std::string_view line) {
    const CommandRow* row = FindCommand(name);
    if (!row) throw std::runtime_error("no command \"" + std::string(name) + "\" in: " + std::string(line));
    return *row;
}

std::string OptionList(const CommandRow& row, const CommandRow* except) {
    std::string out = ".RS\n";
    for (const OptionRow& option : AllOptions()) {
        // A row counts for the command when the command is in the row's set. --help is left out of
        // every list.
        if (!option.commands.Has(row.command) || option.name == "--help") continue;
        // With an `except` command, every row that command also takes is dropped. For "@OPTIONS
        // station except flash@", a row shared by flash and station is left out, while a
        // station-only row such as --bell stays.
        if (except && option.commands.Has(except->command)) continue;
        out += ".TP\n" + OptionTag(option) + "\n" + OptionEntry(option) + "\n";
    }
    return out + ".RE\n";
}

std::string ExpandPlaceholder(std::string_view line) {
    // This strips the @ at both ends. ManPageFromTemplate only calls it for lines longer than two
    // characters that start and end with @, so `inner` is never negative in length.
    const std::string_view inner = line.substr(1, line.size() - 2);
    if (inner == "SYNOPSIS") {
        std::string out;
        for (const CommandRow& row : AllCommands()) out += UsageRoff(row) + "\n.br\n";
        return out;
    }
    if (inner.starts_with("COMMAND ")) {
        // The 8 is the length of "COMMAND ", so the rest of `inner` is the command's name.
        const CommandRow& row = NamedCommand(inner.substr(8), line);
        return ".TP\n" + Bold(row.name) + " " + SynopsisRoff(row.synopsis) + "\n";
    }
    if (inner.starts_with("OPTIONS ")) {
        std::string_view names = inner.substr(8);
        // " except " is also eight characters long, which is why the second name starts at except
        // + 8.
        const size_t except = names.find(" except ");
        if (except == std::string_view::npos) return OptionList(NamedCommand(names, line), nullptr);
        return OptionList(NamedCommand(names.substr(0, except), line),
                          &NamedCommand(names.substr(except + 8), line));
    }
    throw std::runtime_error("unknown placeholder " + std::string(line));
}

}  // namespace

std::string RoffEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A backslash becomes \e, which roff prints as a backslash. A dash becomes \-, a minus
        // sign that copies and searches as a hyphen.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line that begins with a point or an apostrophe would be read as a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
    return out;
}

std::string ManPageFromTemplate(std::string_view manTemplate) {
    std::string page;
    size_t at = 0;
    while (at < manTemplate.size()) {
        size_t end = manTemplate.find('\n', at);
        if (end == std::string_view::npos) end = manTemplate.size();
        const std::string_view line = manTemplate.substr(at, end - at);
        // The size test keeps "@@" as ordinary text. Only a whole line is ever a placeholder; an
        // @...@ inside running text is copied as it stands.
        if (line.size() > 2 && line.starts_with('@') && line.ends_with('@'))
            page += ExpandPlaceholder(line);
        else
            page += std::string(line) + (end < manTemplate.size() ? "\n" : "");
        // This moves past the newline. On the last line `end` equals the template size, so the
        // loop ends, and a template ending in a newline produces no empty extra line.
        at = end + 1;
    }
    return page;
}

}  // namespace qxr::cli
