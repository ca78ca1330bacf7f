/*
 * Turns the words of `zubhost editor` into an EditorRequest and turns a request back into words,
 * so the Windows program can parse exactly what zubhost accepted. parse walks the words once: a
 * word not starting with "--" is positional, and an option takes the next word as its value, which
 * a helper for that option checks. Each helper throws EditorRequestError with a message naming the
 * option or quoting the user's word. words puts the plug-in first, then the options in a fixed
 * order, and keeps the gestures in the order they were given.
 */
#include "EditorRequest.h"

#include "NumberText.h"
#include "ParameterValue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace {

struct HeldKeyName {
    std::uint32_t key;
    const char* name;
};
// The table's order is the order words() joins modifier names in: shift, then control, then alt.
constexpr HeldKeyName HeldKeyNames[] = {
    {HeldShift, "shift"}, {HeldControl, "control"}, {HeldAlt, "alt"}};

std::string pointText(const EditorPoint& point) {
    return std::to_string(point.x) + "," + std::to_string(point.y);
}

// Empty text, trailing characters, overflow, negatives and values above MaxEditorCoordinate are
// all refused: "12a" stops strtol at 'a', and "-1" is below 0. `whole` only feeds the message, so
// it quotes the user's full point or drag.
std::int32_t coordinate(const std::string& text, const std::string& whole) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < 0 || value > MaxEditorCoordinate)
        throw EditorRequestError("'" + whole + "' is no point X,Y of the editor (0 to " +
                                 std::to_string(MaxEditorCoordinate) + ")");
    return std::int32_t(value);
}

// The split is at the first comma, so "3,4,5" leaves "4,5" as Y, which fails on its trailing text.
EditorPoint pointWithin(const std::string& text, const std::string& whole) {
    std::size_t comma = text.find(',');
    if (comma == std::string::npos)
        throw EditorRequestError("'" + whole + "' is no point X,Y of the editor");
    return {coordinate(text.substr(0, comma), whole), coordinate(text.substr(comma + 1), whole)};
}

// Only the sign and the 32-bit range are checked here; whether the plug-in has that program is
// judged when the request is applied.
std::int32_t programNumber(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < 0 || value > INT32_MAX)
        throw EditorRequestError("--program wants a program number, not '" + text + "'");
    return std::int32_t(value);
}

// PARAM=VALUE, with a value that render would take too.
std::string setting(const std::string& text, const std::string& option) {
    // The split is at the first '=', so "gain=a=b" hands "a=b" to parameterValue. That call only
    // validates; its result is dropped and the whole text is kept, so the host re-reads the same
    // PARAM=VALUE.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw EditorRequestError(option + " wants PARAM=VALUE, not '" + text + "'");
    try {
        parameterValue(text.substr(equals + 1), text.substr(0, equals), option);
    } catch (const ParameterValueError& error) {
        throw EditorRequestError(error.what());
    }
    return text;
}

// A click presses and lets go on one point.
EditorGesture clickAt(const EditorPoint& point) { return {point, point, false, {}}; }

// A word that is no number becomes 0.0 and fails the test, and the negated form also refuses NaN,
// so only (0, 86400] seconds pass.
double timeLimit(const std::string& text) {
    const double value = numberIn(text).value_or(0.0);
    if (!(value > 0.0 && value <= 86400.0))
        throw EditorRequestError("--time-limit wants seconds above 0, up to a day, not '" + text +
                                 "'");
    return value;
}

} // namespace

EditorPoint parseEditorPoint(const std::string& text) { return pointWithin(text, text); }

// The split is at the first colon; each half must be a full X,Y, and the drag flag marks the
// gesture as press, move and release.
EditorGesture parseDrag(const std::string& text) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw EditorRequestError("'" + text + "' is no drag X1,Y1:X2,Y2");
    return {pointWithin(text.substr(0, colon), text),
            pointWithin(text.substr(colon + 1), text),
            true,
            {}};
}

