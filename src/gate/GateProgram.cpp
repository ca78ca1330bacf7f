#include "GateProgram.h"

#include "Conversions.h"

// Attack and Hold share the name "kHold", and the Attack text shows milliseconds under a
// "secnds" label: hosts and saved projects know the parameters by these texts.
GateProgram::GateProgram()
    : parameters{{
          {ParamAttack, "kHold", "secnds", 0.001f},
          {ParamHold, "kHold", "secnds", 0.5f},
          {ParamRelease, "Releas", "secnds", 0.5f},
          {ParamHoldMode, "H Mode", " mode ", 0.0f},
          {ParamNoteToAttack, "NteToAtt", "amount", 0.0f},
          {ParamNoteToRelease, "NteToRel", "amount", 0.0f},
          {ParamVelocityToLevel, "VelToVol", "amount", 0.0f},
      }} {
    rename("Default");
}

void GateProgram::rename(const char* text) { copyText(programName, NameSize, text); }
