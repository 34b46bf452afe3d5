#pragma once
// ShaderProgram: one GLSL program built through the ARB shader-object
// extensions from a vertex and a fragment shader, with a text log of
// everything the driver said while loading, and the uniform and attribute
// operations of the linked program.
//
// Nothing here prints: the log is the caller's to show. Every OpenGL call runs
// on the thread that holds the context; the constructor makes none, so a
// process-wide instance may exist before any context does.

#include <string>

#include "glext/GlHeaders.h"
#include "math/Vector.h"

namespace dusk {

class DataBuffer;

class ShaderProgram {
public:
    ShaderProgram();
    // Deletes the program's OpenGL objects (as clear does).
    ~ShaderProgram();

    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Reads both shaders through loadResource and loads them. A file that
    // cannot be found or is empty is noted in the log and its stage is left
    // out; the result is whether what remains linked.
    bool loadFromFiles(const char* vertexName, const char* fragmentName);
    // Compiles the given sources (null: that stage is left out), attaches them
    // and links. True when the program linked.
    bool loadFromData(const DataBuffer* vertexSource, const DataBuffer* fragmentSource);

    // Makes this program current, or no program at all.
    void bind();
    void unbind();
    // Deletes the program and shader objects and returns to the empty state;
    // the log and the last error text are kept.
    void clear();

    std::string getLog() const { return log; }
    // Text of the last OpenGL error a check met ("" when none was met yet).
    const std::string& getGlError() const { return glError; }
    // Whether the last load linked.
    bool isOk() const { return ok; }
    GLhandleARB getProgramObject() const { return programObject; }

    // Hands the source to the shader object, compiles it and adds the compile
    // log to the log. Returns the compile status.
    bool compileShader(GLhandleARB shader, const DataBuffer& source);
    // True when no OpenGL error was pending; otherwise takes that one error and
    // keeps its text (see getGlError).
    bool checkGlError();
    // Adds the object's info log, as the driver gives it, to the log.
    void appendInfoLog(GLhandleARB object);

    // Uniforms of the current program (bind it first). The by-name forms
    // return false when the name is not an active uniform; the by-location
    // forms pass the location on unchanged and return true.
    bool setUniformFloat(const char* name, float value);
    bool setUniformFloat(GLint location, float value);
    bool setUniformInt(const char* name, int value);
    bool setUniformInt(GLint location, int value);
    bool setUniformVector(const char* name, const Vector2& value);
    bool setUniformVector(GLint location, const Vector2& value);
    bool setUniformVector(const char* name, const Vector3& value);
    bool setUniformVector(GLint location, const Vector3& value);
    bool setUniformVector(const char* name, const Vector4& value);
    bool setUniformVector(GLint location, const Vector4& value);
    // Matrices go in storage order without transposing, so each stored row
    // becomes a column of the shader's matrix.
    bool setUniformMatrix(const char* name, const Matrix3& value);
    bool setUniformMatrix(const char* name, const Matrix4& value);
    bool setUniformMatrix(const char* name, const float* values16);
    // Ties a sampler uniform to a texture unit; false for an inactive name or a
    // negative location.
    bool setSamplerUnit(const char* name, int unit);
    bool setSamplerUnit(GLint location, int unit);

    // Negative when the name is not an active uniform.
    GLint uniformLocation(const char* name) const;
    // The uniform's first four floats as the program holds them; components
    // the uniform does not have are 0, and an inactive name gives (0, 0, 0, 0).
    Vector4 getUniformVector(const char* name) const;

    // Generic vertex attributes. bindAttribute takes effect at the next link.
    bool bindAttribute(GLuint index, const char* name);
    // Negative when the name is not an active attribute.
    GLint attributeIndex(const char* name) const;
    bool setAttribute(const char* name, const Vector4& value);
    bool setAttribute(GLuint index, const Vector4& value);
    // The attribute's current value; (0, 0, 0, 0) for an inactive name.
    Vector4 getAttribute(const char* name) const;
    Vector4 getAttribute(GLuint index) const;

private:
    GLhandleARB programObject = 0;
    GLhandleARB vertexObject = 0;
    GLhandleARB fragmentObject = 0;
    bool ok = false;
    std::string glError;
    std::string log;

    bool loadStage(GLenum type, GLhandleARB& object, const DataBuffer& source, const char* note);
    void dropShader(GLhandleARB& object);
};

// Whether the driver offers GLSL: the shading-language, shader-object,
// vertex-shader and fragment-shader extensions are all present.
bool isGlslSupported();
// The driver's shading-language version text, or "1.051" when the driver
// does not answer the query.
std::string glslVersion();

// GLSL limits of the driver, each one glGetIntegerv query (0 when it fails).
int maxVertexUniformComponents();
int maxVertexAttribs();
int maxTextureImageUnits();
int maxVertexTextureImageUnits();
int maxCombinedTextureImageUnits();
int maxVaryingFloats();
int maxFragmentUniformComponents();
int maxTextureCoords();

}  // namespace dusk
