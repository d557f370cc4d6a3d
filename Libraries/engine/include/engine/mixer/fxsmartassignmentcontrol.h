#pragma once
// Where one bank-level hardware control ("Knob<n>", "KnobTouch<n>" or
// "Button<n>" under the bank) points: it follows the "ParameterID" of one
// smart control of one of the bank's slots (its listed "<name>Assignment"
// text, relative to the bank) and, while that identifier is not empty,
// redirects the bank-level property to the same smart control's
// "Parameter"; while it is empty, or names a parameter the slot's effect
// lacks, to nothing. A direct path, when set and naming an existing
// property, overrides the following.
//
// Main thread: the bank, the smart controls and the state tree's
// deliveries all run there.

#include "state/property.h"
#include "state/redirectproperty.h"

#include "ulvo/refcounted.h"

#include <QString>

#include <string>

class StateMap;
class StateNode;

class FxSmartAssignmentControl : public Property::Observer, public ulvo::refcounted
{
public:
    FxSmartAssignmentControl(StateNode* owner, const std::string& name, const std::string& basePath);
    ~FxSmartAssignmentControl() override;

    // The path (relative to the base path) of the "ParameterID" to follow.
    void setDspParameterPath(const QString& path);
    void setDirectAssignmentPath(const QString& path);
    void stateChanged(Property* property) override;
    void updateAssignment();
    void assignDspParameter(const QString& value);

    RedirectProperty* redirect() const { return m_redirect.get(); }
    Property* assignmentProperty() const { return m_assignment.get(); }
    QString directPath() const { return m_directPath; }

private:
    // Whether `id` names a parameter the effect of the slot holding the
    // smart control at `control` lacks.
    bool namesAMissingParameter(const std::string& control, const QString& id) const;

    const ulvo::refptr<StateMap> m_map;
    ulvo::refptr<RedirectProperty> m_redirect;
    ulvo::refptr<Property> m_assignment;
    ulvo::refptr<Property> m_watched;
    const std::string m_basePath;
    QString m_directPath;
};
