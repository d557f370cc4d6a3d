#include "ShaderSource.h"

#include "VantorResources.h"

#include <QFile>
#include <QOpenGLContext>
#include <QtGlobal>

const char ShaderSource::kEsFragmentPrefix[]
    = "#extension GL_OES_standard_derivatives: enable\nprecision highp float;\nprecision highp int;\n";

ShaderSource::ShaderSource(const char* resource, Stage stage)
    : m_resource(resource)
    , m_stage(stage)
{
}

const char* ShaderSource::text()
{
    return text(currentContextIsES());
}

const char* ShaderSource::text(bool openGLES)
{
    std::call_once(m_loaded, [&] {
        initVantorResources();
        QFile file(QString::fromLatin1(m_resource));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("Resource missing!");
        QByteArray source = file.readAll();
        if (m_stage == Stage::Fragment && openGLES)
            source.prepend(kEsFragmentPrefix);
        m_text = source;
    });
    return m_text.constData();
}

bool ShaderSource::currentContextIsES()
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    return context && context->isOpenGLES();
}
