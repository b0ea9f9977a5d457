// record sheet — what the recorder checks about a font sheet before reading
// it: a regular file whose PNM header promises no more pixels than the file
// holds. The image module's reader keeps its own behaviour; the recorder
// refuses such sheets with one line instead of spinning on a device or
// allocating for pixels that are not there. No switches. Depends on the C
// library and POSIX.
#pragma once

#include <string>

// Whether the sheet may be read: false with message filled in (one line
// naming the file) when it is not a regular file, or when its PNM header
// promises more pixels than the rest of the file can hold. A missing or
// unreadable file, or a header the image module refuses, passes: the
// reader reports those.
bool RECCheckSheet(const char* path, std::string* message);
