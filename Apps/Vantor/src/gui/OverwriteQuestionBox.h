#pragma once
// The program's answer to a pad deck's overwrite question: a modal message
// box without parent window, "File exists!" / "Overwrite existing file?",
// Save and Cancel with Save as the default. The box is shown on the
// interface thread; a caller on another thread waits there for the answer.

#include "engine/paddecks/djpaddecksaveandrestore.h"

#include <QString>

class OverwriteQuestionBox : public OverwriteQuestion
{
public:
    // True when Save was chosen; false for Cancel, a closed box, or when no
    // application object exists to show it.
    bool mayOverwrite(const QString& path) override;

private:
    static bool ask();
};
