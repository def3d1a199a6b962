#ifndef VEXA_DESTRUCTORSAVE_H
#define VEXA_DESTRUCTORSAVE_H

#include "xqwidgets/functionref.h"

#include <QString>

namespace vexa
{

// What a destructor saves (a window's or panel's settings at exit, the
// project file as a last resort) goes through here: nothing may leave a
// destructor, where an exception ends the program, and nobody can be asked
// any more. `save` runs; when it cannot get its memory (std::bad_alloc) the
// rest of it is not saved, what it wrote before stays, and the standard
// error says "<who>: not enough memory to write <what>", followed by
// " <name>" when a name is given (the project file's path). When even that
// line finds no memory it is written without allocating.
void saveInDestructor(const char* who, const char* what, xqwidgets::FunctionRef<void()> save,
                      const QString& name = QString()) noexcept;

} // namespace vexa

#endif
