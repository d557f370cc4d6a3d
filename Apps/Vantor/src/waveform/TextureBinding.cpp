#include "TextureBinding.h"

#include <QSGTexture>

namespace texturebinding
{

bool textureChanged(const QSGTexture* next, const QSGTexture* previous)
{
    return !next || !previous || next->textureId() != previous->textureId();
}

void setTexture(QSGTexture* next, const QSGTexture* previous)
{
    if (!next)
        return;
    if (previous && !textureChanged(next, previous))
        next->updateBindOptions(false);
    else
        next->bind();
}

} // namespace texturebinding
