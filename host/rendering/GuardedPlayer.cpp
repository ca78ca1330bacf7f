/*
 * Wraps a HostedInstance with guarded buffers. begin must run before the first play, because play
 * uses the buffers that begin creates.
 */
#include "GuardedPlayer.h"

#include "Renderer.h"

#include <algorithm>

GuardedPlayer::GuardedPlayer(HostedInstance& instance, std::size_t inputs, std::size_t outputs,
                             bool accumulateAlways)
    : plugin(instance), inputCount(std::max<std::size_t>(inputs, 1)),
      outputCount(std::max<std::size_t>(outputs, 1)), accumulate(accumulateAlways) {}

void GuardedPlayer::begin(std::size_t frames) {
    in.emplace(inputCount, frames);
    out.emplace(outputCount, frames);
}

bool GuardedPlayer::play(const BlockMessages& messages) {
    sendEvents(plugin, messages);
    plugin.process(in->pointers(), out->pointers(), std::int32_t(in->frames()), accumulating());
    // Both sides are checked after every call, so an overrun shows in the result of the block that
    // caused it.
    return in->intact() && out->intact();
}
