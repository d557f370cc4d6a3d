#pragma once
// The pieces of patch XML that concern one part chain (a part of the patch
// or the patch itself): its parameter elements, its "ZqAssign" elements and
// the texts numbers are written with. The patch builds its documents from
// them (ZqPatch::setState, getState, getPartState), and the part edits apply
// a standalone part document with restorePartParameters.
//
// Reading is for outside texts: every value read is pinned to 0..1 (a value
// that is not a number takes the parameter's default), and unknown names,
// sources and destinations are skipped with a log line.

#include "soundengine/framework/zqassignment.h"

#include <string>

class ZqXML;

namespace ZqPatchXml
{

// "%.8f" with trailing zeros cut, never below three characters
// (0.5 → "0.5", 1 → "1.0", 10 → "10.", 0.123456789 → "0.12345679").
std::string formatNumber(float value);
// A parameter value as written: the item text of a stepped type with item
// texts, "%d" of its integer for other stepped types, else formatNumber.
std::string parameterText(const qkParameterType& type, float value);

// Parameter element `element` applied to `chain` (whose part is `part`),
// searching the part's names from `position` + 1 on; `position` becomes the
// index found. False when no parameter has the name or the part refuses the data.
bool findAndSetParameter(ZqAssignmentHost& host, qkDSP* part, ZqPartChain* chain, const ZqXML& element, int& position);

// One "ZqAssign" element aimed at `chain`: installed, or (a source with a
// "Name" only) naming the source, or discarded with " - failed!". With
// `onlyIfFree` only a controller into an empty slot is taken as it is; any
// other is installed inactive.
void createAssignment(
    ZqAssignmentHost& host, ZqPatchAssignments& assignments, const ZqXML& element, ZqPartChain* chain, bool onlyIfFree);

// Appends the parameter elements of `chain` (and with `withAssignments` its
// assignments) as siblings after `after`; answers the last element written.
ZqXML* storeParams(ZqAssignmentHost& host, const ZqPatchAssignments& assignments, qkDSP* part, ZqPartChain* chain,
    ZqXML* after, bool all, bool withAssignments);
ZqXML* storeAssignments(
    ZqAssignmentHost& host, const ZqPatchAssignments& assignments, ZqPartChain* chain, ZqXML* after);

// A "ZqPart" element applied to an existing part: its parameters back to
// their defaults, then the element's parameters, node id (with `takeId`,
// into `id`) and assignments (inactive unless `assignmentsActive`).
void restorePartParameters(ZqAssignmentHost& host, ZqPatchAssignments& assignments, const ZqXML& partElement,
    ZqPartChain* chain, bool assignmentsActive, bool takeId, std::string* id);

// The source text of slot (type, index): "CC7", "Edit1", "Keyswitch3" ...
std::string sourceText(int type, int index);
// The slot a "Source" text names; false for texts naming none.
bool parseSource(const char* text, int& type, int& index);

} // namespace ZqPatchXml
