// A shape's quad: the field's texel in its atlas, the quad coordinate and
// the solid colour.
attribute highp vec4 vertexPosition;
attribute highp vec2 vertexTexCoord;
attribute lowp vec4 vertexColor;
uniform highp mat4 matrix;
uniform highp mat4 textureMatrix;
varying highp vec2 texCoord;
varying highp vec2 gradientCoord;
varying lowp vec4 color;

void main()
{
    texCoord = (textureMatrix * vec4(vertexTexCoord, 1.0, 1.0)).xy;
    gradientCoord = vertexTexCoord;
    color = vertexColor;
    gl_Position = matrix * vertexPosition;
}
