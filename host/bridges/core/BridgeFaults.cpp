/*
 * Builds the fault texts bridges report: overruns of an opcode's buffer, overruns of a channel,
 * and channel names such as "output 1".
 */
#include "BridgeFaults.h"

std::string bufferOverrunFault(std::size_t bytes, std::int32_t opcode) {
    return "wrote past the end of the " + std::to_string(bytes) + "-byte buffer of opcode " +
           std::to_string(opcode);
}

std::string channelOverrunFault(std::int64_t frames, const std::string& channel) {
    return "wrote outside the " + std::to_string(frames) + " frames of " + channel +
           " in a processing call";
}

std::string channelName(bool output, std::size_t index) {
    return (output ? "output " : "input ") + std::to_string(index);
}
