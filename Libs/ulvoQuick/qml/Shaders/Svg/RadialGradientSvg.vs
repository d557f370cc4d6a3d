// A shape's quad with a radial gradient: the point of the gradient's unit
// disc from the quad coordinate through the gradient matrix.
attribute highp vec4 vertexPosition;
attribute highp vec2 vertexTexCoord;
uniform highp mat4 matrix;
uniform highp mat4 textureMatrix;
uniform highp mat4 gradientMatrix;
varying highp vec2 texCoord;
varying highp vec2 gradientCoord;

void main()
{
    texCoord = (textureMatrix * vec4(vertexTexCoord, 1.0, 1.0)).xy;
    gradientCoord = (gradientMatrix * vec4(vertexTexCoord, 1.0, 1.0)).xy;
    gl_Position = matrix * vertexPosition;
}
