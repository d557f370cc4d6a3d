#pragma once
// The file a "Location" URL of another program's library names on this
// computer: "file://localhost/a/b%20c.mp3" (or "file:///...") gives
// "/a/b c.mp3", a text without a scheme is a path as it is.

#include <QString>

namespace foreign
{

// The path of `location`, each "%XX" decoded ("?", "#" and "'" are part of
// the name, a "%" without two hexadecimal digits stays). Empty, with
// `refusal` saying why, where it names no file of this computer (another
// host or scheme) or a name that is not valid UTF-8 (its bytes escaped in
// `refusal`) or holds a NUL byte.
QString localPathOfLocation(const QString& location, QString* refusal = nullptr);

} // namespace foreign
