// Message texts of the run-time library.
#pragma once

namespace sysconst {

// Each text is an inline constexpr array, so the translation units that include the header share
// one object and a change of wording needs a single edit. The command-line tests compare "File not
// found" word for word, so a change there must be made in both places.
inline constexpr char sfilenotfound[] = "File not found";
inline constexpr char sinvalidfilename[] = "Invalid filename";
inline constexpr char stoomanyopenfiles[] = "Too many open files";
inline constexpr char saccessdenied[] = "Access denied";
inline constexpr char sinvalidfilehandle[] = "Invalid file handle";
inline constexpr char sinvaliddrive[] = "Invalid drive specified";
inline constexpr char sendoffile[] = "Read past end of file";
inline constexpr char sdiskfull[] = "Disk Full";
inline constexpr char sfilenotassigned[] = "File not assigned";
inline constexpr char sfilenotopen[] = "File not open";
inline constexpr char sfilenotopenforinput[] = "File not open for input";
inline constexpr char sfilenotopenforoutput[] = "File not open for output";
inline constexpr char sinvalidinput[] = "Invalid input";

inline constexpr char sdivbyzero[] = "Division by zero";
inline constexpr char soverflow[] = "Floating point overflow";
inline constexpr char sunderflow[] = "Floating point underflow";
inline constexpr char sinvalidop[] = "Invalid floating point operation";
inline constexpr char saccessviolation[] = "Access violation";
inline constexpr char scontrolc[] = "Control-C hit";
inline constexpr char sprivilege[] = "Privileged instruction";

inline constexpr char soutofmemory[] = "Out of memory";
inline constexpr char sinvalidpointer[] = "Invalid pointer operation";

// Takes one int. The precision of 3 pads with zeros, so 7 prints as 007 and 217 as 217.
inline constexpr char sunknownruntimeerror[] = "Unknown Run-Time error : %3.3d";
// Takes a pointer first and a C string second; the call that fills it must keep that order.
inline constexpr char sexceptionerrormessage[] = "Exception at %p: %s";

}  // namespace sysconst
