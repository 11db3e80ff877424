// Version texts of the program and of the standards and stack it works with.
//
// The window title, the About box and every report carry them. They are
// constant character arrays, not std::string objects, so they are ready
// before any other static object is built: a report name joined from them
// during static initialisation can never come out empty.
#pragma once

namespace Quarvel
{

inline constexpr char QUARVEL_VERSION[] = "2.1.0";
// POWERLINK communication profile (DS301) tested against.
inline constexpr char QUARVEL_DS301_VERSION[] = "1.5.1";
inline constexpr char QUARVEL_DS301_DATE[] = "2023-04-06Z";
// Conformance test specification.
inline constexpr char QUARVEL_TESTPEC_VERSION[] = "1.0.8";
inline constexpr char QUARVEL_TESTPEC_DATE[] = "2015-05-08Z";
// The Managing Node's protocol stack.
inline constexpr char QUARVEL_STACK[] = "Quarvel MN stack";
inline constexpr char QUARVEL_STACK_VERSION[] = "1.0.0";
inline constexpr char QUARVEL_STACK_DATE[] = "2018-11-06Z";

} // namespace Quarvel
