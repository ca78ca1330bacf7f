/*
 * Splits a command's words into positional words and known options in a single pass, and turns
 * option values into numbers on request. A word beginning with "--" must match a rule's name
 * exactly. A value option takes the next word as its value, whatever that word looks like. A flag
 * is stored as an option with no values, so has() is true for both kinds while value() returns the
 * fallback for a flag. Numbers are parsed only when asked for, so a malformed value is an error
 * only for the option that reads it.
 */
#include "Arguments.h"

#include "NumberText.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

Arguments::Arguments(const std::vector<std::string>& input, const std::vector<OptionRule>& rules) {
    for (std::size_t i = 0; i < input.size(); ++i) {
        const std::string& word = input[i];
        // A word shorter than two characters or without the leading "--", such as "-h" or "-", is
        // positional.
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            words.push_back(word);
            continue;
        }
        auto rule = std::find_if(rules.begin(), rules.end(),
                                 [&](const OptionRule& s) { return word == s.name; });
        if (rule == rules.end()) throw UsageError("unknown option " + word);
        if (!rule->takesValue) {
            // operator[] adds an empty entry, so giving a flag twice is harmless.
            options[word];
            continue;
        }
        // The next word becomes the value even when it starts with "--": "--out --block" sets
        // --out to "--block".
        if (i + 1 >= input.size()) throw UsageError(word + " needs a value");
        std::vector<std::string>& given = options[word];
        if (!given.empty() && !rule->repeats) throw UsageError(word + " may be given once");
        given.push_back(input[++i]);
    }
}

std::string Arguments::value(const std::string& name, const std::string& fallback) const {
    auto found = options.find(name);
    // For a repeated option the last value wins; a flag's empty list yields the fallback.
    return found == options.end() || found->second.empty() ? fallback : found->second.back();
}

std::vector<std::string> Arguments::values(const std::string& name) const {
    auto found = options.find(name);
    return found == options.end() ? std::vector<std::string>{} : found->second;
}

double Arguments::number(const std::string& name, double fallback) const {
    return has(name) ? parseNumber(value(name), name) : fallback;
}

long long Arguments::integer(const std::string& name, long long fallback) const {
    return has(name) ? parseInteger(value(name), name) : fallback;
}

double parseNumber(const std::string& text, const std::string& what) {
    const std::optional<double> number = numberIn(text);
    if (!number) throw UsageError(what + " wants a number, not '" + text + "'");
    return *number;
}

long long parseInteger(const std::string& text, const std::string& what) {
    char* end = nullptr;
    // strtoll sets errno only on failure, so a leftover ERANGE from an earlier call must be
    // cleared first.
    errno = 0;
    long long result = std::strtoll(text.c_str(), &end, 10);
    // An empty text leaves end at the start and returns 0, so it is refused by hand. Trailing text
    // such as "12x" stops at 'x' and is refused, and "99999999999999999999" overflows with ERANGE.
    if (text.empty() || *end != '\0' || errno == ERANGE)
        throw UsageError(what + " wants a whole number, not '" + text + "'");
    return result;
}
