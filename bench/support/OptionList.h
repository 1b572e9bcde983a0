// The command lines of the end-to-end benchmarks: "--name value" pairs, lists of items
// ("b6,b1"), and the two options they share.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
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

}  // namespace bench
