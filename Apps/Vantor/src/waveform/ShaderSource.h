#pragma once
// A GLSL source of the waveform views, read from the resources once per
// process. Fragment sources use screen-space derivatives, so on an OpenGL ES
// context they get the extension and precision lines in front once, when
// they are read. A source missing from the resources is a packaging fault
// and ends the program with "Resource missing!".

#include <QByteArray>

#include <mutex>

class ShaderSource
{
public:
    enum class Stage { Vertex, Fragment };

    // The lines an OpenGL ES context needs in front of a fragment source.
    static const char kEsFragmentPrefix[];

    ShaderSource(const char* resource, Stage stage);

    ShaderSource(const ShaderSource&) = delete;
    ShaderSource& operator=(const ShaderSource&) = delete;

    // The NUL-terminated text; the first call reads it, for the current
    // context's kind (ES or desktop).
    const char* text();
    // The same, with the kind given (used by the first call only).
    const char* text(bool openGLES);

    // Whether the current OpenGL context (if any) is OpenGL ES.
    static bool currentContextIsES();

private:
    const char* const m_resource;
    const Stage m_stage;
    std::once_flag m_loaded;
    QByteArray m_text;
};
