// The restaurant's own files: the vendor's --keep patterns, read and matched against the product's paths.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tree_walk.h"

// One pattern as the vendor gave it (UTF-8), and where, for messages: "--keep" or "FILE line N".
struct KeepPattern {
    std::string text;
    std::string origin;
};

// Whether the glob pattern matches path, a path relative to the product's root. Both are UTF-8 with '/' or '\'
// between names; one leading separator is ignored. In the pattern '*' matches any run of characters within one
// name (never a separator; "**" inside a name is '*'), '?' one character, and "**" as a whole name zero or more
// names: the folders between, or at the pattern's end everything below. Names compare as Windows compares them,
// each UTF-16 unit through windows_upcase (README.TXT matches readme.txt, 菜单Ω matches 菜单ω). False when either
// is not valid UTF-8.
bool keep_pattern_matches(const std::string& pattern, const std::string& path);

// Why a pattern cannot be taken as written: "is empty", "is not valid UTF-8", or "has an empty name (two
// separators in a row, or one at its end)"; empty when it is well-formed.
std::string keep_pattern_problem(const std::string& pattern);

// The patterns of a --keep-file, one a line, read as UTF-8 (a leading byte order mark skipped; spaces, tabs and a
// CR at a line's end dropped); blank lines and lines starting with '#' are skipped. Each pattern's origin is
// "FILE line N". Throws ToolError naming the file: the system's reason when it cannot be read (open_input, which
// also refuses a directory, FIFO or device), "holds no pattern" when every line is blank or a comment.
std::vector<KeepPattern> read_keep_file(const std::filesystem::path& file);

// For each of entries (walk_source_tree's, below root), 1 when it is a file some pattern matches, else 0; a folder
// is never kept itself ("data/**" keeps the files below it). Throws one ToolError listing every pattern that keeps
// nothing, each named with its origin: one keep_pattern_problem refuses, one that matches no entry ("matches
// nothing below ROOT"), and one that matches only folders ("matches only folders: \data; ...").
std::vector<char> match_keep_patterns(const std::vector<KeepPattern>& patterns, const std::vector<SourceEntry>& entries,
                                      const std::filesystem::path& root);
