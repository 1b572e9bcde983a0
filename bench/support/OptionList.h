// The command lines of the end-to-end benchmarks: "--name value" pairs, lists of items
// ("b6,b1"), whole numbers, and what --help and a command line that does not parse do.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace bench {

inline std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = std::min(text.find(',', begin), text.size());
        items.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return items;
}

// Hands each "--name value" pair to `take(name, value, value as a number)`; false when an option
// lacks its value or `take` refuses one.
template <typename Take>
bool ForEachOption(int argc, char** argv, Take take) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        const std::string value = argv[i + 1];
        if (!take(std::string(argv[i]), value, std::atoi(value.c_str()))) return false;
    }
    return true;
}

// A whole-number option and the least value it takes.
struct NumberOption {
    const char* name;
    int least;
    int* field;
};

// Sets the field of the option called `name` when `number` is at least its least value.
inline bool TakeNumber(std::initializer_list<NumberOption> options, const std::string& name, int number) {
    for (const NumberOption& option : options)
        if (name == option.name && number >= option.least) {
            *option.field = number;
            return true;
        }
    return false;
}

// `text` as a whole number of at least `least` into `*out`; false, `*out` untouched, for
// anything else (a sign, a fraction, trailing text, a number too large for an int).
inline bool TakeWholeNumber(const std::string& text, int least, int* out) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int number = std::atoi(text.c_str());
    if (number < least) return false;
    *out = number;
    return true;
}

// Before a benchmark runs, with main's `argv`: 0 with `usage` on standard output when the command
// line asks for it (--help or -h), 2 with `usage` on standard error when it did not parse;
// nothing: run.
inline std::optional<int> UsageExit(char** argv, bool parsed, const char* usage) {
    for (char** arg = argv + 1; *arg != nullptr; ++arg) {
        if (std::strcmp(*arg, "--help") == 0 || std::strcmp(*arg, "-h") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    if (parsed) return std::nullopt;
    std::fputs(usage, stderr);
    return 2;
}

}  // namespace bench
