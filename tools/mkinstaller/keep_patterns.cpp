// Glob patterns over the product's paths, compared as Windows compares names, and the --keep-file reader.
#include "keep_patterns.h"

#include <cstdio>

#include "host.h"
#include "input_file.h"
#include "tool_error.h"
#include "upcase_table.h"

namespace fs = std::filesystem;

namespace {

using Name = std::u32string;

// The code points of UTF-8 text; false on a malformed, overlong or surrogate sequence.
bool decode_utf8(const std::string& text, std::u32string* out) {
    out->clear();
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                            : lead >= 0xF0 && lead < 0xF5  ? 4
                                                                           : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = c << 6 | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        out->push_back(c);
        i += length;
    }
    return true;
}

// The names of a path or pattern, split at '/' and '\', one leading separator dropped, each folded as Windows folds
// names (a character beyond the Basic Multilingual Plane is two units that fold to themselves).
bool split_names(const std::string& text, std::vector<Name>* names) {
    std::u32string points;
    if (!decode_utf8(text, &points)) return false;
    names->assign(1, Name());
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (c == U'/' || c == U'\\') {
            if (i > 0) names->emplace_back();
        } else {
            names->back().push_back(c <= 0xFFFF ? char32_t(windows_upcase(char16_t(c))) : c);
        }
    }
    return true;
}

// One name against one name of the pattern: '*' any run of characters, '?' one. The last '*' is moved on when
// what follows it fails, which finds a match whenever there is one.
bool name_matches(const Name& glob, const Name& name) {
    size_t g = 0, n = 0, star = Name::npos, resume = 0;
    while (n < name.size()) {
        if (g < glob.size() && (glob[g] == U'?' || glob[g] == name[n])) {
            ++g;
            ++n;
        } else if (g < glob.size() && glob[g] == U'*') {
            star = g++;
            resume = n;
        } else if (star != Name::npos) {
            g = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (g < glob.size() && glob[g] == U'*') ++g;
    return g == glob.size();
}

// Whole paths: match[p][i] says whether the pattern's names from p on match the path's names from i on, filled from
// the ends, so that "**" costs no backtracking however many there are.
bool names_match(const std::vector<Name>& pattern, const std::vector<Name>& path) {
    const size_t names = path.size();
    std::vector<std::vector<char>> match(pattern.size() + 1, std::vector<char>(names + 1, 0));
    match[pattern.size()][names] = 1;
    for (size_t p = pattern.size(); p-- > 0;)
        for (size_t i = names + 1; i-- > 0;) {
            if (pattern[p] == U"**") match[p][i] = match[p + 1][i] || (i < names && match[p][i + 1]);
            else match[p][i] = i < names && match[p + 1][i + 1] && name_matches(pattern[p], path[i]);
        }
    return match[0][0] != 0;
}

// "FILE line N: PATTERN" or "--keep PATTERN": how a problem names the pattern.
std::string named(const KeepPattern& pattern) {
    return pattern.origin + (pattern.origin == "--keep" ? " " : ": ") + pattern.text;
}

}  // namespace

bool keep_pattern_matches(const std::string& pattern, const std::string& path) {
    std::vector<Name> globs, names;
    return split_names(pattern, &globs) && split_names(path, &names) && names_match(globs, names);
}

std::string keep_pattern_problem(const std::string& pattern) {
    std::vector<Name> globs;
    if (pattern.empty()) return "is empty";
    if (!split_names(pattern, &globs)) return "is not valid UTF-8";
    for (const Name& glob : globs)
        if (glob.empty()) return "has an empty name (two separators in a row, or one at its end)";
    return "";
}

std::vector<KeepPattern> read_keep_file(const fs::path& file) {
    const std::string shown = path_for_display(file);
    const InputFile in = open_input(file);
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in.get())) > 0) text.append(chunk, got);
    if (ferror(in.get())) throw ToolError(shown, "cannot be read: " + system_reason());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<KeepPattern> patterns;
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string pattern = text.substr(at, end - at);
        at = end + 1;
        ++line;
        while (!pattern.empty() && (pattern.back() == ' ' || pattern.back() == '\t' || pattern.back() == '\r'))
            pattern.pop_back();
        if (pattern.empty() || pattern[0] == '#') continue;
        patterns.push_back({pattern, shown + " line " + std::to_string(line)});
    }
    if (patterns.empty()) throw ToolError(shown, "holds no pattern (only blank lines and # comments)");
    return patterns;
}

std::vector<char> match_keep_patterns(const std::vector<KeepPattern>& patterns, const std::vector<SourceEntry>& entries,
                                      const fs::path& root) {
    std::vector<std::string> paths;
    for (const SourceEntry& e : entries)
        paths.push_back(cp936_for_display(reinterpret_cast<const unsigned char*>(e.name.data()), e.name.size()));
    std::vector<char> kept(entries.size(), 0);
    std::vector<ToolProblem> problems;
    for (const KeepPattern& pattern : patterns) {
        const std::string wrong = keep_pattern_problem(pattern.text);
        if (!wrong.empty()) {
            problems.push_back({named(pattern), wrong});
            continue;
        }
        size_t files = 0;
        std::string folders;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!keep_pattern_matches(pattern.text, paths[i])) continue;
            if (!entries[i].is_dir) {
                ++files;
                kept[i] = 1;
            } else if (folders.size() < 200) folders += (folders.empty() ? "" : ", ") + paths[i];
        }
        if (files == 0 && folders.empty())
            problems.push_back({named(pattern), "matches nothing below " + path_for_display(root)});
        else if (files == 0)
            problems.push_back({named(pattern), "matches only folders: " + folders +
                                                    "; a folder's files are kept by a pattern such as data/**"});
    }
    if (!problems.empty()) throw ToolError(MKI_FAILED, std::move(problems));
    return kept;
}
