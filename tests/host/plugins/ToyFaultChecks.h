#pragma once

// Each faulty build of the toy gate and the validator check that must catch its fault, whether
// the toy runs in zubhost's process or behind a bridge.

#include <utility>

inline constexpr std::pair<const char*, const char*> ToyFaultsAndChecks[] = {
    {"TooFewInstances", "instances"},       {"StackedClose", "close-order"},
    {"SharedScratch", "threads"},           {"CreationNoise", "determinism"},
    {"NullParamInfo", "opcodes"},           {"LongValueText", "texts"},
    {"TableParameter", "parameters"},       {"LongProgramName", "programs"},
    {"RoundingMode", "environment"},        {"WritePastBlock", "block-sizes"},
    {"NotesAtBlockStart", "block-sizes"},   {"RateSmoothing", "sample-rates"},
    {"FeedbackFilter", "non-finite-input"}, {"DenormalTail", "stimuli"},
    {"AccumulateOverwrites", "accumulate"}, {"EventOverrun", "events"},
    {"RoundedParameter", "round-trips"},    {"ScribblesOnInput", "input-buffers"},
    {"ReadsPastOutput", "input-buffers"},   {"AllocatesInProcess", "real-time"},
    {"LocksInProcess", "real-time"},        {"SlowBlocks", "block-time"},
    {"LeaksPerInstance", "churn"},          {"LateRoundingMode", "real-time"},
};

// Faults only a plug-in in zubhost's own process shows: the bridges announce no editor for the
// DLLs they serve, whose editors zubhost's editor command opens on its own; and a race between
// instances as brief as a block's work, which a bridge's transport spreads apart.
inline constexpr std::pair<const char*, const char*> NativeToyFaultsAndChecks[] = {
    {"EmptyEditorRect", "editor"},
    {"BriefSharedScratch", "threads"},
};
