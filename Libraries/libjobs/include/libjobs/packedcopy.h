#pragma once
// Tracks copied to a drive ("packed") carry marks that the modified-track
// jobs read to write changes back to their source.

namespace librarian
{
class Track;
} // namespace librarian

namespace PackedCopy
{

// Whether the track is a packed copy (its library holds a copied-track row for it).
bool isPackedCopy(const librarian::Track& track);
// On a packed copy whose metadata-changed mark is null or false, sets the mark.
void markMetaDataChanged(librarian::Track& track);

} // namespace PackedCopy
