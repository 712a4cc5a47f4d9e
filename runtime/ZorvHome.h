#pragma once
// The installation home of the programs and libraries: ZORV_HOME when it is set, else the home
// they were installed in, found from where they lie (a program in <home>/bin, a library in
// <home>/lib), so that a home copied or installed anywhere works without the variable. Without
// either they find neither their string files nor their configuration nor the programs they
// start, and every error that follows would name a symptom; they say this one line instead.

namespace zorv {

// The line (after the program's name) a program prints on standard error in that case.
extern const char* const kSetZorvHome;  // "set ZORV_HOME to the installation home"

// The home: the value of ZORV_HOME when it is set and not empty; else the folder above the
// bin/ that holds the running program, or above the lib/ that holds the library this code is
// part of, when that folder holds resources/strings; else null.
const char* zorvHome();

// True when ZORV_HOME is set and not empty.
bool isZorvHomeSet();

// When there is no home: prints "<program>: set ZORV_HOME to the installation home" on
// standard error and returns true; otherwise prints nothing and returns false.
bool reportUnsetZorvHome(const char* program);

}  // namespace zorv
