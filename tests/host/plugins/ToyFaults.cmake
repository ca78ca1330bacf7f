# The faults the toy gate plants, one build each; the validator must catch every one.
set(toy_faults
  TooFewInstances StackedClose SharedScratch CreationNoise NullParamInfo LongValueText
  TableParameter LongProgramName RoundingMode LateRoundingMode WritePastBlock NotesAtBlockStart
  RateSmoothing FeedbackFilter DenormalTail AccumulateOverwrites EventOverrun RoundedParameter
  ScribblesOnInput ReadsPastOutput AllocatesInProcess
  LocksInProcess SlowBlocks LeaksPerInstance   ExitInProcess BlockInProcess
  ForgesReport)
# Faults that only a native build can plant or show: the ways past the C library into the
# kernel, a stack deeper than a host's audio thread has, an editor without a size, a daemon, and
# a race as brief as a block's work.
set(native_toy_faults PrintsInProcess SleepsBySystemCall DeepStack EmptyEditorRect StartsDaemon
  BriefSharedScratch)
# Builds that carry no fault but a kind of plug-in a host must serve: one that only accumulates.
set(toy_variants CannotOverwrite)
