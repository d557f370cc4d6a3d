#pragma once
// Binding of a material's texture in a shader's updateState: a texture with
// the same GL name as the previous material's is not bound again, only its
// bind options are refreshed.

class QSGTexture;

namespace texturebinding
{

// True when the two textures have different GL names.
bool textureChanged(const QSGTexture* next, const QSGTexture* previous);
// Nothing for no texture; the previous one may be null.
void setTexture(QSGTexture* next, const QSGTexture* previous);

} // namespace texturebinding
