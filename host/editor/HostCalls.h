#pragma once

// What both of zubhost's editor hosts (the Windows program under Wine, and the native one on
// X11) make of a plug-in: the line each request of its editor is reported as, and the
// parameter a setting names. Portable: built into zubhost and into the Windows program alike.

#include <cstdint>
#include <functional>
#include <string>

// "parameter 0 = 0.49999997", "begin edit of parameter 0", "end edit of parameter 0"; empty
// for a request that is not reported.
std::string requestLine(std::int32_t opcode, std::int32_t index, float opt);

// The index of the parameter `name` gives, by index or by name, among `count` parameters whose
// names `nameOf` reads. Throws std::runtime_error when none or more than one match.
std::int32_t parameterIndex(const std::string& name, std::int32_t count,
                            const std::function<std::string(std::int32_t)>& nameOf);
