# The faults the toy gate plants, one build each; the validator must catch every one.
set(toy_faults
  TooFewInstances StackedClose SharedScratch CreationNoise NullParamInfo LongValueText
  TableParameter LongProgramName RoundingMode LateRoundingMode WritePastBlock NotesAtBlockStart
  RateSmoothing FeedbackFilter DenormalTail AccumulateOverwrites EventOverrun RoundedParameter
  ScribblesOnInput ReadsPastOutput AllocatesInProcess
  LocksInProcess SlowBlocks LeaksPerInstance   ExitInProcess BlockInProcess ForgesReport)
