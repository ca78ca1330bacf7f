#pragma once

// The command line of one zubhost command: positional words, options with a value (which may
// repeat) and flags. Anything the command does not know is an error, so a typo never passes
// silently.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct OptionRule {
    const char* name; // with the leading dashes
    bool takesValue;
    bool repeats{false}; // whether a value option may be given more than once
};

class Arguments {
public:
    // Throws UsageError for an unknown option, a missing value or a second value for an option
    // that holds one.
    Arguments(const std::vector<std::string>& words, const std::vector<OptionRule>& rules);

    const std::vector<std::string>& positional() const { return words; }
    bool has(const std::string& name) const { return options.count(name) != 0; }
    // The value given for the option, or `fallback`.
    std::string value(const std::string& name, const std::string& fallback = "") const;
    std::vector<std::string> values(const std::string& name) const;
    // The option as a number; UsageError when it is not one.
    double number(const std::string& name, double fallback) const;
    long long integer(const std::string& name, long long fallback) const;

private:
    std::vector<std::string> words;
    std::map<std::string, std::vector<std::string>> options;
};

double parseNumber(const std::string& text, const std::string& what);
long long parseInteger(const std::string& text, const std::string& what);
