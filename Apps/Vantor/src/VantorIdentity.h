#pragma once
// The program's identity: organisation and application names (which decide
// where settings and user folders live) and the identity values that the
// subsystems read as dynamic properties of the application object.
//
// The analytics token and the update addresses are deployment settings
// ("Identity/<property>" in the settings store); their defaults reach nothing.

class QCoreApplication;

namespace VantorIdentity
{

// Sets the names and the properties on `application`, in this order:
// organisation, "ProductCode", application and display names, then the rest.
void publish(QCoreApplication* application);

} // namespace VantorIdentity