// getline splits at commas: "control,alt" gives 0x2 | 0x4 = 6, "shift,shift" is refused as a
// repeat, ",shift" fails on its empty first name, and empty text yields no names, so the final
// check throws.
std::uint32_t parseHeldKeys(const std::string& text) {
    std::uint32_t keys = 0;
    std::istringstream names(text);
    std::string name;
    while (std::getline(names, name, ',')) {
        const HeldKeyName* known =
            std::find_if(std::begin(HeldKeyNames), std::end(HeldKeyNames),
                         [&](const HeldKeyName& held) { return name == held.name; });
        if (known == std::end(HeldKeyNames))
            throw EditorRequestError("--modifiers takes shift, control and alt, not '" + name +
                                     "'");
        if (keys & known->key) throw EditorRequestError("--modifiers names " + name + " twice");
        keys |= known->key;
    }
    if (keys == 0) throw EditorRequestError("--modifiers wants shift, control or alt");
    return keys;
}

EditorRequest EditorRequest::parse(const std::vector<std::string>& words,
                                   const std::string& pictureOption) {
    EditorRequest request;
    std::vector<std::string> positional;
    std::vector<std::string> given; // the options met so far
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" or any word with a single dash counts as a positional word, not as an option.
        if (word.size() < 2 || word.compare(0, 2, "--") != 0) {
            positional.push_back(word);
            continue;
        }
        // The value is always the next word, even one starting with "--": "--program --set" tries
        // "--set" as a program number and fails there.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= words.size()) throw EditorRequestError(word + " needs a value");
            return words[++i];
        };
        // An option that holds one value, given twice, is a mistake the last one must not hide.
        const bool once =
            word != "--set" && word != "--automate" && word != "--click" && word != "--drag";
        if (once && std::find(given.begin(), given.end(), word) != given.end())
            throw EditorRequestError(word + " may be given once");
        given.push_back(word);
        if (word == "--program")
            request.program = programNumber(value());
        else if (word == "--set")
            request.settings.push_back(setting(value(), word));
        else if (word == "--automate")
            request.gestures.push_back({{}, {}, false, setting(value(), word)});
        else if (word == "--click")
            request.gestures.push_back(clickAt(parseEditorPoint(value())));
        else if (word == "--drag")
            request.gestures.push_back(parseDrag(value()));
        else if (word == "--time-limit")
            request.timeLimitSeconds = timeLimit(value());
        else if (word == "--modifiers")
            request.heldKeys = parseHeldKeys(value());
        else if (word == pictureOption)
            request.picture = value();
        else
            throw EditorRequestError("unknown option " + word);
        // An empty file name is refused because an empty picture means the editor stays open for
        // the user.
        if (word == pictureOption && request.picture.empty())
            throw EditorRequestError(word + " wants a file name");
    }
    // Exactly one positional word is required: none or two both fail here, after every option has
    // been checked.
    if (positional.size() != 1) throw EditorRequestError("editor wants one plug-in path");
    request.plugin = positional[0];
    return request;
}

// Because the time limit is never written, the other side parses back the default. A gesture with
// an automation is written as --automate even when its drag flag is set, because that test comes
// first.
std::vector<std::string> EditorRequest::words(const std::string& pictureOption) const {
    std::vector<std::string> result{plugin};
    if (program) result.insert(result.end(), {"--program", std::to_string(*program)});
    for (const std::string& setting : settings)
        result.insert(result.end(), {"--set", setting});
    for (const EditorGesture& gesture : gestures)
        if (!gesture.automation.empty())
            result.insert(result.end(), {"--automate", gesture.automation});
        else if (gesture.drag)
            result.insert(result.end(),
                          {"--drag", pointText(gesture.from) + ":" + pointText(gesture.to)});
        else
            result.insert(result.end(), {"--click", pointText(gesture.from)});
    std::string held;
    for (const HeldKeyName& known : HeldKeyNames)
        if (heldKeys & known.key) held += (held.empty() ? "" : ",") + std::string(known.name);
    // --modifiers is left out when no key is held, because parse refuses it with an empty value.
    if (!held.empty()) result.insert(result.end(), {"--modifiers", held});
    if (!picture.empty()) result.insert(result.end(), {pictureOption, picture});
    return result;
}
