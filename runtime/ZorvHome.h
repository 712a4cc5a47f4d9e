#pragma once
// The installation home of the programs a user starts. Without ZORV_HOME they find neither
// their string files nor their configuration nor the programs they start, and every error
// that follows would name a symptom; they say this one line instead.

namespace zorv {

// The line (after the program's name) a program prints on standard error in that case.
extern const char* const kSetZorvHome;  // "set ZORV_HOME to the installation home"

// False when ZORV_HOME is unset or empty.
bool isZorvHomeSet();

// When ZORV_HOME is unset or empty: prints "<program>: set ZORV_HOME to the installation home"
// on standard error and returns true; otherwise prints nothing and returns false.
bool reportUnsetZorvHome(const char* program);

}  // namespace zorv
